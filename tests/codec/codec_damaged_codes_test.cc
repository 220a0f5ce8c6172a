// Damaged code lengths: Decode's chunk decoder sets its 15-bit literal
// table only where the 10-bit one has no code, and not at all without
// longer codes. Against a reference built from whole lookup tables, one
// slot at a time, every damaged chunk must restore the same bytes or fail
// with the same code.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "byte_access.h"
#include "codec_support.h"
#include "huffman_codes.h"
#include "rolz_decode.h"
#include "stream_format.h"
#include "work_areas.h"

namespace tavik::norix {
namespace {

using testing::BigEndian32;
using testing::ParseStream;

struct Outcome {
  std::optional<DecodeErrorCode> failure;
  std::vector<uint8_t> bytes;
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.failure == b.failure && (a.failure || a.bytes == b.bytes);
}

Outcome Decoded(const std::vector<uint8_t>& stream) {
  Outcome outcome;
  try {
    outcome.bytes = DecompressBytes(stream, UINT64_MAX);
  } catch (const DecodeError& error) {
    outcome.failure = error.code();
  }
  return outcome;
}

// The one-chunk stream `stream` decoded with whole lookup tables: all slots
// first, then the ROLZ stage.
Outcome Reference(const std::vector<uint8_t>& stream) {
  const uint32_t end = BigEndian32(&stream[1]);
  const uint32_t slot_count = BigEndian32(&stream[5]);
  const uint32_t payload_size = BigEndian32(&stream[9]);
  std::vector<uint8_t> payload(kHeaderSize + 4 * slot_count + 8, 0);
  std::copy_n(stream.begin() + 13, payload_size, payload.begin());

  uint32_t lengths[kLiteralSymbols], bucket_lengths[kBucketSymbols];
  for (int s = 0; s < kLiteralSymbols; ++s) {
    lengths[s] = s % 2 == 0 ? payload[s / 2] >> 4 : payload[s / 2] & 15;
  }
  for (int k = 0; k < kBucketSymbols; ++k) {
    const uint8_t b = payload[kLiteralSymbols / 2 + k / 2];
    bucket_lengths[k] = k % 2 == 0 ? b >> 4 : b & 15;
  }
  uint16_t codes[kLiteralSymbols], bucket_codes[kBucketSymbols];
  huffman::NorixBuildCodeTable(lengths, codes, kLiteralSymbols, kLiteralMaxLength);
  huffman::NorixBuildCodeTable(bucket_lengths, bucket_codes, kBucketSymbols,
                               kBucketMaxLength);
  std::vector<uint16_t> primary(1 << 10), full(1 << 15), bucket(1 << 8);
  huffman::NorixBuildLookupTable(lengths, codes, kLiteralSymbols, 10, primary.data());
  huffman::NorixBuildLookupTable(lengths, codes, kLiteralSymbols, 15, full.data());
  huffman::NorixBuildLookupTable(bucket_lengths, bucket_codes, kBucketSymbols, 8,
                                 bucket.data());

  std::vector<uint16_t> slots(slot_count + 1);
  uint64_t buffer = 0;
  unsigned count = 0;
  size_t at = kHeaderSize;
  for (uint32_t j = 0; j < slot_count; ++j) {
    if (count < 32) {
      buffer |= static_cast<uint64_t>(LoadLE32(&payload[at])) << count;
      at += 4;
      count += 32;
    }
    unsigned s = primary[buffer & 0x3FF];
    if (s == huffman::kNoSymbol) s = full[buffer & 0x7FFF];
    if (s >= kLiteralSymbols) return {DecodeErrorCode::kBadLiteralCode, {}};
    slots[j] = static_cast<uint16_t>(s);
    buffer >>= lengths[s];
    count -= lengths[s];
    if (s >= kFirstMatchSymbol) {
      const unsigned k = bucket[buffer & 0xFF];
      if (k >= kBucketSymbols) return {DecodeErrorCode::kBadBucketCode, {}};
      const unsigned extra = IndexBucketExtraBits[k];
      buffer >>= bucket_lengths[k];
      slots[++j] = static_cast<uint16_t>(IndexBucketBase[k] + (buffer & ((1u << extra) - 1)));
      buffer >>= extra;
      count -= bucket_lengths[k] + extra;
    }
  }

  auto tables = std::make_unique<DecoderTables>();
  InitLiteralRanking(*tables);
  ResetMatchTables(*tables);
  std::vector<uint8_t> block(DecoderBlockCapacity(static_cast<int>(end)));
  int position = 0;
  if (!RolzDecode(*tables, slots.data(), static_cast<int>(slot_count), block.data(),
                  position, static_cast<int>(end)) ||
      position != static_cast<int>(end)) {
    return {DecodeErrorCode::kLzDecodeFailed, {}};
  }
  block.resize(end);
  return {std::nullopt, block};
}

// Bytes of skewed frequencies, whose rare literals get codes of 11 to 15
// bits, with runs for matches of every length.
std::vector<uint8_t> SkewedBytes(std::mt19937& rng, size_t size) {
  std::geometric_distribution<int> byte(0.08), run(0.02);
  std::vector<uint8_t> data;
  while (data.size() < size) {
    if (rng() % 8 == 0 && data.size() > 300) {
      const size_t from = data.size() - 1 - rng() % 300;
      const size_t length = std::min<size_t>(4 + run(rng), data.size() - from);
      for (size_t i = 0; i < length; ++i) data.push_back(data[from + i]);
    } else {
      data.push_back(static_cast<uint8_t>(byte(rng)));
    }
  }
  data.resize(size);
  return data;
}

TEST(CodecCorruption, DamagedCodesDecodeAsWholeLookupTablesDo) {
  std::mt19937 rng(31);
  int with_long_codes = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> stream =
        CompressBytes(SkewedBytes(rng, 2000 + rng() % 20000), round % 5);
    ASSERT_EQ(ParseStream(stream)[0].chunks.size(), 1u);
    // Some rounds keep their codes, the others get one to four code
    // lengths changed, every third round's among the bucket lengths alone
    // (where coinciding codes meet the index table), and a few bits of the
    // bit stream flipped.
    const uint32_t payload_size = BigEndian32(&stream[9]);
    const bool buckets_only = round % 3 == 2;
    for (int k = round % 3 == 0 ? 0 : 1 + static_cast<int>(rng() % 4); k > 0; --k) {
      uint8_t& b = stream[13 + (buckets_only ? kBucketHeaderOffset + rng() % (kHeaderSize - kBucketHeaderOffset)
                                             : rng() % kHeaderSize)];
      b = static_cast<uint8_t>(rng() % 2 ? (b & 0x0F) | (rng() % 16) << 4
                                         : (b & 0xF0) | rng() % 16);
      stream[13 + kHeaderSize + rng() % (payload_size - kHeaderSize)] ^=
          static_cast<uint8_t>(1u << rng() % 8);
    }
    for (int i = 0; i < kLiteralSymbols / 2; ++i) {
      if ((stream[13 + i] >> 4) > 10 || (stream[13 + i] & 15) > 10) {
        ++with_long_codes;
        break;
      }
    }
    ASSERT_TRUE(Decoded(stream) == Reference(stream)) << "round " << round;
  }
  EXPECT_GT(with_long_codes, 150);
}

}  // namespace
}  // namespace tavik::norix
