// The ROLZ decoder: symbol slots back to block bytes.
#ifndef NORIX_ROLZ_DECODE_H
#define NORIX_ROLZ_DECODE_H

#include <cstdint>

#include "rolz_tables.h"

namespace tavik::norix {

// How far past `end_position` one symbol may write before the position test
// notices: a longest match starting at `end_position` plus the 3 bytes the
// word-wise copy may overshoot.
inline constexpr int kDecodeOvershoot = 259 + 3;

// Appends the bytes of one chunk's `slot_count` slots to `block` at
// `position` and advances it. When the last slot is a match, its index lies
// in `symbols[slot_count]`. Returns false as soon as the position passes
// `end_position` after a symbol, or on a match index 0 (which names the
// position being decoded); the caller then discards the block.
// Requires: 0 <= end_position <= 16 MiB, `block` writable up to
// end_position + kDecodeOvershoot, slot values 0..513, indexes 0..4095.
bool RolzDecode(DecoderTables& tables, const uint16_t* symbols, int slot_count,
                uint8_t* block, int& position, int end_position);

}  // namespace tavik::norix

#endif  // NORIX_ROLZ_DECODE_H
