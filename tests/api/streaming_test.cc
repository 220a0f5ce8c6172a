// StreamEncoder and StreamDecoder against Encode and Decode: every split of
// the input and every output size gives the same stream, the same restored
// bytes and the same error, and output comes out chunk by chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec_support.h"
#include "damaged_streams.h"
#include "norix_codec.h"
#include "stream_format.h"
#include "test_inputs.h"

namespace tavik::norix {
namespace {

using testing::Bytes;
using Code = DecodeErrorCode;

// The sizes of the input pieces, one after another; the last is repeated.
using Split = std::function<size_t(size_t piece)>;

Split Every(size_t size) {
  return [size](size_t) { return size; };
}

Split Seeded(uint32_t seed, size_t most) {
  auto rng = std::make_shared<std::mt19937>(seed);
  return [rng, most](size_t) { return 1 + (*rng)() % most; };
}

struct SplitCase {
  const char* name;
  Split split;
};

std::vector<SplitCase> Splits() {
  return {{"1", Every(1)},
          {"13", Every(13)},
          {"7919", Every(7919)},
          {"64Ki", Every(64 << 10)},
          {"block+1", Every(kBlockSize + 1)},
          {"seeded", Seeded(25, 100000)}};
}

constexpr size_t kUnbounded = SIZE_MAX;
constexpr size_t kOutputSizes[] = {1, 7, 64 << 10, kUnbounded};

// Feeds `input` to `call` in the pieces of `split`, each call with an
// output of `out_size` bytes (kUnbounded: room for everything), until a
// call with end leaves nothing pending; returns the output. `call` is a
// StreamEncoder's Compress or a StreamDecoder's Decompress. Exceptions
// leave with what was written before them in `output`.
template <class Call>
void Drive(std::span<const uint8_t> input, const Split& split, size_t out_size,
           size_t unbounded_room, Bytes& output, Call call) {
  // Uninitialised, so that an unbounded room costs only what is written.
  const size_t room_size = std::min(out_size, unbounded_room);
  const std::unique_ptr<uint8_t[]> room(new uint8_t[room_size]);
  size_t fed = 0;
  for (size_t piece = 0;; ++piece) {
    const size_t size = std::min(split(piece), input.size() - fed);
    StreamInput in{input.subspan(fed, size), 0};
    const bool end = fed + size == input.size();
    for (;;) {
      StreamOutput out{std::span(room.get(), room_size), 0};
      size_t pending;
      try {
        pending = call(out, in, end);
      } catch (...) {
        output.insert(output.end(), room.get(), room.get() + out.pos);
        throw;
      }
      output.insert(output.end(), room.get(), room.get() + out.pos);
      if (in.pos == in.bytes.size() && pending == 0) break;
      // A call takes input or gives output whenever either is possible.
      ASSERT_TRUE(in.pos != 0 || out.pos != 0) << "no progress";
      in = {in.bytes.subspan(in.pos), 0};
    }
    fed += size;
    if (end) return;
  }
}

Bytes StreamCompress(StreamEncoder& encoder, std::span<const uint8_t> data,
                     const Split& split, size_t out_size) {
  Bytes stream;
  Drive(data, split, out_size, CompressBound(data.size()), stream,
        [&](StreamOutput& out, StreamInput& in, bool end) {
          return encoder.Compress(out, in, end);
        });
  return stream;
}

Bytes StreamCompress(std::span<const uint8_t> data, int level, const Split& split,
                     size_t out_size) {
  StreamEncoder encoder(level);
  return StreamCompress(encoder, data, split, out_size);
}

struct Restored {
  Bytes bytes;
  std::optional<Code> failure;
};

Restored StreamDecompress(StreamDecoder& decoder, std::span<const uint8_t> stream,
                          const Split& split, size_t out_size) {
  Restored restored;
  try {
    Drive(stream, split, out_size, size_t{64} << 20, restored.bytes,
          [&](StreamOutput& out, StreamInput& in, bool end) {
            return decoder.Decompress(out, in, end);
          });
  } catch (const DecodeError& e) {
    restored.failure = e.code();
  }
  return restored;
}

Restored StreamDecompress(std::span<const uint8_t> stream, const Split& split,
                          size_t out_size) {
  StreamDecoder decoder;
  return StreamDecompress(decoder, stream, split, out_size);
}

// What Decode writes for `stream`, and how it fails.
Restored DecodeOnce(std::span<const uint8_t> stream) {
  MemoryInputter in(stream);
  VectorOutputter out;
  testing::RecordingHandler handler;
  Restored restored;
  try {
    EXPECT_EQ(Decode(in, out, handler), 0);
  } catch (const DecodeError& e) {
    restored.failure = e.code();
  }
  restored.bytes = out.bytes;
  return restored;
}

// Incompressible bytes, then words: several chunks at every level, and a
// level-0 fallback between them at the higher levels.
Bytes MixedInput() {
  Bytes data = testing::RandomBytes(300000, 7);
  const Bytes words = testing::Words(400000, 8);
  data.insert(data.end(), words.begin(), words.end());
  return data;
}

std::string Name(const SplitCase& split, size_t out_size, int level) {
  return std::string("split ") + split.name + ", output " +
         (out_size == kUnbounded ? "unbounded" : std::to_string(out_size)) +
         ", level " + std::to_string(level);
}

TEST(StreamEncoder, EverySplitAndOutputSizeWritesEncodesStream) {
  const Bytes data = MixedInput();
  for (int level = 0; level <= kMaxLevel; ++level) {
    const Bytes expected = CompressBytes(data, level);
    ASSERT_GT(testing::ParseStream(expected)[0].chunks.size(), 1u);
    for (const SplitCase& split : Splits()) {
      for (size_t out_size : kOutputSizes) {
        EXPECT_EQ(StreamCompress(data, level, split.split, out_size), expected)
            << Name(split, out_size, level);
      }
    }
  }
}

// Inputs at the edges of the block and of the encoder's unsearched tail.
TEST(StreamEncoder, SmallInputsAtTheirEdges) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{274}, size_t{275},
                      size_t{276}, size_t{4096}}) {
    const Bytes data = testing::Words(size, 3);
    for (int level : {0, 4}) {
      const Bytes expected = CompressBytes(data, level);
      for (size_t step : {size_t{1}, size_t{3}, size_t{5000}}) {
        for (size_t out_size : {size_t{1}, kUnbounded}) {
          EXPECT_EQ(StreamCompress(data, level, Every(step), out_size), expected)
              << "size " << size << ", step " << step << ", level " << level;
        }
      }
    }
  }
}

// Two blocks: pieces that end just before, at and just after the block's
// end, and pieces that straddle it.
TEST(StreamEncoder, PiecesAroundTheBlockEnd) {
  const Bytes data = testing::Words(kBlockSize + 1, 11);
  const Bytes expected = CompressBytes(data, 1);
  ASSERT_EQ(testing::ParseStream(expected).size(), 2u);
  const std::vector<SplitCase> splits = {
      {"block-1", Every(kBlockSize - 1)},
      {"block", Every(kBlockSize)},
      {"block+1", Every(kBlockSize + 1)},
      {"64Ki", Every(64 << 10)},
      {"seeded", Seeded(4, 3 << 20)}};
  for (const SplitCase& split : splits) {
    for (size_t out_size : {size_t{7}, size_t{64} << 10, kUnbounded}) {
      EXPECT_EQ(StreamCompress(data, 1, split.split, out_size), expected)
          << Name(split, out_size, 1);
    }
  }
}

// The first chunk comes out before the second is coded: a call whose
// output has room for less than the first chunk holds only the rest of it.
TEST(StreamEncoder, HandsOutEachChunkAsItIsCoded) {
  const Bytes data = MixedInput();
  const Bytes expected = CompressBytes(data, 2);
  const auto chunks = testing::ParseStream(expected)[0].chunks;
  ASSERT_GT(chunks.size(), 1u);
  StreamEncoder encoder(2);
  Bytes room(100);
  StreamInput in{data, 0};
  StreamOutput out{room, 0};
  EXPECT_EQ(encoder.Compress(out, in, true), chunks[0].end() - room.size());
  EXPECT_EQ(in.pos, data.size());
  EXPECT_TRUE(std::equal(room.begin(), room.end(), expected.begin()));
}

// A call with no room for output still takes input and codes what is
// ready, and says what it holds; one with no input and no room changes
// nothing.
TEST(StreamEncoder, CallsWithoutRoomOrInput) {
  const Bytes data = testing::Words(1000, 5);
  const Bytes expected = CompressBytes(data, 2);
  StreamEncoder encoder(2);
  StreamOutput none{};
  StreamInput nothing{};
  EXPECT_EQ(encoder.Compress(none, nothing, false), 0u);
  StreamInput in{data, 0};
  EXPECT_EQ(encoder.Compress(none, in, false), 0u);
  EXPECT_EQ(in.pos, data.size());
  EXPECT_EQ(encoder.Compress(none, nothing, true), expected.size());
  EXPECT_EQ(encoder.Compress(none, nothing, true), expected.size());
  Bytes room(expected.size());
  StreamOutput out{room, 0};
  EXPECT_EQ(encoder.Compress(out, nothing, true), 0u);
  EXPECT_EQ(room, expected);
}

// Reset starts a new stream, also after an error, and a reused object
// writes what a fresh one does at its new level.
TEST(StreamEncoder, ResetAndReuse) {
  const Bytes first = testing::Words(50000, 1);
  const Bytes second = testing::Words(70000, 2);
  StreamEncoder encoder(3);
  EXPECT_EQ(StreamCompress(encoder, first, Every(999), 100), CompressBytes(first, 3));
  // Input after the end is refused until Reset, and so is every later call.
  StreamInput more{second, 0};
  Bytes room(10);
  StreamOutput out{room, 0};
  EXPECT_THROW(encoder.Compress(out, more, true), std::logic_error);
  StreamInput none{};
  EXPECT_THROW(encoder.Compress(out, none, true), std::logic_error);
  encoder.Reset(1);
  EXPECT_EQ(StreamCompress(encoder, second, Every(4096), kUnbounded),
            CompressBytes(second, 1));
  // Reset halfway through a stream drops it.
  encoder.Reset(2);
  StreamInput half{std::span(first).first(20000), 0};
  encoder.Compress(out, half, false);
  encoder.Reset(4);
  EXPECT_EQ(StreamCompress(encoder, second, Every(5), 64), CompressBytes(second, 4));

  // A moved-to object goes on with the stream; the moved-from one starts
  // a new stream at level 0.
  encoder.Reset(4);
  StreamInput start{std::span(first).first(30000), 0};
  EXPECT_EQ(encoder.Compress(out, start, false), 0u);
  StreamEncoder moved(std::move(encoder));
  EXPECT_EQ(StreamCompress(moved, std::span(first).subspan(30000), Every(100000), 7),
            CompressBytes(first, 4));
  EXPECT_EQ(StreamCompress(encoder, second, Every(100000), 7), CompressBytes(second, 0));
}

// On several threads: the same stream, for three blocks in pieces around
// their ends and for one block in pieces and outputs of a byte or a few.
TEST(StreamEncoderThreads, EverySplitWritesEncodesStream) {
  const Bytes data = testing::Words(2 * kBlockSize + 1000, 13);
  const Bytes expected = CompressBytes(data, 1);
  const std::vector<SplitCase> splits = {
      {"block-1", Every(kBlockSize - 1)},
      {"block+1", Every(kBlockSize + 1)},
      {"64Ki", Every(64 << 10)},
      {"seeded", Seeded(6, 5 << 20)}};
  for (int threads : {2, 3}) {
    for (const SplitCase& split : splits) {
      for (size_t out_size : {size_t{64} << 10, kUnbounded}) {
        StreamEncoder encoder(1);
        encoder.SetThreads(threads);
        EXPECT_EQ(StreamCompress(encoder, data, split.split, out_size), expected)
            << Name(split, out_size, 1) << ", threads " << threads;
      }
    }
  }
  const Bytes small = testing::Words(30000, 14);
  for (size_t out_size : {size_t{1}, size_t{7}}) {
    StreamEncoder encoder(4);
    encoder.SetThreads(2);
    EXPECT_EQ(StreamCompress(encoder, small, Every(1), out_size), CompressBytes(small, 4));
  }
}

// Reset or destruction in the middle of a stream, with blocks in flight,
// stops the threads; the object then writes the next stream as a fresh one
// does, and refuses input after the end as one thread does.
TEST(StreamEncoderThreads, StopsAnywhere) {
  const Bytes data = testing::Words(kBlockSize + kBlockSize / 2, 15);
  Bytes room(1000);
  for (size_t fed : {size_t{1000}, size_t{kBlockSize + 1000}, data.size()}) {
    StreamEncoder encoder(0);
    encoder.SetThreads(2);
    StreamInput in{std::span(data).first(fed), 0};
    StreamOutput out{room, 0};
    encoder.Compress(out, in, fed == data.size());
    if (fed == kBlockSize + 1000) continue;  // destroyed with blocks in flight
    encoder.Reset(2);
    const Bytes small = testing::Words(5000, 16);
    EXPECT_EQ(StreamCompress(encoder, small, Every(700), 64), CompressBytes(small, 2));
    StreamInput more{small, 0};
    StreamOutput rest{room, 0};
    EXPECT_THROW(encoder.Compress(rest, more, true), std::logic_error);
  }
}

TEST(StreamDecoder, EverySplitAndOutputSizeRestoresDecodesBytes) {
  const Bytes data = MixedInput();
  for (int level = 0; level <= kMaxLevel; ++level) {
    const Bytes stream = CompressBytes(data, level);
    for (const SplitCase& split : Splits()) {
      for (size_t out_size : kOutputSizes) {
        const Restored restored = StreamDecompress(stream, split.split, out_size);
        EXPECT_EQ(restored.failure, std::nullopt) << Name(split, out_size, level);
        EXPECT_TRUE(restored.bytes == data) << Name(split, out_size, level);
      }
    }
  }
}

TEST(StreamDecoder, TwoBlocksInPiecesAroundTheirEnds) {
  const Bytes data = testing::Words(kBlockSize + 1, 12);
  const Bytes stream = CompressBytes(data, 0);
  const auto blocks = testing::ParseStream(stream);
  ASSERT_EQ(blocks.size(), 2u);
  const size_t first_end = blocks[0].end;
  const std::vector<SplitCase> splits = {
      {"first block-1", Every(first_end - 1)},
      {"first block", Every(first_end)},
      {"first block+1", Every(first_end + 1)},
      {"64Ki", Every(64 << 10)},
      {"seeded", Seeded(5, 1 << 20)}};
  for (const SplitCase& split : splits) {
    for (size_t out_size : {size_t{7}, size_t{64} << 10, kUnbounded}) {
      const Restored restored = StreamDecompress(stream, split.split, out_size);
      EXPECT_EQ(restored.failure, std::nullopt) << Name(split, out_size, 0);
      EXPECT_TRUE(restored.bytes == data) << Name(split, out_size, 0);
    }
  }
}

// A chunk's bytes come out as soon as its payload is complete, before the
// next chunk or the block's end has arrived.
TEST(StreamDecoder, HandsOutEachChunkAsItIsDecoded) {
  const Bytes data = MixedInput();
  const Bytes stream = CompressBytes(data, 1);
  const auto chunks = testing::ParseStream(stream)[0].chunks;
  ASSERT_GT(chunks.size(), 1u);
  StreamDecoder decoder;
  Bytes room(data.size());
  StreamOutput out{room, 0};
  StreamInput in{std::span(stream).first(chunks[0].end() - 1), 0};
  EXPECT_EQ(decoder.Decompress(out, in, false), 0u);
  EXPECT_EQ(out.pos, 0u);
  in = {std::span(stream).subspan(chunks[0].end() - 1, 1), 0};
  EXPECT_EQ(decoder.Decompress(out, in, false), 0u);
  EXPECT_EQ(out.pos, chunks[0].end_position);
  EXPECT_TRUE(std::equal(room.begin(), room.begin() + out.pos, data.begin()));

  // With no room, the next chunk's bytes wait and no input is taken.
  StreamOutput full{std::span(room).first(out.pos), out.pos};
  in = {std::span(stream).subspan(chunks[0].end()), 0};
  const size_t second = chunks[1].end_position - chunks[0].end_position;
  EXPECT_EQ(decoder.Decompress(full, in, true), second);
  EXPECT_EQ(in.pos, chunks[1].end() - chunks[0].end());
}

// The crafted damage and the cuts of Decode's tests, through small pieces
// and small outputs: the same code, and Decode's bytes.
TEST(StreamDecoder, DamagedStreamsFailAsDecodeDoes) {
  for (const auto& c : testing::DamagedStreams()) {
    for (size_t step : {size_t{1}, size_t{2}, size_t{13}, size_t{5000}}) {
      for (size_t out_size : {size_t{1}, kUnbounded}) {
        const Restored restored = StreamDecompress(c.stream, Every(step), out_size);
        EXPECT_EQ(restored.failure, c.code) << c.name << ", step " << step;
        EXPECT_EQ(restored.bytes, DecodeOnce(c.stream).bytes) << c.name;
      }
    }
  }
}

// A cut inside a chunk fails as truncated; a cut between chunks or blocks
// ends the stream, as for Decode.
TEST(StreamDecoder, CutAtEveryOffset) {
  const Bytes data = testing::Words(3000, 4);
  const Bytes stream = CompressBytes(data, 2);
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    const auto part = std::span(stream).first(cut);
    const Restored expected = DecodeOnce(part);
    const Restored restored = StreamDecompress(part, Every(3), 5);
    EXPECT_EQ(restored.failure, expected.failure) << "cut at " << cut;
    EXPECT_EQ(restored.bytes, expected.bytes) << "cut at " << cut;
  }
}

// Damage in a later chunk: the chunks before it are handed out (Decode
// writes none of their block), then the same error.
TEST(StreamDecoder, DamageInALaterChunkAfterTheChunksBeforeIt) {
  const Bytes data = MixedInput();
  Bytes stream = CompressBytes(data, 0);
  const auto chunks = testing::ParseStream(stream)[0].chunks;
  ASSERT_GT(chunks.size(), 1u);
  // No literal code at all in the second chunk's header.
  std::fill_n(stream.begin() + static_cast<std::ptrdiff_t>(chunks[1].payload_offset()),
              257, 0);
  const Restored expected = DecodeOnce(stream);
  ASSERT_EQ(expected.failure, Code::kBadLiteralCode);
  EXPECT_TRUE(expected.bytes.empty());
  for (size_t step : {size_t{1}, size_t{64} << 10}) {
    const Restored restored = StreamDecompress(stream, Every(step), 1000);
    EXPECT_EQ(restored.failure, Code::kBadLiteralCode);
    ASSERT_EQ(restored.bytes.size(), chunks[0].end_position);
    EXPECT_TRUE(std::equal(restored.bytes.begin(), restored.bytes.end(), data.begin()));
  }
}

// Random damage through random pieces ends as Decode does; the bytes handed
// out start with Decode's and do not depend on the pieces.
TEST(StreamDecoder, RandomDamageAgreesWithDecode) {
  const Bytes data = testing::Words(20000, 6);
  std::mt19937 rng(2027);
  for (int level = 0; level <= kMaxLevel; level += 2) {
    const Bytes stream = CompressBytes(data, level);
    for (int round = 0; round < 200; ++round) {
      Bytes damaged = stream;
      for (int k = 0; k < 1 + static_cast<int>(rng() % 3); ++k) {
        damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      }
      const Restored expected = DecodeOnce(damaged);
      const Restored whole = StreamDecompress(damaged, Every(damaged.size()), kUnbounded);
      const Restored pieces = StreamDecompress(damaged, Seeded(round, 700), 1 + rng() % 999);
      EXPECT_EQ(pieces.failure, expected.failure) << "round " << round;
      EXPECT_EQ(pieces.bytes, whole.bytes) << "round " << round;
      ASSERT_GE(pieces.bytes.size(), expected.bytes.size());
      EXPECT_TRUE(std::equal(expected.bytes.begin(), expected.bytes.end(),
                             pieces.bytes.begin()));
      if (!expected.failure) {
        EXPECT_EQ(pieces.bytes, expected.bytes);
      }
    }
  }
}

// A stream of empty blocks, and empty input at all.
TEST(StreamDecoder, EmptyBlocksAndEmptyStreams) {
  Bytes stream = {0, 0};
  const Bytes one = CompressBytes(Bytes{0x41}, 0);
  stream.insert(stream.end(), one.begin(), one.end());
  stream.push_back(0);
  for (size_t step : {size_t{1}, size_t{400}}) {
    const Restored restored = StreamDecompress(stream, Every(step), 1);
    EXPECT_EQ(restored.failure, std::nullopt);
    EXPECT_EQ(restored.bytes, Bytes{0x41});
  }
  const Restored empty = StreamDecompress(Bytes{}, Every(1), 1);
  EXPECT_EQ(empty.failure, std::nullopt);
  EXPECT_TRUE(empty.bytes.empty());
}

TEST(StreamDecoder, CallsWithoutRoomOrInput) {
  const Bytes data = testing::Words(1000, 5);
  const Bytes stream = CompressBytes(data, 2);
  StreamDecoder decoder;
  StreamOutput none{};
  StreamInput nothing{};
  EXPECT_EQ(decoder.Decompress(none, nothing, false), 0u);
  StreamInput in{stream, 0};
  EXPECT_EQ(decoder.Decompress(none, in, true), data.size());
  // The block's closing flag waits behind the restored bytes.
  EXPECT_EQ(in.pos, stream.size() - 1);
  Bytes room(data.size());
  StreamOutput out{room, 0};
  EXPECT_EQ(decoder.Decompress(out, in, true), 0u);
  EXPECT_EQ(in.pos, stream.size());
  EXPECT_EQ(room, data);
}

// An error sticks until Reset; a reset decoder restores what a fresh one
// does; input after the end is refused.
TEST(StreamDecoder, ErrorsStickUntilReset) {
  const Bytes data = testing::Words(30000, 9);
  const Bytes stream = CompressBytes(data, 3);
  StreamDecoder decoder;
  Bytes flag2 = {2};
  Bytes room(100);
  StreamOutput out{room, 0};
  StreamInput bad{flag2, 0};
  EXPECT_THROW(decoder.Decompress(out, bad, false), DecodeError);
  StreamInput good{stream, 0};
  EXPECT_THROW(decoder.Decompress(out, good, false), DecodeError);
  EXPECT_EQ(good.pos, 0u);
  decoder.Reset();
  Restored restored = StreamDecompress(decoder, stream, Every(333), 77);
  EXPECT_EQ(restored.failure, std::nullopt);
  EXPECT_TRUE(restored.bytes == data);

  StreamInput more{stream, 0};
  EXPECT_THROW(decoder.Decompress(out, more, true), std::logic_error);
  decoder.Reset();
  StreamDecoder moved(std::move(decoder));
  restored = StreamDecompress(moved, stream, Every(stream.size()), kUnbounded);
  EXPECT_TRUE(restored.bytes == data);
}

}  // namespace
}  // namespace tavik::norix
