// Layout and limits of the compressed stream, shared by Encode and Decode.
//
// A stream is a bare sequence of blocks. A block is one or more chunks, each
// introduced by the flag 1, closed by the flag 0. A chunk is
//   flag 1 | end_position | slot_count | payload_size | payload
// with three big-endian 32-bit counts; its payload is a 273-byte header of
// 4-bit code lengths followed by a least-significant-bit-first bit stream.
#ifndef NORIX_STREAM_FORMAT_H
#define NORIX_STREAM_FORMAT_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "format_numbers.h"
#include "norix_stream.h"

namespace tavik::norix {

inline constexpr uint8_t kBlockEndFlag = 0;
inline constexpr uint8_t kChunkFlag = 1;

// Largest payload_size a stream may carry.
inline constexpr int kMaxPayloadSize = 393216;

// The three counts after a chunk's flag.
struct ChunkCounts {
  uint32_t end_position;  // block position after the chunk
  uint32_t slot_count;
  uint32_t payload_size;
};

// Reads them; false when the input ended before all twelve bytes arrived.
// Callers test the input's HasError first: a failing input ends them too.
inline bool ReadChunkCounts(Inputter& in, ChunkCounts& counts) {
  bool complete = true;
  for (uint32_t* count :
       {&counts.end_position, &counts.slot_count, &counts.payload_size}) {
    bool arrived = false;
    *count = ReadUint32(in, &arrived);
    complete = complete && arrived;
  }
  return complete;
}

// Code-length header: two 4-bit lengths per byte, high nibble first; 257
// bytes for the 514 literal/length symbols, 16 for the 32 index buckets.
inline constexpr int kLiteralSymbols = kSymbolCount;  // 514
inline constexpr int kLiteralMaxLength = 15;
inline constexpr int kBucketSymbols = 32;
inline constexpr int kBucketMaxLength = 8;
inline constexpr int kHeaderSize = (kLiteralSymbols + kBucketSymbols) / 2;
static_assert(kHeaderSize == 273);
inline constexpr int kBucketHeaderOffset = kLiteralSymbols / 2;

// The header both ways for one alphabet's `count` lengths (even, each 0 to
// 15): two per byte, the first in the high nibble.
inline void PackCodeLengths(const uint32_t* lengths, int count, uint8_t* header) {
  for (int i = 0; i < count / 2; ++i) {
    header[i] = static_cast<uint8_t>(lengths[2 * i] << 4 | lengths[2 * i + 1]);
  }
}
inline void UnpackCodeLengths(const uint8_t* header, int count, uint32_t* lengths) {
  for (int i = 0; i < count / 2; ++i) {
    lengths[2 * i] = header[i] >> 4;
    lengths[2 * i + 1] = header[i] & 15;
  }
}

// What the reserve behind each work area must hold. The bit packer stores
// its 8-byte accumulator whole after every step.
static_assert(kReserve >= 8);
// A match in the last slot receives its index one slot past slot_count.
static_assert(kReserve >= 1);

// Whether Decode takes a chunk with these counts. An end past the block
// would let the ROLZ stage write beyond it.
inline bool ChunkCountsFit(const ChunkCounts& counts) {
  return counts.slot_count <= kMaxSlotCount &&
         counts.payload_size <= kMaxPayloadSize &&
         counts.end_position <= kBlockSize;
}

// Work-area sizes, in elements, for blocks of up to `block_length` bytes
// (0 to kBlockSize): the block itself, the symbol slots of one chunk (no
// more than the bytes they cover, since every slot covers at least one) and
// the encoder's payload for those slots. The packer writes at most 15 bits
// for a literal slot and 31 for the two slots of a match (15 length + 8
// bucket + 8 extra bits), so a full chunk may need more room than a stream
// may carry; the buffer holds the worst case and Encode refuses a chunk over
// kMaxPayloadSize.
constexpr int BlockCapacity(int block_length) { return block_length + kReserve; }
// The most slots one chunk of a block of `block_length` bytes can hold.
constexpr int MostChunkSlots(int block_length) {
  return block_length < kMaxSlotCount ? block_length : kMaxSlotCount;
}
constexpr int SymbolCapacity(int block_length) {
  return MostChunkSlots(block_length) + kReserve;
}
constexpr int EncoderPayloadCapacity(int block_length) {
  return kHeaderSize + (31 * MostChunkSlots(block_length) + 15) / 16 + kReserve;
}
// The decoder refills its bit buffer with one 4-byte word per symbol at
// most, without looking at payload_size; room for slot_count words keeps a
// crafted chunk with a short payload inside the buffer.
constexpr int DecoderPayloadCapacity(const ChunkCounts& counts) {
  const int bits_read = kHeaderSize + 4 * static_cast<int>(counts.slot_count);
  const int stored = static_cast<int>(counts.payload_size);
  return (stored > bits_read ? stored : bits_read) + kReserve;
}

inline constexpr int kBlockCapacity = BlockCapacity(kBlockSize);
inline constexpr int kSymbolCapacity = SymbolCapacity(kBlockSize);
inline constexpr int kEncoderPayloadCapacity = EncoderPayloadCapacity(kBlockSize);
inline constexpr int kDecoderPayloadCapacity =
    DecoderPayloadCapacity({kBlockSize, kMaxSlotCount, 0});
static_assert(kEncoderPayloadCapacity ==
              kHeaderSize + kMaxSlotCount / 2 * 31 / 8 + kReserve);

// Match-index buckets: index x lies in the bucket with the largest first
// index not above x and is sent as that bucket's code followed by
// x - first index in the bucket's number of extra bits.
inline constexpr uint16_t IndexBucketBase[kBucketSymbols] = {
    0,    1,    2,    3,    4,    6,    8,    12,   16,   24,   32,
    48,   64,   96,   128,  192,  256,  384,  512,  768,  1024, 1280,
    1536, 1792, 2048, 2304, 2560, 2816, 3072, 3328, 3584, 3840};
inline constexpr uint8_t IndexBucketExtraBits[kBucketSymbols] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
    7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
inline constexpr int kMaxExtraBits = *std::max_element(
    std::begin(IndexBucketExtraBits), std::end(IndexBucketExtraBits));
inline constexpr std::array<uint8_t, kRingSize> IndexBucketOf = [] {
  std::array<uint8_t, kRingSize> table{};
  int bucket = 0;
  for (int index = 0; index < kRingSize; ++index) {
    if (bucket + 1 < kBucketSymbols && index >= IndexBucketBase[bucket + 1]) {
      ++bucket;
    }
    table[index] = static_cast<uint8_t>(bucket);
  }
  return table;
}();

}  // namespace tavik::norix

#endif  // NORIX_STREAM_FORMAT_H
