// The ROLZ decoder: replays the encoder's table updates at the same
// positions, so every rank and ring index resolves as it was meant.
#include "rolz_decode.h"

#include "byte_access.h"

namespace tavik::norix {
namespace {

// Copies `length` bytes from `src` to `dst` (src < dst) with the result of a
// forward byte-by-byte copy, in unaligned 4-byte words. While the distance
// is below four each store repeats the part already final and doubles the
// distance; from then on every load reads final bytes. May write up to 3
// bytes past dst + length.
inline void CopyMatch(uint8_t* block, uint32_t src, uint32_t dst, int length) {
  uint32_t distance = dst - src;
  while (distance < 4) {
    Store32(block + dst, Load32(block + src));
    dst += distance;
    length -= static_cast<int>(distance);
    distance = dst - src;
  }
  while (length > 0) {
    Store32(block + dst, Load32(block + src));
    src += 4;
    dst += 4;
    length -= 4;
  }
}

}  // namespace

bool RolzDecode(DecoderTables& tables, const uint16_t* symbols, int slot_count,
                uint8_t* block, int& position, int end_position) {
  PairCache cache;
  cache.Reset();
  int j = 0;
  int pos = position;
  // The first two bytes of a block travel raw.
  while (pos < 2 && j < slot_count) block[pos++] = static_cast<uint8_t>(symbols[j++]);

  // The context, the byte before the next symbol, is kept in a register
  // rather than read back from the block just written.
  uint8_t c = pos >= 2 ? block[pos - 1] : 0;
  while (j < slot_count) {
    const int p = pos;
    const unsigned s = symbols[j];
    if (s < 256) {
      const uint8_t x = UnrankLiteral(tables.byte_at_rank[c], s);
      block[p] = x;
      InsertPosition(tables.match[c], p);
      PairAfterLiteral(cache.entry[block[p - 2]], static_cast<uint16_t>(c << 8 | x));
      c = x;
      pos = p + 1;
      j += 1;
    } else if (s < kFirstMatchSymbol) {
      PairCache::Entry& entry = cache.entry[c];
      const uint16_t pair = s == kPairFirstSymbol ? entry.first : entry.second;
      block[p] = static_cast<uint8_t>(pair >> 8);
      block[p + 1] = static_cast<uint8_t>(pair);
      InsertPosition(tables.match[c], p);
      if (s == kPairSecondSymbol) PairAfterSecondHit(entry);
      c = static_cast<uint8_t>(pair);
      pos = p + 2;
      j += 1;
    } else {
      const int length = static_cast<int>(s) - kMatchSymbolBias;
      const unsigned index = symbols[j + 1];
      // Index 0 names the slot of the position being decoded: a distance of
      // zero, which no encoder writes and the copy could not resolve.
      if (index == 0) [[unlikely]] {
        position = pos;
        return false;
      }
      DecoderMatchTable& table = tables.match[c];
      InsertPosition(table, p);
      const uint32_t src = table.slots[(table.newest - index) & kRingMask];
      CopyMatch(block, src, p, length);
      pos = p + length;
      c = block[pos - 1];
      PairAfterMatch(cache.entry[block[pos - 3]],
                     static_cast<uint16_t>(block[pos - 2] << 8 | c));
      j += 2;
    }
    if (pos > end_position) [[unlikely]] {
      position = pos;
      return false;
    }
  }
  position = pos;
  return true;
}

}  // namespace tavik::norix
