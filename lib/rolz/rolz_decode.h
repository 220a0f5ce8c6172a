// The ROLZ decoder: symbol slots back to block bytes. It replays the
// encoder's table updates at the same positions, so every rank and ring
// index resolves as it was meant.
#ifndef NORIX_ROLZ_DECODE_H
#define NORIX_ROLZ_DECODE_H

#include <cstdint>
#include <cstring>

#include "byte_access.h"
#include "rolz_tables.h"

namespace tavik::norix {

// How far CopyMatch may write past the end of a match.
inline constexpr int kCopyOvershoot = 15;

// How far past `end_position` a chunk may write before the position test
// notices. A symbol starts at end_position at the latest, or at position 2
// after the two raw bytes at a block's start, which are written before any
// test; its copy may overshoot. And its length may reach 4095 - 254 bytes,
// not kMaxMatch: where a damaged chunk puts a match-length symbol in a raw
// byte's place, the index that follows reaches the symbol loop as a
// symbol, and a "match" read from an index takes the next symbol as its
// own index, which hands the next index on as a symbol in turn.
inline constexpr int kDecodeOvershoot =
    2 + (kRingSize - 1 - kMatchSymbolBias) + kCopyOvershoot;

// Appends the bytes of one chunk's `slot_count` slots to `block` at
// `position` and advances it. When the last slot is a match, its index lies
// in `symbols[slot_count]`. Returns false as soon as the position passes
// `end_position` after a symbol, or on a match index 0 (which names the
// position being decoded); the caller then discards the block.
// Requires: 0 <= end_position <= 16 MiB, `block` writable up to
// end_position + kDecodeOvershoot, slots 0..4095; a symbol above 513, which
// only a damaged chunk has, is taken as a match of its value - 254 bytes.
bool RolzDecode(DecoderTables& tables, const uint16_t* symbols, int slot_count,
                uint8_t* block, int& position, int end_position);

// The same over any source of slots, read in order: `More()` tells whether
// a slot is left to start a symbol with, `Next()` yields the next slot
// (a match's index slot is read with `Next()` too, even past the last).
// The chunk decoder feeds it straight from the bit stream.
template <class SlotSource>
bool RolzDecodeSlots(DecoderTables& tables, SlotSource& slots, uint8_t* block,
                     int& position, int end_position);

namespace rolz_detail {

// Copies `length` bytes from `src` to `dst` (src < dst) with the result of a
// forward byte-by-byte copy. Sources at least 16 bytes back go in 16-byte
// pieces, which read only final bytes (most matches then take one piece
// instead of four words). Closer ones go in unaligned
// 4-byte words: while the distance is below four each store repeats the
// part already final and doubles the distance; from then on every load
// reads final bytes. May write up to kCopyOvershoot bytes past
// dst + length.
inline void CopyMatch(uint8_t* block, uint32_t src, uint32_t dst, int length) {
  uint32_t distance = dst - src;
  if (distance >= 16) {
    do {
      std::memcpy(block + dst, block + src, 16);
      src += 16;
      dst += 16;
      length -= 16;
    } while (length > 0);
    return;
  }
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

// Every context's insertion count, copied side by side onto the stack for
// the length of a chunk and written back when it ends. A match's ring read
// waits on its context's count; in this copy the block's byte stores, which
// may alias any heap memory, cannot change it, so it stays where the
// previous symbol left it. When the chunk ends, damaged or not, every
// context with a new insertion has its ranking flagged as moved: each
// literal inserts into its context, so these hold every context whose
// ranking a literal moved.
class InsertionCounts {
 public:
  explicit InsertionCounts(DecoderTables& tables) : tables_(tables) {
    std::memcpy(count_, tables.inserted, sizeof count_);
  }
  ~InsertionCounts() {
    for (int c = 0; c < kContextCount; ++c) {
      tables_.moved.flag[c] |= count_[c] != tables_.inserted[c];
    }
    std::memcpy(tables_.inserted, count_, sizeof count_);
  }
  InsertionCounts(const InsertionCounts&) = delete;
  InsertionCounts& operator=(const InsertionCounts&) = delete;

  // The decoder's insertion into context `c`; returns the context's count
  // after it, whose low 12 bits are the slot filled.
  uint32_t Insert(size_t c, uint32_t position) {
    const uint32_t n = ++count_[c];
    tables_.match[c].slots[n & kRingMask] = position;
    return n;
  }

  // The position that match index `index` (1 to 4095) names in context `c`
  // right after the insertion that made its count `n`. A slot that the
  // block has not filled yet holds its reset value, 0.
  uint32_t MatchSource(size_t c, uint32_t n, unsigned index) const {
    return index < n ? tables_.match[c].slots[(n - index) & kRingMask] : 0;
  }

 private:
  DecoderTables& tables_;
  uint32_t count_[kContextCount];
};

// A slot source may read a symbol and a match's index by their own calls,
// NextSymbol() and NextIndex(), where Next() has to find out which of the
// two it is asked for; IndexPending() then tells that Next() has an index
// to hand out as the next symbol. Sources without them read every slot
// with Next().
template <class SlotSource>
bool IndexPending(const SlotSource& slots) {
  if constexpr (requires { slots.IndexPending(); }) {
    return slots.IndexPending();
  } else {
    return false;
  }
}
template <class SlotSource>
unsigned NextSymbol(SlotSource& slots) {
  if constexpr (requires { slots.NextSymbol(); }) {
    return slots.NextSymbol();
  } else {
    return slots.Next();
  }
}
template <class SlotSource>
unsigned NextIndex(SlotSource& slots) {
  if constexpr (requires { slots.NextIndex(); }) {
    return slots.NextIndex();
  } else {
    return slots.Next();
  }
}

}  // namespace rolz_detail

template <class SlotSource>
bool RolzDecodeSlots(DecoderTables& tables, SlotSource& slots, uint8_t* block,
                     int& position, int end_position) {
  PairCache cache;
  cache.Reset();
  uint32_t pos = static_cast<uint32_t>(position);
  // The first two bytes of a block travel raw.
  while (pos < 2 && slots.More()) block[pos++] = static_cast<uint8_t>(slots.Next());

  // The context, the byte before the next symbol, and the byte before it
  // are kept in registers rather than read back from the block just
  // written.
  size_t c = pos >= 2 ? block[pos - 1] : 0;
  size_t before = pos >= 2 ? block[pos - 2] : 0;
  rolz_detail::InsertionCounts counts(tables);
  // One symbol and, for a match, its index from `next_index`; false when
  // the chunk proves damaged.
  const auto step = [&](const unsigned s, auto next_index) {
    const uint32_t p = pos;
    if (s < 256) [[likely]] {
      const unsigned x = UnrankLiteral(tables.byte_at_rank, c, s);
      block[p] = static_cast<uint8_t>(x);
      counts.Insert(c, p);
      PairAfterLiteral(cache.entry[before], static_cast<uint16_t>(c << 8 | x));
      before = c;
      c = x;
      pos = p + 1;
    } else if (s < kFirstMatchSymbol) {
      PairCache::Entry& entry = cache.entry[c];
      const unsigned pair = s == kPairFirstSymbol ? entry.first : entry.second;
      block[p] = static_cast<uint8_t>(pair >> 8);
      block[p + 1] = static_cast<uint8_t>(pair);
      counts.Insert(c, p);
      if (s == kPairSecondSymbol) PairAfterSecondHit(entry);
      before = pair >> 8;
      c = pair & 0xFF;
      pos = p + 2;
    } else {
      const uint32_t length = s - kMatchSymbolBias;
      const unsigned index = next_index();
      // Index 0 names the slot of the position being decoded: a distance of
      // zero, which no encoder writes and the copy could not resolve.
      if (index == 0) [[unlikely]] return false;
      const uint32_t n = counts.Insert(c, p);
      const uint32_t src = counts.MatchSource(c, n, index);
      rolz_detail::CopyMatch(block, src, p, static_cast<int>(length));
      pos = p + length;
      // The match's last bytes are read from its source when that lies
      // wholly before p: the load need not wait for the copy's stores, and
      // the next symbol's context arrives sooner.
      const uint8_t* end = block + (p - src >= length ? src + length : pos);
      before = end[-2];
      c = end[-1];
      PairAfterMatch(cache.entry[end[-3]], static_cast<uint16_t>(before << 8 | c));
    }
    return pos <= static_cast<uint32_t>(end_position);
  };

  // Where a damaged chunk put a match symbol in a raw byte's place, its
  // index comes next as a symbol; until the slots fall back into step,
  // symbols and indexes alike come from Next().
  while (rolz_detail::IndexPending(slots) && slots.More()) {
    if (!step(slots.Next(), [&] { return slots.Next(); })) {
      position = static_cast<int>(pos);
      return false;
    }
  }
  while (slots.More()) {
    if (!step(rolz_detail::NextSymbol(slots),
              [&] { return rolz_detail::NextIndex(slots); })) [[unlikely]] {
      position = static_cast<int>(pos);
      return false;
    }
  }
  position = static_cast<int>(pos);
  return true;
}

}  // namespace tavik::norix

#endif  // NORIX_ROLZ_DECODE_H
