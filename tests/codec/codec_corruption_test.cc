// Damaged streams: each rejection from a small crafted stream, streams cut at
// every offset, and random damage. Whatever the bytes, Decode restores data
// or throws one of its messages; it never crashes or hangs.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec_support.h"
#include "decode_errors.h"

namespace tavik::norix {
namespace {

using testing::BigEndian32;
using testing::Compress;
using testing::Decompress;
using testing::ParseStream;

// The message Decode throws for `stream`, or "" when it decodes.
std::string DecodeError(const std::vector<uint8_t>& stream,
                        std::vector<uint8_t>* output = nullptr) {
  MemoryInputter in(stream);
  VectorOutputter out;
  testing::RecordingHandler handler;
  try {
    EXPECT_EQ(Decode(in, out, handler), 0);
  } catch (const std::runtime_error& e) {
    if (output != nullptr) *output = out.bytes;
    return e.what();
  }
  if (output != nullptr) *output = out.bytes;
  return "";
}

// 279 bytes 'a': one chunk whose slots include a match with index 1.
std::vector<uint8_t> MatchStream() { return Compress(std::vector<uint8_t>(279, 'a'), 0); }

// Offsets inside the first chunk.
constexpr size_t kEndPosition = 1, kSlotCount = 5, kPayloadSize = 9, kHeader = 13;
constexpr size_t kBucketHeader = kHeader + 257;

std::vector<uint8_t> WithCount(std::vector<uint8_t> s, size_t offset, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) s.at(offset + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
  return s;
}

TEST(CodecCorruption, EachRejectionFromACraftedStream) {
  const auto base = MatchStream();
  ASSERT_EQ(DecodeError(base), "");
  const uint32_t slots = BigEndian32(&base[kSlotCount]);
  const uint32_t end = BigEndian32(&base[kEndPosition]);

  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    const char* message;
  };
  std::vector<Case> cases = {
      {"flag 2", {2}, kInvalidFlag},
      {"flag 2 after a block", [&] { auto s = base; s.push_back(2); return s; }(),
       kInvalidFlag},
      {"slot count 262145", WithCount(base, kSlotCount, 262145), kInvalidBlockSize},
      {"slot count 2^31", WithCount(base, kSlotCount, 0x80000000u), kInvalidBlockSize},
      {"payload 393217", WithCount(base, kPayloadSize, 393217), kInvalidBlockSize},
      {"payload 2^32-1", WithCount(base, kPayloadSize, 0xFFFFFFFFu), kInvalidBlockSize},
      // An end beyond the block would let the ROLZ stage write past it.
      {"end past the block", WithCount(base, kEndPosition, (1u << 24) + 1),
       kInvalidBlockSize},
      {"no literal codes", [&] {
         auto s = base;
         std::fill(&s[kHeader], &s[kHeader + 257], 0);
         return s;
       }(), kBadLiteralCode},
      {"no bucket codes", [&] {
         auto s = base;
         std::fill(&s[kBucketHeader], &s[kBucketHeader + 16], 0);
         return s;
       }(), kBadBucketCode},
      // Bucket 1 alone has length 1; moving it to bucket 0 gives index 0.
      {"match index 0", [&] {
         auto s = base;
         EXPECT_EQ(s[kBucketHeader], 0x01);
         s[kBucketHeader] = 0x10;
         return s;
       }(), kLzDecodeFailed},
      // A bucket length above 8 cannot be decoded.
      {"bucket length 9", [&] {
         auto s = base;
         s[kBucketHeader] = 0x09;
         return s;
       }(), kBadBucketCode},
      // The literal at position 2 already runs past the end; the match's
      // index further on has no code, and that is the error reported.
      {"bad code after the end is passed", [&] {
         auto s = WithCount(base, kEndPosition, 2);
         std::fill(&s[kBucketHeader], &s[kBucketHeader + 16], 0);
         return s;
       }(), kBadBucketCode},
      {"end one short", WithCount(base, kEndPosition, end - 1), kLzDecodeFailed},
      {"end one long", WithCount(base, kEndPosition, end + 1), kLzDecodeFailed},
      {"one slot fewer", WithCount(base, kSlotCount, slots - 1), kLzDecodeFailed},
      {"cut in the counts", {base.begin(), base.begin() + 7}, kTruncatedStream},
      {"cut in the payload", {base.begin(), base.begin() + 100}, kTruncatedStream},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeError(c.stream), c.message) << c.name;
  }
}

TEST(CodecCorruption, LimitsAreAcceptedAtTheirMaximum) {
  const auto base = MatchStream();
  // The largest counts pass the size test; the chunk then fails later.
  EXPECT_NE(DecodeError(WithCount(base, kSlotCount, 262144)), kInvalidBlockSize);
  EXPECT_NE(DecodeError(WithCount(base, kPayloadSize, 393216)), kInvalidBlockSize);
  EXPECT_NE(DecodeError(WithCount(base, kEndPosition, 1u << 24)), kInvalidBlockSize);
}

TEST(CodecCorruption, EmptyChunksAndBlocks) {
  // A chunk of no slots that ends where the block stands is accepted.
  std::vector<uint8_t> empty_chunk = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x11};
  empty_chunk.resize(13 + 273, 0);
  empty_chunk.push_back(0);
  EXPECT_EQ(DecodeError(empty_chunk), "");
  EXPECT_EQ(DecodeError(WithCount(empty_chunk, kEndPosition, 1)), kLzDecodeFailed);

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
    const std::string error = DecodeError({stream.begin(), stream.begin() + cut}, &output);
    const bool clean = std::find(clean_ends.begin(), clean_ends.end(), cut) != clean_ends.end();
    if (clean) {
      EXPECT_EQ(error, "") << "cut at " << cut;
      EXPECT_TRUE(std::equal(output.begin(), output.end(), data.begin())) << "cut at " << cut;
    } else {
      ASSERT_EQ(error, kTruncatedStream) << "cut at " << cut;
    }
  }
}

// The one-byte stream's flag, counts and header, and random bit flips and
// byte changes in a real stream: each either decodes or is rejected.
TEST(CodecCorruption, RandomDamageNeverCrashes) {
  std::vector<uint8_t> data;
  for (int i = 0; i < 20000; ++i) data.push_back(static_cast<uint8_t>((i * i) >> 7 ^ i % 31));
  const std::string prefix = "tavik::norix::Decode(): ";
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
      const std::string error = DecodeError(damaged);
      if (!error.empty()) {
        ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
      }
    }
  }
}

}  // namespace
}  // namespace tavik::norix
