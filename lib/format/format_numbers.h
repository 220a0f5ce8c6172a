// The numbers that the compressed stream fixes and that the model, the
// coder and the drivers all obey: the block, the chunk's slots, the symbol
// values, the ring of match positions and the reserve behind every work
// area. They are defined here alone, below every layer that uses them.
#ifndef NORIX_FORMAT_NUMBERS_H
#define NORIX_FORMAT_NUMBERS_H

#include <cstdint>

namespace tavik::norix {

// Uncompressed bytes per block; every block but the last is full.
inline constexpr int kBlockSize = 1 << 24;

// The ROLZ encoder ends a chunk at the first step boundary with this many
// slots or more; one step adds at most two, so a chunk holds at most
// kSlotLimit + 1 slots, the largest slot_count a stream may carry.
inline constexpr int kSlotLimit = 0x3FFFF;
inline constexpr int kMaxSlotCount = kSlotLimit + 1;

// Each context's ring of earlier positions; a match index points into it.
inline constexpr int kRingSize = 4096;

// Slot values: 0..255 literal rank (raw byte at block positions 0 and 1),
// 256/257 repeat of the first/second cached pair, 258..513 a match of length
// value - 254, followed by one slot with its ring index 1..4095.
inline constexpr uint16_t kPairFirstSymbol = 256;
inline constexpr uint16_t kPairSecondSymbol = 257;
inline constexpr uint16_t kFirstMatchSymbol = 258;
inline constexpr int kMinMatch = 4;
inline constexpr int kMaxMatch = 259;
inline constexpr int kMatchSymbolBias = 254;  // symbol = length + 254
inline constexpr int kSymbolCount = kMatchSymbolBias + kMaxMatch + 1;
static_assert(kSymbolCount == 514);

// Room for a longest match and a 16-byte word behind it. Every work area
// keeps this many elements behind its nominal size, so that inner loops read
// and write whole words without bounds tests; and the encoder searches for
// no match in a block's last this many positions, so that the search reads
// only inside the block.
inline constexpr int kReserve = kMaxMatch + 16;
static_assert(kReserve == 275);

}  // namespace tavik::norix

#endif  // NORIX_FORMAT_NUMBERS_H
