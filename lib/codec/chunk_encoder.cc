// Huffman coding of one chunk: frequencies, code lengths, canonical codes,
// the nibble-packed length header, and the bit stream packed through one
// 64-bit accumulator flushed in 32-bit words.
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

void BuildCodes(const uint16_t* slots, int slot_count, ChunkCodes& codes) {
  uint32_t literal_freq[kLiteralSymbols] = {};
  uint32_t bucket_freq[kBucketSymbols] = {};
  for (int i = 0; i < slot_count;) {
    const unsigned s = slots[i];
    ++literal_freq[s];
    if (s < kFirstMatchSymbol) {
      i += 1;
    } else {
      ++bucket_freq[IndexBucketOf[slots[i + 1]]];
      i += 2;
    }
  }
  huffman::NorixMakeLengthTable(literal_freq, codes.literal_lengths,
                                kLiteralSymbols, kLiteralMaxLength);
  huffman::NorixMakeLengthTable(bucket_freq, codes.bucket_lengths,
                                kBucketSymbols, kBucketMaxLength);
  huffman::NorixBuildCodeTable(codes.literal_lengths, codes.literal_codes,
                               kLiteralSymbols, kLiteralMaxLength);
  huffman::NorixBuildCodeTable(codes.bucket_lengths, codes.bucket_codes,
                               kBucketSymbols, kBucketMaxLength);
}

void WriteHeader(const ChunkCodes& codes, uint8_t* payload) {
  for (int i = 0; i < kLiteralSymbols / 2; ++i) {
    payload[i] = static_cast<uint8_t>(codes.literal_lengths[2 * i] << 4 |
                                      codes.literal_lengths[2 * i + 1]);
  }
  uint8_t* buckets = payload + kLiteralSymbols / 2;
  for (int k = 0; k < kBucketSymbols / 2; ++k) {
    buckets[k] = static_cast<uint8_t>(codes.bucket_lengths[2 * k] << 4 |
                                      codes.bucket_lengths[2 * k + 1]);
  }
}

// One step adds at most 31 bits to at most 31 pending ones, so the
// accumulator never holds more than 62 bits and one flush per step keeps up.
uint8_t* PackBits(const uint16_t* slots, int slot_count,
                  const ChunkCodes& codes, uint8_t* out) {
  uint64_t acc = 0;
  int bits = 0;
  for (int i = 0; i < slot_count;) {
    const unsigned s = slots[i];
    acc |= static_cast<uint64_t>(codes.literal_codes[s]) << bits;
    bits += codes.literal_lengths[s];
    if (s >= kFirstMatchSymbol) {
      const unsigned index = slots[i + 1];
      const unsigned b = IndexBucketOf[index];
      acc |= static_cast<uint64_t>(codes.bucket_codes[b]) << bits;
      bits += codes.bucket_lengths[b];
      acc |= static_cast<uint64_t>(index - IndexBucketBase[b]) << bits;
      bits += IndexBucketExtraBits[b];
      i += 2;
    } else {
      i += 1;
    }
    if (bits > 31) {
      StoreLE32(out, static_cast<uint32_t>(acc));
      acc >>= 32;
      bits -= 32;
      out += 4;
    }
  }
  for (; bits > 0; bits -= 8) {
    *out++ = static_cast<uint8_t>(acc);
    acc >>= 8;
  }
  return out;
}

}  // namespace

int WriteChunkPayload(const uint16_t* slots, int slot_count, uint8_t* payload) {
  ChunkCodes codes;
  BuildCodes(slots, slot_count, codes);
  WriteHeader(codes, payload);
  const uint8_t* end = PackBits(slots, slot_count, codes, payload + kHeaderSize);
  return static_cast<int>(end - payload);
}

}  // namespace tavik::norix
