// Huffman coding of one chunk: frequencies, code lengths, canonical codes,
// the nibble-packed length header, and the bit stream packed through one
// 64-bit accumulator stored whole after every symbol.
#include "chunk_encoder.h"

#include <algorithm>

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

// Below this many slots a chunk is coded without tables over all 4096
// match indexes: their set-up would cost more than the chunk itself.
constexpr int kShortChunk = kRingSize;

// How often each bucket occurs among the chunk's match indexes. A bucket
// is a run of indexes, so each sum is a plain loop the compiler vectorises.
void SumBuckets(const SlotCounts& counts, uint32_t* bucket_freq) {
  for (int b = 0; b < kBucketSymbols; ++b) {
    const int end = b + 1 < kBucketSymbols ? IndexBucketBase[b + 1] : kRingSize;
    uint32_t sum = 0;
    for (int index = IndexBucketBase[b]; index < end; ++index) {
      sum += counts.index[index];
    }
    bucket_freq[b] = sum;
  }
}

// Below this many slots the buckets are counted by walking the slots,
// which costs less than summing all 4096 index counts; above it the walk's
// test of each slot for a match, which mispredicts, costs more.
constexpr int kFewSlots = 512;

// The same, where a chunk of few slots walks its slots instead.
void CountBuckets(const uint16_t* slots, int slot_count,
                  const SlotCounts& counts, uint32_t* bucket_freq) {
  if (slot_count >= kFewSlots) return SumBuckets(counts, bucket_freq);
  std::fill_n(bucket_freq, kBucketSymbols, 0);
  for (int i = 0; i < slot_count; ++i) {
    if (slots[i] >= kFirstMatchSymbol) ++bucket_freq[IndexBucketOf[slots[++i]]];
  }
}

void BuildLengths(const SlotCounts& counts, const uint32_t* bucket_freq,
                  ChunkCodes& codes) {
  const uint32_t* literal_freq = counts.symbol;
  huffman::NorixMakeLengthTable(literal_freq, codes.literal_lengths,
                                kLiteralSymbols, kLiteralMaxLength);
  huffman::NorixMakeLengthTable(bucket_freq, codes.bucket_lengths,
                                kBucketSymbols, kBucketMaxLength);
}

void BuildCodes(const uint16_t* slots, int slot_count, const SlotCounts& counts,
                ChunkCodes& codes) {
  uint32_t bucket_freq[kBucketSymbols];
  CountBuckets(slots, slot_count, counts, bucket_freq);
  BuildLengths(counts, bucket_freq, codes);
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

inline uint32_t LiteralCode(const ChunkCodes& codes, unsigned s) {
  return BitCode(codes.literal_codes[s], codes.literal_lengths[s]);
}

// A match index's bits: its bucket's code, then the extra bits.
inline uint32_t IndexCode(const ChunkCodes& codes, unsigned index) {
  const unsigned b = IndexBucketOf[index];
  const uint32_t length = codes.bucket_lengths[b];
  return BitCode(codes.bucket_codes[b] | (index - IndexBucketBase[b]) << length,
                 length + IndexBucketExtraBits[b]);
}

// The accumulator is stored whole after every step and moves on by the
// bytes it completed, so no step tests for a flush; that test followed the
// code lengths and mispredicted often. At most 7 bits stay pending and a
// step adds at most 31 (15 length + 8 bucket + 8 extra bits), so 38 bits
// never overflow 64. Each store writes up to 8 bytes ahead of the bits,
// into the payload buffer's reserve at the end. The bytes are those of a
// least-significant-bit-first stream, whatever the store width.
template <class LiteralCodes, class IndexCodes>
uint8_t* PackSlots(const uint16_t* slots, int slot_count,
                   const LiteralCodes& literal_code,
                   const IndexCodes& index_code, uint8_t* out) {
  uint64_t acc = 0;
  unsigned bits = 0;
  for (int i = 0; i < slot_count;) {
    const unsigned s = slots[i];
    const uint32_t code = literal_code(s);
    acc |= static_cast<uint64_t>(code & kCodeMask) << bits;
    bits += code >> kCodeField;
    i += 1;
    if (s >= kFirstMatchSymbol) {
      const uint32_t index_code_bits = index_code(slots[i]);
      acc |= static_cast<uint64_t>(index_code_bits & kCodeMask) << bits;
      bits += index_code_bits >> kCodeField;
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

// A long chunk looks every code up in a table of its own, code and length
// in one word; a short one works them out as it goes.
uint8_t* PackBits(const uint16_t* slots, int slot_count,
                  const ChunkCodes& codes, uint8_t* out) {
  const auto literal_code = [&](unsigned s) { return LiteralCode(codes, s); };
  const auto index_code = [&](unsigned index) { return IndexCode(codes, index); };
  if (slot_count < kShortChunk) {
    return PackSlots(slots, slot_count, literal_code, index_code, out);
  }
  uint32_t literal_codes[kLiteralSymbols];
  for (unsigned s = 0; s < kLiteralSymbols; ++s) literal_codes[s] = literal_code(s);
  uint32_t index_codes[kRingSize];
  for (unsigned index = 0; index < kRingSize; ++index) {
    index_codes[index] = index_code(index);
  }
  return PackSlots(
      slots, slot_count, [&](unsigned s) { return literal_codes[s]; },
      [&](unsigned index) { return index_codes[index]; }, out);
}

}  // namespace

int WriteChunkPayload(const uint16_t* slots, int slot_count,
                      const SlotCounts& counts, uint8_t* payload) {
  ChunkCodes codes;
  BuildCodes(slots, slot_count, counts, codes);
  WriteHeader(codes, payload);
  const uint8_t* end = PackBits(slots, slot_count, codes, payload + kHeaderSize);
  return static_cast<int>(end - payload);
}

int ChunkPayloadSize(const SlotCounts& counts) {
  ChunkCodes codes;
  uint32_t bucket_freq[kBucketSymbols];
  SumBuckets(counts, bucket_freq);
  BuildLengths(counts, bucket_freq, codes);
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
