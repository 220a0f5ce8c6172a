// The ROLZ encoder: block bytes to 16-bit symbol slots.
#ifndef NORIX_ROLZ_ENCODE_H
#define NORIX_ROLZ_ENCODE_H

#include <cstdint>

#include "rolz_tables.h"

namespace tavik::norix {

// No match is searched in the last kTailLength positions of a block, which
// keeps every read of the search inside the block.
inline constexpr int kTailLength = kReserve;
inline constexpr int kMaxLevel = 4;

// How often each value occurs among a chunk's slots, symbols and match
// indexes apart.
struct SlotCounts {
  uint32_t symbol[kSymbolCount];
  uint32_t index[kRingSize];
};

// Readies the match tables for coding the block `p[0 .. block_length)`:
// every entry that RolzEncode reads while it codes that block is given its
// value after reset. The entries it does not read may hold anything, an
// earlier block's positions or memory never written, so the cost follows
// the block's length rather than the tables' 12 MiB: a short block clears
// the hash bucket of each of its positions, a long one every bucket head
// (4 MiB), and a block of at most kTailLength bytes, which is never
// searched, nothing. Call it before the block's first chunk.
void ResetMatchTablesForBlock(EncoderTables& tables, const uint8_t* p,
                              int block_length);
// The searched positions from which that reset clears every head: a hash
// and a scattered store per position then cost more than the 4 MiB at
// memory speed.
inline constexpr uint32_t kWholeHeadResetPositions = 1 << 16;

// Codes `p[position .. block_length)` into `out` (room for kSlotLimit + 1
// slots) until the block ends or the slot limit is reached. Advances
// `position` to where it stopped and returns the number of slots written.
// `level` 1..4 selects the search effort; any other value means level 0.
// Reads only `p[0 .. block_length)`.
int RolzEncode(EncoderTables& tables, const uint8_t* p, uint16_t* out,
               int block_length, int& position, int level);

// The same, also counting the slots written into `counts` (which it clears
// first). The step loop waits on memory most of the time, so the counting
// costs it next to nothing, and the Huffman stage needs no pass of its own.
int RolzEncode(EncoderTables& tables, const uint8_t* p, uint16_t* out,
               int block_length, int& position, int level, SlotCounts& counts);

// The same parse with the rankings left alone: every literal slot holds
// its byte, unranked, and counts.symbol counts those bytes. For a parse
// whose ranks are given later (rolz_rerank.h); the parse itself, and every
// other slot, is that of RolzEncode.
int RolzParse(EncoderTables& tables, const uint8_t* p, uint16_t* out,
              int block_length, int& position, int level, SlotCounts& counts);

}  // namespace tavik::norix

#endif  // NORIX_ROLZ_ENCODE_H
