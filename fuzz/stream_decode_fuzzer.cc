// Streaming decode fuzz target: any bytes are a stream, fed to a
// StreamDecoder in pieces of random sizes with outputs of random sizes
// (both drawn from a generator seeded by the input, so that a run
// replays). It must end as Decode does: the same bytes when Decode
// succeeds, the same code when it throws, and before an error the bytes
// Decode wrote, followed by what the damaged block's earlier chunks
// restore; those do not depend on the pieces, so a second decoder fed the
// whole stream at once must hand out the very same bytes. The output is
// capped at 64 MiB, as in decode_fuzzer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "norix_codec.h"

namespace {

using namespace tavik::norix;

constexpr size_t kOutputLimit = size_t{64} << 20;

struct Outcome {
  std::vector<uint8_t> bytes;
  std::optional<DecodeErrorCode> failure;
};

// Feeds `stream` to a decoder in pieces of up to `most_in` bytes with
// outputs of up to `most_out` bytes, sizes drawn from `rng`, until it is
// complete, fails or has restored more than the cap.
Outcome StreamDecode(std::span<const uint8_t> stream, std::minstd_rand& rng,
                     size_t most_in, size_t most_out) {
  static StreamDecoder decoder;  // kept from input to input, reset each time
  decoder.Reset();
  Outcome outcome;
  std::vector<uint8_t> room(most_out);
  StreamOutput out;
  // The bytes a call wrote count, also when it throws.
  const auto keep = [&] {
    outcome.bytes.insert(outcome.bytes.end(), room.begin(), room.begin() + out.pos);
  };
  size_t fed = 0;
  try {
    for (;;) {
      const size_t size = std::min<size_t>(1 + rng() % most_in, stream.size() - fed);
      const bool end = fed + size == stream.size();
      StreamInput in{stream.subspan(fed, size), 0};
      size_t pending;
      do {
        out = {std::span(room).first(1 + rng() % most_out), 0};
        pending = decoder.Decompress(out, in, end);
        keep();
        if (outcome.bytes.size() > kOutputLimit) return outcome;
      } while (in.pos < in.bytes.size() || pending != 0);
      fed += size;
      if (end) return outcome;
    }
  } catch (const DecodeError& e) {
    keep();
    outcome.failure = e.code();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> stream(data, size);
  MemoryInputter in(stream);
  VectorOutputter out(kOutputLimit);
  fuzz::CountingHandler handler;
  std::optional<DecodeErrorCode> failure;
  try {
    Decode(in, out, handler);
  } catch (const DecodeError& e) {
    failure = e.code();
  }

  std::minstd_rand rng(static_cast<uint32_t>(size) * 2654435761u +
                       (size != 0 ? data[size / 2] : 0));
  const Outcome pieces = StreamDecode(stream, rng, 1 + rng() % 4096, 1 + rng() % 70000);
  const Outcome whole = StreamDecode(stream, rng, size + 1, size_t{1} << 20);
  const size_t restored = out.bytes.size();
  if (out.HasError()) {
    // Past the cap only the bytes up to it can be compared.
    NORIX_FUZZ_CHECK(pieces.bytes.size() > restored || pieces.failure);
    NORIX_FUZZ_CHECK(std::equal(out.bytes.begin(), out.bytes.end(), pieces.bytes.begin(),
                                pieces.bytes.begin() + std::min(restored, pieces.bytes.size())));
    return 0;
  }
  NORIX_FUZZ_CHECK(pieces.failure == failure);
  NORIX_FUZZ_CHECK(whole.failure == failure);
  NORIX_FUZZ_CHECK(pieces.bytes == whole.bytes);
  if (!failure) {
    NORIX_FUZZ_CHECK(pieces.bytes == out.bytes);
  } else {
    NORIX_FUZZ_CHECK(pieces.bytes.size() >= restored);
    NORIX_FUZZ_CHECK(std::equal(out.bytes.begin(), out.bytes.end(), pieces.bytes.begin()));
  }
  return 0;
}
