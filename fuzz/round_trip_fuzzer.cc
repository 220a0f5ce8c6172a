// Round-trip fuzz target: the first byte picks the level and a thread
// count, the rest is the data. Compressing twice must give the same bytes,
// at that thread count as on one thread, and so must an encoder context
// kept from input to input, whatever it coded before; decoding them must
// give the data back, and so must a streaming encoder fed the data in
// random pieces. Levels outside 0 to 4 must code exactly as level 0.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "norix_codec.h"

namespace {

using namespace tavik::norix;

std::vector<uint8_t> Compress(std::span<const uint8_t> data, int level,
                              int threads = 1) {
  MemoryInputter in(data);
  VectorOutputter out;
  fuzz::CountingHandler handler;
  NORIX_FUZZ_CHECK(Encode(in, out, handler, EncodeOptions{level, threads}) == 0);
  NORIX_FUZZ_CHECK(handler.starts == 1 && handler.finishes == 1);
  NORIX_FUZZ_CHECK(in.byte_count == data.size());
  NORIX_FUZZ_CHECK(handler.block_bytes == data.size());
  return std::move(out.bytes);
}

// A StreamEncoder kept from input to input, fed `data` in pieces of
// random sizes with outputs of random sizes, drawn from a generator seeded
// by the data.
std::vector<uint8_t> StreamCompress(std::span<const uint8_t> data, int level) {
  static StreamEncoder encoder;
  encoder.Reset(level);
  std::minstd_rand rng(static_cast<uint32_t>(data.size()) * 2654435761u + 1);
  const size_t most_in = 1 + rng() % 8192;
  std::vector<uint8_t> room(1 + rng() % 8192);
  std::vector<uint8_t> stream;
  size_t fed = 0;
  bool end = false;
  while (!end) {
    const size_t size = std::min<size_t>(1 + rng() % most_in, data.size() - fed);
    end = fed + size == data.size();
    StreamInput in{data.subspan(fed, size), 0};
    size_t pending;
    do {
      StreamOutput out{std::span(room).first(1 + rng() % room.size()), 0};
      pending = encoder.Compress(out, in, end);
      stream.insert(stream.end(), room.begin(), room.begin() + out.pos);
    } while (in.pos < in.bytes.size() || pending != 0);
    fed += size;
  }
  return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // -1 to 5: the five levels and one out-of-range value on either side;
  // 1 to 4 threads.
  const int level = data[0] % 7 - 1;
  const int threads = data[0] / 7 % 4 + 1;
  const std::span<const uint8_t> input(data + 1, size - 1);

  const std::vector<uint8_t> stream = Compress(input, level);
  NORIX_FUZZ_CHECK(Compress(input, level, threads) == stream);
  static Encoder reused;
  NORIX_FUZZ_CHECK(reused.Compress(input, level) == stream);
  NORIX_FUZZ_CHECK(StreamCompress(input, level) == stream);
  if (level < 0 || level > 4) NORIX_FUZZ_CHECK(Compress(input, 0) == stream);

  MemoryInputter in(stream);
  VectorOutputter out;
  fuzz::CountingHandler handler;
  NORIX_FUZZ_CHECK(Decode(in, out, handler) == 0);
  constexpr uint64_t kBlockSize = uint64_t{1} << 24;
  NORIX_FUZZ_CHECK(handler.finishes == 1);
  NORIX_FUZZ_CHECK(handler.blocks == (input.size() + kBlockSize - 1) / kBlockSize);
  NORIX_FUZZ_CHECK(out.bytes.size() == input.size());
  NORIX_FUZZ_CHECK(std::equal(out.bytes.begin(), out.bytes.end(), input.begin()));
  return 0;
}
