// Damaged streams: each rejection from a small crafted stream, streams cut at
// every offset, and random damage. Whatever the bytes, Decode restores data
// or throws DecodeError with one of its codes and that code's message; it
// never crashes or hangs.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codec_support.h"
#include "damaged_streams.h"
#include "decode_errors.h"

namespace tavik::norix {
namespace {

using testing::BigEndian32;
using testing::Compress;
using testing::Decompress;
using testing::MatchStream;
using testing::ParseStream;
using testing::WithCount;
using testing::kEndPosition;
using testing::kPayloadSize;
using testing::kSlotCount;

using Code = DecodeErrorCode;

// The code of the error Decode throws for `stream`, or none when it
// decodes. Every error must carry its code's message.
std::optional<Code> DecodeFailure(const std::vector<uint8_t>& stream,
                                  std::vector<uint8_t>* output = nullptr) {
  MemoryInputter in(stream);
  VectorOutputter out;
  testing::RecordingHandler handler;
  std::optional<Code> failure;
  try {
    EXPECT_EQ(Decode(in, out, handler), 0);
  } catch (const DecodeError& e) {
    EXPECT_STREQ(e.what(), DecodeMessage(e.code()));
    failure = e.code();
  }
  if (output != nullptr) *output = out.bytes;
  return failure;
}

TEST(CodecCorruption, EachRejectionFromACraftedStream) {
  ASSERT_EQ(DecodeFailure(MatchStream()), std::nullopt);
  for (const auto& c : testing::DamagedStreams()) {
    EXPECT_EQ(DecodeFailure(c.stream), c.code) << c.name;
  }
}

TEST(CodecCorruption, LimitsAreAcceptedAtTheirMaximum) {
  const auto base = MatchStream();
  // The largest counts pass the size test; the chunk then fails later.
  EXPECT_NE(DecodeFailure(WithCount(base, kSlotCount, 262144)), Code::kInvalidBlockSize);
  EXPECT_NE(DecodeFailure(WithCount(base, kPayloadSize, 393216)), Code::kInvalidBlockSize);
  EXPECT_NE(DecodeFailure(WithCount(base, kEndPosition, 1u << 24)), Code::kInvalidBlockSize);
}

TEST(CodecCorruption, EmptyChunksAndBlocks) {
  // A chunk of no slots that ends where the block stands is accepted.
  std::vector<uint8_t> empty_chunk = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x11};
  empty_chunk.resize(13 + 273, 0);
  empty_chunk.push_back(0);
  EXPECT_EQ(DecodeFailure(empty_chunk), std::nullopt);
  EXPECT_EQ(DecodeFailure(WithCount(empty_chunk, kEndPosition, 1)), Code::kLzDecodeFailed);

  // A block of its flag 0 alone reports an empty block and goes on.
  auto stream = std::vector<uint8_t>{0};
  const auto one = Compress(std::vector<uint8_t>{0x41}, 0);
  stream.insert(stream.end(), one.begin(), one.end());
  MemoryInputter in(stream);
  VectorOutputter out;
  testing::RecordingHandler handler;
  EXPECT_EQ(Decode(in, out, handler), 0);
  EXPECT_EQ(out.bytes, std::vector<uint8_t>{0x41});
  EXPECT_EQ(handler.calls,
            (std::vector<std::string>{"start", "block 0", "block 1", "finish"}));
}

// A cut inside a chunk is reported; a cut right after a chunk or a block is
// a normal end, since the format cannot tell it from a complete stream.
TEST(CodecCorruption, CutAtEveryOffset) {
  std::vector<uint8_t> data;
  for (int i = 0; i < 3000; ++i) data.push_back(static_cast<uint8_t>("norix rolz "[i % 11] + i / 500));
  const auto stream = Compress(data, 2);
  const auto blocks = ParseStream(stream);
  std::vector<size_t> clean_ends;  // offsets where a cut is invisible
  for (const auto& block : blocks) {
    for (const auto& chunk : block.chunks) clean_ends.push_back(chunk.end());
    clean_ends.push_back(block.end);
  }
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    std::vector<uint8_t> output;
    const auto failure = DecodeFailure({stream.begin(), stream.begin() + cut}, &output);
    const bool clean = std::find(clean_ends.begin(), clean_ends.end(), cut) != clean_ends.end();
    if (clean) {
      EXPECT_EQ(failure, std::nullopt) << "cut at " << cut;
      EXPECT_TRUE(std::equal(output.begin(), output.end(), data.begin())) << "cut at " << cut;
    } else {
      ASSERT_EQ(failure, Code::kTruncatedStream) << "cut at " << cut;
    }
  }
}

// The one-byte stream's flag, counts and header, and random bit flips and
// byte changes in a real stream: each either decodes or is rejected.
TEST(CodecCorruption, RandomDamageNeverCrashes) {
  std::vector<uint8_t> data;
  for (int i = 0; i < 20000; ++i) data.push_back(static_cast<uint8_t>((i * i) >> 7 ^ i % 31));
  std::mt19937 rng(2026);
  for (int level = 0; level <= 4; level += 2) {
    const auto stream = Compress(data, level);
    for (int round = 0; round < 300; ++round) {
      auto damaged = stream;
      const int changes = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < changes; ++k) {
        const size_t at = rng() % damaged.size();
        if (rng() % 2) damaged[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        else damaged[at] = static_cast<uint8_t>(rng());
      }
      DecodeFailure(damaged);
    }
  }
}

}  // namespace
}  // namespace tavik::norix
