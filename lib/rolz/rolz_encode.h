// The ROLZ encoder: block bytes to 16-bit symbol slots.
#ifndef NORIX_ROLZ_ENCODE_H
#define NORIX_ROLZ_ENCODE_H

#include <cstdint>

#include "rolz_tables.h"

namespace tavik::norix {

// No match is searched in the last kTailLength positions of a block, which
// keeps every read of the search inside the block.
inline constexpr int kTailLength = 275;
// A call stops at the first step boundary with this many slots or more; one
// step adds at most two, so a chunk holds at most kSlotLimit + 1 slots.
inline constexpr int kSlotLimit = 0x3FFFF;
inline constexpr int kMaxLevel = 4;

// How often each value occurs among a chunk's slots, symbols and match
// indexes apart.
struct SlotCounts {
  uint32_t symbol[kSymbolCount];
  uint32_t index[kRingSize];
};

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
