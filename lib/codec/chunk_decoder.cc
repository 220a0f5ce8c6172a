// Huffman decoding of one chunk. Literal/length codes of up to 10 bits are
// resolved by one look-up in a 1,024-entry primary table; longer ones fall
// back to the 32,768-entry full table. Match indexes use a 256-entry bucket
// table.
#include "chunk_decoder.h"

#include "byte_access.h"
#include "decode_errors.h"
#include "huffman_codes.h"
#include "stream_format.h"

namespace tavik::norix {
namespace {

constexpr int kPrimaryBits = 10;
constexpr int kFullBits = 15;
constexpr int kBucketBits = 8;

// Decoding tables of one chunk. The primary and bucket tables are repacked
// from the symbol lookup tables so that one load yields everything a step
// needs: a primary entry holds the symbol in bits 0-9 and its code length in
// bits 10-13; a bucket entry holds the bucket's first index in bits 0-15, its
// code length in bits 16-19 and its extra-bit count in bits 20-23. Both keep
// the all-ones value where no code starts.
struct DecodeTables {
  uint32_t literal_lengths[kLiteralSymbols];
  uint32_t bucket_lengths[kBucketSymbols];
  uint16_t literal_codes[kLiteralSymbols];
  uint16_t bucket_codes[kBucketSymbols];
  uint16_t primary[1 << kPrimaryBits];
  uint16_t full[1 << kFullBits];
  uint16_t bucket_symbols[1 << kBucketBits];
  uint32_t bucket[1 << kBucketBits];
};

constexpr uint32_t kNoBucket = 0xFFFFFFFF;

void BuildTables(const uint8_t* header, DecodeTables& t) {
  for (int i = 0; i < kLiteralSymbols / 2; ++i) {
    t.literal_lengths[2 * i] = header[i] >> 4;
    t.literal_lengths[2 * i + 1] = header[i] & 15;
  }
  const uint8_t* buckets = header + kLiteralSymbols / 2;
  for (int k = 0; k < kBucketSymbols / 2; ++k) {
    t.bucket_lengths[2 * k] = buckets[k] >> 4;
    t.bucket_lengths[2 * k + 1] = buckets[k] & 15;
  }
  huffman::NorixBuildCodeTable(t.literal_lengths, t.literal_codes,
                               kLiteralSymbols, kLiteralMaxLength);
  huffman::NorixBuildCodeTable(t.bucket_lengths, t.bucket_codes,
                               kBucketSymbols, kBucketMaxLength);
  huffman::NorixBuildLookupTable(t.literal_lengths, t.literal_codes,
                                 kLiteralSymbols, kFullBits, t.full);
  huffman::NorixBuildLookupTable(t.literal_lengths, t.literal_codes,
                                 kLiteralSymbols, kPrimaryBits, t.primary);
  huffman::NorixBuildLookupTable(t.bucket_lengths, t.bucket_codes,
                                 kBucketSymbols, kBucketBits, t.bucket_symbols);
  for (uint16_t& entry : t.primary) {
    if (entry != huffman::kNoSymbol) {
      entry = static_cast<uint16_t>(entry | t.literal_lengths[entry] << 10);
    }
  }
  for (int i = 0; i < (1 << kBucketBits); ++i) {
    const unsigned k = t.bucket_symbols[i];
    t.bucket[i] = k == huffman::kNoSymbol
                      ? kNoBucket
                      : IndexBucketBase[k] | t.bucket_lengths[k] << 16 |
                            uint32_t{IndexBucketExtraBits[k]} << 20;
  }
}

}  // namespace

void ReadChunkSymbols(const uint8_t* payload, int slot_count,
                      uint16_t* symbols) {
  DecodeTables t;
  BuildTables(payload, t);

  // Bit 0 of `buffer` is the next bit of the stream. One refill per
  // literal/length symbol suffices: a step takes at most 15 + 8 + 8 bits.
  // Each refill moves the read position by 4, so slot_count refills stay
  // inside the kDecoderPayloadCapacity buffer whatever payload_size says.
  uint64_t buffer = 0;
  unsigned count = 0;
  const uint8_t* in = payload + kHeaderSize;
  for (int j = 0; j < slot_count; ++j) {
    if (count < 32) {
      buffer |= static_cast<uint64_t>(LoadLE32(in)) << count;
      in += 4;
      count += 32;
    }
    unsigned s;
    unsigned length;
    const unsigned entry = t.primary[buffer & ((1u << kPrimaryBits) - 1)];
    if (entry != huffman::kNoSymbol) [[likely]] {
      s = entry & 0x3FF;
      length = entry >> 10;
    } else {
      // Codes longer than the primary table's index.
      s = t.full[buffer & ((1u << kFullBits) - 1)];
      if (s >= kLiteralSymbols) [[unlikely]] FailDecode(kBadLiteralCode);
      length = t.literal_lengths[s];
    }
    symbols[j] = static_cast<uint16_t>(s);
    buffer >>= length;
    count -= length;
    if (s >= kFirstMatchSymbol) {
      const uint32_t b = t.bucket[buffer & ((1u << kBucketBits) - 1)];
      if (b == kNoBucket) [[unlikely]] FailDecode(kBadBucketCode);
      const unsigned code_length = (b >> 16) & 15;
      const unsigned extra = b >> 20;
      buffer >>= code_length;
      const unsigned offset = static_cast<unsigned>(buffer) & ((1u << extra) - 1);
      buffer >>= extra;
      count -= code_length + extra;
      symbols[++j] = static_cast<uint16_t>((b & 0xFFFF) + offset);
    }
  }
}

}  // namespace tavik::norix
