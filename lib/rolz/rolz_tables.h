// State of the ROLZ model and every rule by which it changes.
//
// Every table exists once per context, the byte before a position. A
// context's ring holds its 4096 most recent earlier positions; a match is
// sent as an index into that ring, counted back from the newest entry.
// Encoder and decoder apply the same insertions and updates at the same
// positions, which is what keeps a literal rank or a match index meaning the
// same thing on both sides.
#ifndef NORIX_ROLZ_TABLES_H
#define NORIX_ROLZ_TABLES_H

#include <array>
#include <bit>
#include <cstdint>

#include "byte_access.h"
#include "format_numbers.h"

namespace tavik::norix {

inline constexpr int kContextCount = 256;
inline constexpr uint32_t kRingMask = kRingSize - 1;
inline constexpr int kHashBits = 13;
inline constexpr int kHashBuckets = 1 << kHashBits;
inline constexpr uint16_t kNoSlot = 0xFFFF;  // empty head or chain end
inline constexpr uint32_t kPositionMask = 0xFFFFFF;

// One ring slot of the encoder: the position (low 24 bits) with the check
// byte of its hash (high 8 bits), its chain link (the slot that headed its
// hash bucket when it was filled: the bucket's previous position, or
// kNoSlot) and the check byte that the linked slot held then. They share
// one word, so that a candidate visit touches one cache line, and a
// search can tell from this slot alone whether the next one in the chain
// may agree with its check byte, without loading it first: a linked slot
// that still holds what it held then has that check byte, and one filled
// again since is stale.
struct EncoderRingSlot {
  uint64_t bits;

  uint32_t entry() const { return static_cast<uint32_t>(bits); }
  uint32_t position() const { return entry() & kPositionMask; }
  uint16_t chain() const { return static_cast<uint16_t>(bits >> 32); }
  uint32_t chain_check() const { return static_cast<uint32_t>(bits >> 48); }
  void Set(uint32_t e, uint16_t link, uint32_t link_check) {
    bits = e | uint64_t{link} << 32 | uint64_t{link_check} << 48;
  }
};
static_assert(sizeof(EncoderRingSlot) == 8);

// Encoder form of a context's match table.
struct EncoderMatchTable {
  EncoderRingSlot ring[kRingSize];  // the ring of earlier positions
  uint16_t newest;                  // most recently filled ring slot
  // For each hash bucket, the slot of its newest position.
  uint16_t heads[kHashBuckets];
};

// Decoder form: the plain ring of positions. Its newest slot follows from
// the context's count in DecoderTables::inserted; the decoder inserts
// through rolz_detail::InsertionCounts (rolz_decode.h).
struct DecoderMatchTable {
  uint32_t slots[kRingSize];
};

// Per-context ranking of the 256 byte values; rank 0 is the front.
struct LiteralRanking {
  uint8_t byte_at_rank[256];
  uint8_t rank_of_byte[256];  // inverse of byte_at_rank
};

// A set of contexts, one bit each. Left undefined until filled or cleared,
// as the work areas it lives in are.
class ContextSet {
 public:
  // Adds each context c whose flags[c] is 1 (flags are 0 or 1), eight at
  // a time: the multiplication gathers the low bits of a word's eight
  // bytes, byte k's at bit k, into its top byte.
  void AddFlags(const uint8_t* flags) {
    for (int group = 0; group < kContextCount / 8; ++group) {
      uint64_t word = 0;
      for (int k = 0; k < 8; ++k) word |= uint64_t{flags[8 * group + k]} << 8 * k;
      const uint64_t eight = (word * 0x0102040810204080) >> 56;
      bits_[group / 8] |= eight << 8 * (group % 8);
    }
  }
  void AddAll() {
    for (uint64_t& word : bits_) word = ~uint64_t{0};
  }
  void Clear() {
    for (uint64_t& word : bits_) word = 0;
  }
  // Calls `f` with each context of the set, in increasing order.
  template <class F>
  void ForEach(F f) const {
    for (int w = 0; w < kContextCount / 64; ++w) {
      for (uint64_t word = bits_[w]; word != 0; word &= word - 1) {
        f(static_cast<uint8_t>(64 * w + std::countr_zero(word)));
      }
    }
  }

 private:
  uint64_t bits_[kContextCount / 64];
};

// The encoder's contexts whose rankings may have moved since they were
// last set to InitialLiteralOrder. A reused work area resets those alone,
// so a call on a short input pays for the contexts it codes literals in,
// not for all 256 rankings.
struct MovedRankings {
  // Adds the contexts of the literals that a block's bytes `p[begin ..
  // end)` can hold: the bytes before them, from the block's third byte on
  // (the first two travel raw). A long stretch adds every context, where
  // a whole reset costs next to nothing beside coding the stretch.
  void AddStretch(const uint8_t* p, int begin, int end) {
    constexpr int kLongStretch = 1 << 16;
    if (end - begin > kLongStretch) {
      contexts.AddAll();
      return;
    }
    const int first = begin < 2 ? 2 : begin;
    if (first >= end) return;
    // Byte flags first: a store per byte, none waiting on the one before,
    // where setting bits would read back the word each time.
    uint8_t seen[kContextCount] = {};
    for (int a = first; a < end; ++a) seen[p[a - 1]] = 1;
    contexts.AddFlags(seen);
  }

  ContextSet contexts;
};

struct EncoderTables {
  EncoderMatchTable match[kContextCount];
  LiteralRanking ranking[kContextCount];
  MovedRankings moved;
};

// The decoder's form: a flag byte per context, 1 where its ranking may have
// moved since it was last set to InitialLiteralOrder. When a chunk ends,
// damaged or not, the decoder flags every context it inserted into
// (rolz_detail::InsertionCounts): each literal inserts into its context,
// so a reused work area resets only the rankings its last call may have
// moved.
struct MovedFlags {
  void SetAll() {
    for (uint8_t& f : flag) f = 1;
  }
  uint8_t flag[kContextCount];
};

struct DecoderTables {
  DecoderMatchTable match[kContextCount];
  // Positions inserted into each context since the block began. The newest
  // slot is the count modulo kRingSize, and a count below kRingSize says
  // which slots the block has filled: the others read as their reset value
  // 0 without being stored, so a block start clears these counts and never
  // the rings.
  uint32_t inserted[kContextCount];
  uint8_t byte_at_rank[kContextCount][256];
  MovedFlags moved;
};

// The two most recent byte pairs seen right after each byte value, stored as
// x * 256 + y for the bytes x, y. Lives for one chunk.
struct PairCache {
  struct Entry {
    uint16_t first;   // most recent pair
    uint16_t second;  // the pair before it
  };
  Entry entry[256];

  void Reset() {
    for (Entry& e : entry) e = Entry{0, 0};
  }
};

// The permutation every ranking starts from (space, e, t, a, ...).
extern const uint8_t InitialLiteralOrder[256];

// New rank of a byte just coded as a literal at rank r: 19r/20 below 128,
// 11r/20 from 128 on.
inline constexpr std::array<uint8_t, 256> RankUpdate = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned r = 0; r < 256; ++r) {
    table[r] = static_cast<uint8_t>(r < 128 ? 19 * r / 20 : 11 * r / 20);
  }
  return table;
}();

// Four-byte hash of the position at `p`: its low kHashBits bits pick the
// hash bucket, the next 8 bits are the check byte kept beside the position.
inline uint32_t RolzHash(const uint8_t* p) {
  const uint32_t b0 = p[0], b1 = p[1], b2 = p[2], b3 = p[3];
  return (b0 | b1 << 8 | b2 << 16 | b3 << 24) + 137 * b2 + 13337 * b3;
}
inline uint32_t HashBucket(uint32_t hash) { return hash & (kHashBuckets - 1); }
inline uint32_t CheckByte(uint32_t hash) { return (hash >> kHashBits) & 0xFF; }

// Every ranking to InitialLiteralOrder; once per stream. The tables'
// moved rankings become all of them: this form leaves the moves that
// follow untracked.
void InitLiteralRanking(EncoderTables& tables);
// The same for the kContextCount rankings at `rankings`.
void InitLiteralRanking(LiteralRanking* rankings);
void InitLiteralRanking(DecoderTables& tables);

// The same result as InitLiteralRanking for a stream whose every literal
// context goes into `tables.moved` before it is coded: only the moved
// rankings are reset, and the set is emptied. Work areas fresh from the
// allocator need their set filled first (ContextSet::AddAll).
void ResetMovedRankings(EncoderTables& tables);
// The decoder's form: resets the rankings flagged as moved and clears
// their flags. Fresh work areas need every flag set first
// (MovedFlags::SetAll).
void ResetMovedRankings(DecoderTables& tables);

// Every match table to its empty state. The encoder's ring slots keep what
// they hold: the search reaches a slot only through a bucket head or a chain
// link, and those name only slots filled since the reset. Only the last
// slot is cleared, which an empty head (kNoSlot) names to the prefetching.
// The decoder's form clears the insertion counts alone.
void ResetMatchTables(EncoderTables& tables);
void ResetMatchTables(DecoderTables& tables);

// The empty state of one encoder match table, as ResetMatchTables gives it,
// but for the heads, which the caller clears.
inline void ResetRing(EncoderMatchTable& table) {
  table.newest = 0;
  table.ring[kRingSize - 1].Set(0, kNoSlot, 0);
}

// Inserts position `position` (whose hash is `hash`) into `table` and returns
// the ring slot where the match search starts, or kNoSlot when the bucket was
// empty or its newest entry is the slot just overwritten. `first` receives
// the slot that headed the bucket, as read before the insertion: where the
// search has a start, the insertion left that slot as it was.
inline uint16_t InsertPosition(EncoderMatchTable& table, uint32_t position,
                               uint32_t hash, EncoderRingSlot& first) {
  const uint32_t bucket = HashBucket(hash);
  const uint16_t old = table.heads[bucket];
  // An empty head names slot kRingMask, whose check byte is then kept for
  // nothing: the chain ends there.
  first = table.ring[old & kRingMask];
  const uint32_t old_check = first.entry() >> 24;
  const uint32_t newest = (table.newest + 1u) & kRingMask;
  table.newest = static_cast<uint16_t>(newest);
  table.ring[newest].Set(position | CheckByte(hash) << 24, old, old_check);
  table.heads[bucket] = static_cast<uint16_t>(newest);
  return old == newest ? kNoSlot : old;
}

inline uint16_t InsertPosition(EncoderMatchTable& table, uint32_t position,
                               uint32_t hash) {
  EncoderRingSlot first;
  return InsertPosition(table, position, hash, first);
}

// Returns the rank of byte `x` in `ranking` and moves it forward.
inline unsigned RankLiteral(LiteralRanking& ranking, uint8_t x) {
  const unsigned r = ranking.rank_of_byte[x];
  const unsigned n = RankUpdate[r];
  const uint8_t y = ranking.byte_at_rank[n];
  ranking.byte_at_rank[r] = y;
  ranking.byte_at_rank[n] = x;
  ranking.rank_of_byte[x] = static_cast<uint8_t>(n);
  ranking.rank_of_byte[y] = static_cast<uint8_t>(r);
  return r;
}

// Returns the byte at rank `r` of context `c`'s ranking among the 256
// `rankings` and moves it forward. The rank is added to their base before
// the context's row is: the decoder has the rank well before the byte
// that names the context, the one the literal before gave, so the load
// that yields the next context waits on that byte through one shift
// alone. The byte comes back as the loaded word, which the decoder takes
// as the next context without a further extension.
NORIX_ALWAYS_INLINE unsigned UnrankLiteral(uint8_t (*rankings)[256], size_t c, unsigned r) {
  uint8_t* const base = reinterpret_cast<uint8_t*>(rankings);
  // Opaque, or the compiler folds the row in first.
  const uint8_t* const at_rank = Opaque(base + r);
  const size_t row = c * 256;
  const unsigned x = OpaqueValue(at_rank[row]);
  uint8_t* const ranking = base + row;
  const unsigned n = RankUpdate[r];
  ranking[r] = ranking[n];
  ranking[n] = static_cast<uint8_t>(x);
  return x;
}

// Pair-cache updates. After a literal: unconditionally push the pair.
inline void PairAfterLiteral(PairCache::Entry& e, uint16_t pair) {
  e.second = e.first;
  e.first = pair;
}
// After a match: push the pair only if it is not already the newest.
inline void PairAfterMatch(PairCache::Entry& e, uint16_t pair) {
  if (e.first != pair) {
    e.second = e.first;
    e.first = pair;
  }
}
// After a hit on `second`: the two pairs change places.
inline void PairAfterSecondHit(PairCache::Entry& e) {
  const uint16_t pair = e.second;
  e.second = e.first;
  e.first = pair;
}

}  // namespace tavik::norix

#endif  // NORIX_ROLZ_TABLES_H
