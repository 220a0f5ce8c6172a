// Crafted damaged streams, one for each way Decode rejects a stream, with
// the code it rejects each with: the table that Decode's corruption tests
// and the streaming decoder's tests both run.
#ifndef NORIX_TESTS_DAMAGED_STREAMS_H
#define NORIX_TESTS_DAMAGED_STREAMS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "codec_support.h"

namespace tavik::norix::testing {

// 279 bytes 'a': one chunk whose slots include a match with index 1.
inline std::vector<uint8_t> MatchStream() {
  return CompressBytes(std::vector<uint8_t>(279, 'a'), 0);
}

// Offsets inside the first chunk.
inline constexpr size_t kEndPosition = 1, kSlotCount = 5, kPayloadSize = 9,
                        kHeader = 13;
inline constexpr size_t kBucketHeader = kHeader + 257;

inline std::vector<uint8_t> WithCount(std::vector<uint8_t> s, size_t offset, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) s.at(offset + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
  return s;
}

struct DamagedStream {
  const char* name;
  std::vector<uint8_t> stream;
  DecodeErrorCode code;
};

// MatchStream damaged in each way, and streams cut inside a chunk.
inline std::vector<DamagedStream> DamagedStreams() {
  using Code = DecodeErrorCode;
  const auto base = MatchStream();
  const uint32_t slots = BigEndian32(&base[kSlotCount]);
  const uint32_t end = BigEndian32(&base[kEndPosition]);
  return {
      {"flag 2", {2}, Code::kInvalidFlag},
      {"flag 2 after a block", [&] { auto s = base; s.push_back(2); return s; }(),
       Code::kInvalidFlag},
      {"slot count 262145", WithCount(base, kSlotCount, 262145), Code::kInvalidBlockSize},
      {"slot count 2^31", WithCount(base, kSlotCount, 0x80000000u), Code::kInvalidBlockSize},
      {"payload 393217", WithCount(base, kPayloadSize, 393217), Code::kInvalidBlockSize},
      {"payload 2^32-1", WithCount(base, kPayloadSize, 0xFFFFFFFFu), Code::kInvalidBlockSize},
      // An end beyond the block would let the ROLZ stage write past it.
      {"end past the block", WithCount(base, kEndPosition, (1u << 24) + 1),
       Code::kInvalidBlockSize},
      {"no literal codes", [&] {
         auto s = base;
         std::fill(&s[kHeader], &s[kHeader + 257], 0);
         return s;
       }(), Code::kBadLiteralCode},
      {"no bucket codes", [&] {
         auto s = base;
         std::fill(&s[kBucketHeader], &s[kBucketHeader + 16], 0);
         return s;
       }(), Code::kBadBucketCode},
      // Bucket 1 alone has length 1; moving it to bucket 0 gives index 0.
      {"match index 0", [&] {
         auto s = base;
         EXPECT_EQ(s[kBucketHeader], 0x01);
         s[kBucketHeader] = 0x10;
         return s;
       }(), Code::kLzDecodeFailed},
      // A bucket length above 8 cannot be decoded.
      {"bucket length 9", [&] {
         auto s = base;
         s[kBucketHeader] = 0x09;
         return s;
       }(), Code::kBadBucketCode},
      // The literal at position 2 already runs past the end; the match's
      // index further on has no code, and that is the error reported.
      {"bad code after the end is passed", [&] {
         auto s = WithCount(base, kEndPosition, 2);
         std::fill(&s[kBucketHeader], &s[kBucketHeader + 16], 0);
         return s;
       }(), Code::kBadBucketCode},
      {"end one short", WithCount(base, kEndPosition, end - 1), Code::kLzDecodeFailed},
      {"end one long", WithCount(base, kEndPosition, end + 1), Code::kLzDecodeFailed},
      {"one slot fewer", WithCount(base, kSlotCount, slots - 1), Code::kLzDecodeFailed},
      {"cut in the counts", {base.begin(), base.begin() + 7}, Code::kTruncatedStream},
      {"cut in the payload", {base.begin(), base.begin() + 100}, Code::kTruncatedStream},
  };
}

}  // namespace tavik::norix::testing

#endif  // NORIX_TESTS_DAMAGED_STREAMS_H
