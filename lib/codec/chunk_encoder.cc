// Huffman coding of one chunk: frequencies, code lengths, canonical codes,
// the nibble-packed length header, and the bit stream packed through one
// 64-bit accumulator stored whole after every symbol.
#include "chunk_encoder.h"

#include "byte_access.h"
#include "huffman_codes.h"
#include "huffman_lengths.h"
#include "stream_format.h"

namespace tavik::norix {
namespace {

struct ChunkCodes {
  uint32_t literal_lengths[kLiteralSymbols];
  uint32_t bucket_lengths[kBucketSymbols];
  uint16_t literal_codes[kLiteralSymbols];
  uint16_t bucket_codes[kBucketSymbols];
};

void BuildLengths(const SlotCounts& counts, ChunkCodes& codes) {
  uint32_t bucket_freq[kBucketSymbols] = {};
  for (int index = 0; index < kRingSize; ++index) {
    bucket_freq[IndexBucketOf[index]] += counts.index[index];
  }
  const uint32_t* literal_freq = counts.symbol;
  huffman::NorixMakeLengthTable(literal_freq, codes.literal_lengths,
                                kLiteralSymbols, kLiteralMaxLength);
  huffman::NorixMakeLengthTable(bucket_freq, codes.bucket_lengths,
                                kBucketSymbols, kBucketMaxLength);
}

void BuildCodes(const SlotCounts& counts, ChunkCodes& codes) {
  BuildLengths(counts, codes);
  huffman::NorixBuildCodeTable(codes.literal_lengths, codes.literal_codes,
                               kLiteralSymbols, kLiteralMaxLength);
  huffman::NorixBuildCodeTable(codes.bucket_lengths, codes.bucket_codes,
                               kBucketSymbols, kBucketMaxLength);
}

void WriteHeader(const ChunkCodes& codes, uint8_t* payload) {
  PackCodeLengths(codes.literal_lengths, kLiteralSymbols, payload);
  PackCodeLengths(codes.bucket_lengths, kBucketSymbols, payload + kBucketHeaderOffset);
}

// A code and its length in one word: the bits in the low kCodeField bits,
// the length above them. A match index's code, its bucket's code followed
// by the extra bits, is the longest.
constexpr int kCodeField = 16;
static_assert(kLiteralMaxLength <= kCodeField);
static_assert(kBucketMaxLength + kMaxExtraBits <= kCodeField);

inline uint32_t BitCode(uint32_t bits, uint32_t length) {
  return bits | length << kCodeField;
}
constexpr uint32_t kCodeMask = (uint32_t{1} << kCodeField) - 1;

// The bits of every match index (its bucket's code, then the extra bits),
// so that packing an index is one lookup.
void BuildIndexCodes(const ChunkCodes& codes, uint32_t* index_codes) {
  for (int index = 0; index < kRingSize; ++index) {
    const unsigned b = IndexBucketOf[index];
    const uint32_t length = codes.bucket_lengths[b];
    index_codes[index] = BitCode(
        codes.bucket_codes[b] | (index - IndexBucketBase[b]) << length,
        length + IndexBucketExtraBits[b]);
  }
}

// The accumulator is stored whole after every step and moves on by the
// bytes it completed, so no step tests for a flush; that test followed the
// code lengths and mispredicted often. At most 7 bits stay pending and a
// step adds at most 31 (15 length + 8 bucket + 8 extra bits), so 38 bits
// never overflow 64. Each store writes up to 8 bytes ahead of the bits,
// into the payload buffer's reserve at the end. The bytes are those of a
// least-significant-bit-first stream, whatever the store width.
uint8_t* PackBits(const uint16_t* slots, int slot_count,
                  const ChunkCodes& codes, uint8_t* out) {
  uint32_t literal_codes[kLiteralSymbols];
  for (int s = 0; s < kLiteralSymbols; ++s) {
    literal_codes[s] = BitCode(codes.literal_codes[s], codes.literal_lengths[s]);
  }
  uint32_t index_codes[kRingSize];
  BuildIndexCodes(codes, index_codes);

  uint64_t acc = 0;
  unsigned bits = 0;
  for (int i = 0; i < slot_count;) {
    const unsigned s = slots[i];
    const uint32_t code = literal_codes[s];
    acc |= static_cast<uint64_t>(code & kCodeMask) << bits;
    bits += code >> kCodeField;
    i += 1;
    if (s >= kFirstMatchSymbol) {
      const uint32_t index_code = index_codes[slots[i]];
      acc |= static_cast<uint64_t>(index_code & kCodeMask) << bits;
      bits += index_code >> kCodeField;
      i += 1;
    }
    StoreLE64(out, acc);
    out += bits >> 3;
    acc >>= bits & ~7u;
    bits &= 7;
  }
  if (bits > 0) *out++ = static_cast<uint8_t>(acc);
  return out;
}

}  // namespace

int WriteChunkPayload(const uint16_t* slots, int slot_count,
                      const SlotCounts& counts, uint8_t* payload) {
  ChunkCodes codes;
  BuildCodes(counts, codes);
  WriteHeader(codes, payload);
  const uint8_t* end = PackBits(slots, slot_count, codes, payload + kHeaderSize);
  return static_cast<int>(end - payload);
}

int ChunkPayloadSize(const SlotCounts& counts) {
  ChunkCodes codes;
  BuildLengths(counts, codes);
  uint64_t bits = 0;
  for (int s = 0; s < kLiteralSymbols; ++s) {
    bits += uint64_t{counts.symbol[s]} * codes.literal_lengths[s];
  }
  for (int index = 0; index < kRingSize; ++index) {
    const unsigned b = IndexBucketOf[index];
    bits += uint64_t{counts.index[index]} *
            (codes.bucket_lengths[b] + IndexBucketExtraBits[b]);
  }
  return kHeaderSize + static_cast<int>((bits + 7) / 8);
}

}  // namespace tavik::norix
