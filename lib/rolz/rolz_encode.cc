// The ROLZ encoder. Levels 1 to 4 are each their own instance of one step
// loop with the level's search depth and look-ahead counts as constants,
// chosen once per call, so the loop itself makes no level test. Level 0,
// whose search visits two candidates, has a loop of its own, laid out for
// the fewest instructions per step. Every level's loop takes the same step
// (Step) and, within a long run of literals, the same loop that hashes
// each position once (RunOfLiterals).
#include "rolz_encode.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "byte_access.h"

namespace tavik::norix {
namespace {

struct LevelParams {
  int depth;       // candidates the match search visits
  int lookahead1;  // candidates tested at the next position
  int lookahead2;  // candidates tested two positions on
};
constexpr LevelParams kLevels[kMaxLevel + 1] = {
    {2, 1, 0}, {4, 1, 0}, {6, 2, 0}, {8, 3, 1}, {16, 4, 2}};

// Matches this long are taken without a look-ahead.
constexpr int kLongMatch = 128;

// Length of the common prefix of `q` and `a`, at most kMaxMatch, found
// eight bytes at a time: the first differing byte is the lowest set byte of
// the words' difference. Reads up to 263 bytes from each, which the block's
// search tail allows.
inline int MatchLength(const uint8_t* q, const uint8_t* a) {
  for (int length = 0; length < kMaxMatch; length += 8) {
    const uint64_t diff = Load64(q + length) ^ Load64(a + length);
    if (diff != 0) {
      const int same = std::endian::native == std::endian::little
                           ? std::countr_zero(diff) >> 3
                           : std::countl_zero(diff) >> 3;
      return std::min(length + same, kMaxMatch);
    }
  }
  return kMaxMatch;
}

// Moves `slot` and its ring `entry` on to the next ring slot of its bucket's
// chain; false at the chain's end. A link to a position not below the
// current one is stale, that slot having been refilled since, and ends the
// chain too.
inline bool NextCandidate(const EncoderMatchTable& table, uint32_t& slot,
                          uint32_t& entry) {
  const uint16_t next = table.ring[slot].chain();
  if (next == kNoSlot) return false;
  const uint32_t next_entry = table.ring[next].entry();
  if ((next_entry & kPositionMask) >= (entry & kPositionMask)) return false;
  slot = next;
  entry = next_entry;
  return true;
}

// Measures the candidate in ring slot `slot`, whose entry is `entry`,
// against the best `length` so far and makes it the best if it is longer
// (an equal length never replaces the newer candidate). The check byte
// and the byte at the best length reject most candidates before their
// bytes are compared. True when it reaches kMaxMatch: the search then
// stops.
inline bool Measure(const uint8_t* p, uint32_t a, uint32_t slot,
                    uint32_t entry, uint32_t check, int& length,
                    uint32_t& best) {
  const uint32_t q = entry & kPositionMask;
  if ((entry >> 24) != check || p[q + length] != p[a + length] ||
      Load32(p + q) != Load32(p + a)) {
    return false;
  }
  const int found = MatchLength(p + q, p + a);
  if (found <= length) return false;
  best = slot;
  length = found;
  return found == kMaxMatch;
}

// Walks at most Depth ring slots from `slot`, newest first, and returns the
// longest match (3 when none reaches the minimum) with its ring slot in
// `best`.
template <int Depth>
inline int FindMatch(const EncoderMatchTable& table, const uint8_t* p,
                     uint32_t a, uint32_t slot, uint32_t check, uint32_t& best) {
  int length = kMinMatch - 1;
  uint32_t entry = table.ring[slot].entry();
  for (int left = Depth;;) {
    if (Measure(p, a, slot, entry, check, length, best)) return kMaxMatch;
    // Depth first: the last candidate's link is then never loaded.
    if (--left == 0) return length;
    if (!NextCandidate(table, slot, entry)) return length;
  }
}

// The same search at depth 2 from `start`, which may be kNoSlot, whose
// slot `first` holds (InsertPosition hands it out): level 0's. The walk's
// branches (no start, chain end, stale link) follow the data and, where
// matches are rare, no pattern, while "neither candidate may carry the
// check byte" is the most common answer. So the search first compares the
// two check bytes that the first slot holds, its own and its link's,
// without a branch per test, and stops when neither agrees; the second
// slot is then never loaded. Only where one agrees does it look as the
// walk would (a start, the chain's end, the link's staleness, the bytes).
inline int FindMatchOfTwo(const EncoderMatchTable& table, const uint8_t* p,
                          uint32_t a, uint32_t start, EncoderRingSlot first,
                          uint32_t check, uint32_t& best) {
  const uint32_t entry = first.entry();
  int length = kMinMatch - 1;
  if (((entry >> 24) != check) & (first.chain_check() != check)) {
    return length;
  }
  if (start == kNoSlot) return length;
  if (Measure(p, a, start, entry, check, length, best)) return kMaxMatch;
  const uint16_t link = first.chain();
  if (link != kNoSlot && first.chain_check() == check) {
    const uint32_t next = table.ring[link].entry();
    if ((next & kPositionMask) < (entry & kPositionMask)) {
      Measure(p, a, link, next, check, length, best);
    }
  }
  return length;
}

// Where the search stops: kTailLength bytes before the block's end.
constexpr uint32_t SearchEnd(uint32_t block_length) {
  return block_length > kTailLength ? block_length - kTailLength : 0;
}

// Prefetching. A step's table reads depend on each other (bucket head, then
// ring slot, then candidate bytes and the chain link's slot), and each is
// likely a cache miss, since the tables and the block span some 28 MiB. On
// data without matches the steps advance a byte at a time and would wait
// for memory at every one of them. So at levels 1 to 4 each step within a
// run of literals starts the loads of steps further on, one stage of the
// chain each: the bucket head for a + 24, the ring slot for a + 12 (whose
// head came in twelve steps ago) and for a + 4 the candidate bytes and the
// next ring slot. After a pair or a match the guesses would mostly be
// wasted, so the pipeline waits for the next literal. Level 0 has stages
// of its own (PrefetchLaterSteps), and a long run of literals at any level
// a loop of its own (RunOfLiterals).
constexpr int kHeadAhead = 24;
constexpr int kSlotAhead = 12;
constexpr int kCandidateAhead = 4;
static_assert(kHeadAhead + 4 < kTailLength);  // hashes stay inside the block

// A position with its hash and its context's table, worked out afresh
// wherever a stage, a step or the look-ahead needs them: a few
// multiplications cost less than keeping them in a ring of entries tagged
// with their positions, whose tag test mispredicts wherever matches and
// literals mix.
struct AheadEntry {
  uint32_t position;
  uint32_t hash;
  EncoderMatchTable* table;
};

// The match table of the context of the position at q.
NORIX_ALWAYS_INLINE EncoderMatchTable& TableAt(EncoderTables& tables,
                                               const uint8_t* q) {
  return tables.match[q[-1]];
}

NORIX_ALWAYS_INLINE AheadEntry EntryAt(EncoderTables& tables, const uint8_t* p,
                                       const uint8_t* x) {
  return {static_cast<uint32_t>(x - p), RolzHash(x), Opaque(&TableAt(tables, x))};
}

// True when one of the first Count candidates of the position `at` (one or
// two bytes after the step's) agrees with the input in the four bytes that
// end two (or three) bytes past a match of `length` at the step's position:
// a match starting there may then be the better choice.
template <int Count>
inline bool LookAheadHit(const AheadEntry& at, const uint8_t* p, int length) {
  const EncoderMatchTable& table = *at.table;
  const uint32_t b = at.position;
  uint32_t slot = table.heads[HashBucket(at.hash)];
  if (slot == kNoSlot) return false;
  const uint32_t wanted = Load32(p + b + length - 3);
  uint32_t entry = table.ring[slot].entry();
  for (int left = Count;;) {
    const uint32_t q = entry & kPositionMask;
    if (Load32(p + q + length - 3) == wanted) return true;
    if (--left == 0) return false;
    if (!NextCandidate(table, slot, entry)) return false;
  }
}

// True when the level's look-ahead finds no candidate at q + 1 (nor, at
// the levels that look two on, at q + 2) that could beat a match of
// `length` at q: the match then stands.
template <int Level>
inline bool NothingBetterAhead(EncoderTables& tables, const uint8_t* p,
                               const uint8_t* q, int length) {
  constexpr LevelParams kParams = kLevels[Level];
  if (LookAheadHit<kParams.lookahead1>(EntryAt(tables, p, q + 1), p, length)) {
    return false;
  }
  if constexpr (kParams.lookahead2 != 0) {
    return !LookAheadHit<kParams.lookahead2>(EntryAt(tables, p, q + 2), p,
                                             length);
  }
  return true;
}

// The ring slot heading the bucket of the entry's position, for prefetching
// only: an empty bucket's kNoSlot names slot 4095 instead.
NORIX_ALWAYS_INLINE const EncoderRingSlot& FirstCandidate(const AheadEntry& e) {
  return e.table->ring[e.table->heads[HashBucket(e.hash)] & kRingMask];
}

// The searches of levels 1 to 4 go past two candidates, and within a run
// of literals a step also asks for the third candidate's ring slot of the
// position two on: its second slot was asked for two steps ago, and the
// third would otherwise be a cache miss that a walk past two candidates
// waits on.
constexpr int kThirdSlotAhead = 2;
static_assert(kThirdSlotAhead < kCandidateAhead);

// The stages of levels 1 to 4 after the bucket head's, each given its
// position's entry: the first ring slot for a + 12, the candidate bytes
// and the next ring slot for a + 4, the third slot for a + 2.
NORIX_ALWAYS_INLINE void PrefetchLaterStages(const uint8_t* p,
                                             const AheadEntry& slot_stage,
                                             const AheadEntry& candidate_stage,
                                             const AheadEntry& third_stage) {
  Prefetch(&FirstCandidate(slot_stage));

  const EncoderRingSlot& first = FirstCandidate(candidate_stage);
  Prefetch(p + first.position());
  Prefetch(&candidate_stage.table->ring[first.chain() & kRingMask]);

  const EncoderMatchTable& table = *third_stage.table;
  const EncoderRingSlot& second =
      table.ring[FirstCandidate(third_stage).chain() & kRingMask];
  Prefetch(&table.ring[second.chain() & kRingMask]);
}

// Outside runs of literals, only the next position's first candidate slot
// is asked for: the look-ahead reads it when this step finds a match, and
// the next step when this one is a literal.
NORIX_ALWAYS_INLINE void PrefetchNextSlot(EncoderTables& tables,
                                          const uint8_t* p, const uint8_t* q) {
  Prefetch(&FirstCandidate(EntryAt(tables, p, q + 1)));
}

// The bucket head of position x: the first stage.
NORIX_ALWAYS_INLINE void PrefetchHead(EncoderTables& tables, const uint8_t* x) {
  Prefetch(&TableAt(tables, x).heads[HashBucket(RolzHash(x))]);
}
static_assert(kMaxMatch + 4 < kTailLength);  // so does the hash after a match

// The literal for q[0], ranked in its context q[-1] (or left as the byte
// itself, unranked).
template <bool Ranked>
NORIX_ALWAYS_INLINE void WriteLiteral(EncoderTables& tables, const uint8_t* q,
                                      PairCache& cache, SlotCounts& counts,
                                      uint16_t*& out) {
  const uint8_t context = q[-1], x = q[0];
  const unsigned rank =
      Ranked ? RankLiteral(*Opaque(&tables.ranking[context]), x) : x;
  *out++ = static_cast<uint16_t>(rank);
  ++counts.symbol[rank];
  PairAfterLiteral(cache.entry[q[-2]], static_cast<uint16_t>(context << 8 | x));
}

// A step that takes no match, with q[1] inside the block: a pair symbol
// when q[0] and q[1] are one of the pairs cached for the context,
// otherwise a literal. Returns the bytes it covers. Both pairs are tested
// with one branch, which a literal, the common case, passes.
template <bool Ranked>
NORIX_ALWAYS_INLINE uint32_t WritePairOrLiteral(EncoderTables& tables,
                                                const uint8_t* q,
                                                PairCache& cache,
                                                SlotCounts& counts,
                                                uint16_t*& out) {
  const uint16_t pair = static_cast<uint16_t>(q[0] << 8 | q[1]);
  PairCache::Entry& entry = cache.entry[q[-1]];
  if ((pair == entry.first) | (pair == entry.second)) [[unlikely]] {
    const bool first = pair == entry.first;
    const uint16_t symbol = first ? kPairFirstSymbol : kPairSecondSymbol;
    *out++ = symbol;
    ++counts.symbol[symbol];
    if (!first) PairAfterSecondHit(entry);
    return 2;
  }
  WriteLiteral<Ranked>(tables, q, cache, counts, out);
  return 1;
}

// The positions from the search's end to the block's end, which take no
// match; returns the slots the chunk has written and sets `position`.
template <bool Ranked>
int EncodeTail(const uint8_t* p, uint16_t* const out, uint16_t* next,
               uint16_t* const limit, uint32_t block_length, uint32_t a,
               PairCache& cache, SlotCounts& counts, EncoderTables& tables,
               int& position) {
  while (a < block_length && next < limit) {
    if (a + 1 < block_length) {
      a += WritePairOrLiteral<Ranked>(tables, p + a, cache, counts, next);
    } else {
      WriteLiteral<Ranked>(tables, p + a, cache, counts, next);
      a += 1;
    }
  }
  position = static_cast<int>(a);
  return static_cast<int>(next - out);
}

// Level 0's stages: the bucket head for the step 24 positions on, the ring
// slot it names for the step 12 on, each stage working out its position's
// hash afresh: kept from the first stage for the second, a hash could be
// another position's after a match or a pair, and its bucket one that the
// block's reset has not cleared. The ring slot tells the step whether the
// chain's next slot is worth a look (FindMatchOfTwo), so nothing further
// down is loaded ahead.
NORIX_ALWAYS_INLINE void PrefetchLaterSteps(EncoderTables& tables,
                                            const uint8_t* p, const uint8_t* q) {
  PrefetchHead(tables, q + kHeadAhead);
  Prefetch(&FirstCandidate(EntryAt(tables, p, q + kSlotAhead)));
}

// The level's search from `start` (kNoSlot when the bucket held no
// candidate), whose slot `first` holds; returns the match's length (3
// when none reaches the minimum) and its ring slot in `best`.
template <int Level>
NORIX_ALWAYS_INLINE int Search(const EncoderMatchTable& table, const uint8_t* p,
                               uint32_t a, uint32_t start,
                               EncoderRingSlot first, uint32_t check,
                               uint32_t& best) {
  if constexpr (Level == 0) {
    return FindMatchOfTwo(table, p, a, start, first, check, best);
  } else {
    if (start == kNoSlot) return kMinMatch - 1;
    return FindMatch<kLevels[Level].depth>(table, p, a, start, check, best);
  }
}

// Writes the match of `length` that the search found at q in ring slot
// `best` of `table`, unless the look-ahead finds a candidate after q that
// could beat it. True when the match was taken. The step the match leads
// to would start with three cache misses in a row (its bucket head, ring
// slot and candidate bytes), so its bucket head is asked for first, and
// the look-ahead's work overlaps that miss; `hash_after` receives that
// position's hash, for the step.
template <int Level>
NORIX_ALWAYS_INLINE bool TakeMatch(EncoderTables& tables, const uint8_t* p,
                                   const uint8_t* q,
                                   const EncoderMatchTable& table, int length,
                                   uint32_t best, PairCache& cache,
                                   SlotCounts& counts, uint16_t*& next,
                                   uint32_t& hash_after) {
  const AheadEntry after = EntryAt(tables, p, q + length);
  Prefetch(&after.table->heads[HashBucket(after.hash)]);
  hash_after = after.hash;
  if (length < kLongMatch && !NothingBetterAhead<Level>(tables, p, q, length)) {
    return false;
  }
  const unsigned index = (table.newest - best) & kRingMask;
  *next++ = static_cast<uint16_t>(length + kMatchSymbolBias);
  *next++ = static_cast<uint16_t>(index);
  ++counts.symbol[length + kMatchSymbolBias];
  ++counts.index[index];
  q += length;
  PairAfterMatch(cache.entry[q[-3]], static_cast<uint16_t>(q[-2] << 8 | q[-1]));
  return true;
}

// One step at q, whose hash is `hash`, of the level's search; moves q
// past the bytes it covers and returns true when it took a match, with
// `hash` then the hash of the position after it.
template <int Level, bool Ranked>
NORIX_ALWAYS_INLINE bool Step(EncoderTables& tables, const uint8_t* p,
                              const uint8_t*& q, uint32_t& hash,
                              PairCache& cache, SlotCounts& counts,
                              uint16_t*& next) {
  const uint32_t here = static_cast<uint32_t>(q - p);
  EncoderMatchTable& table = *Opaque(&TableAt(tables, q));
  EncoderRingSlot first;
  const uint32_t start = InsertPosition(table, here, hash, first);
  uint32_t best = 0;
  const int length =
      Search<Level>(table, p, here, start, first, CheckByte(hash), best);
  if (length >= kMinMatch) [[unlikely]] {
    if (TakeMatch<Level>(tables, p, q, table, length, best, cache, counts,
                         next, hash)) {
      q += length;
      return true;
    }
  }
  q += WritePairOrLiteral<Ranked>(tables, q, cache, counts, next);
  return false;
}

// Within a long run of literals the steps take a loop of their own, where
// each position is hashed once, not at each of the steps that need it
// (its own and the prefetch stages'): a ring holds the hashes of the
// step's position and the 24 after it. A match ends the run, since it
// would skip positions the ring needs; a pair stays in it. The loop works
// on copies of the position and the output, which the compiler keeps in
// registers.
template <int Level, bool Ranked>
NORIX_ALWAYS_INLINE void RunOfLiterals(EncoderTables& tables,
                                       const uint8_t* const p,
                                       const uint8_t*& q_io,
                                       const uint8_t* const stop,
                                       PairCache& cache, SlotCounts& counts,
                                       uint16_t*& next_io) {
  constexpr uintptr_t kHashes = 32;
  static_assert(kHashes > kHeadAhead);
  uint32_t hashes[kHashes];
  const auto slot_of = [](const uint8_t* x) {
    return reinterpret_cast<uintptr_t>(x) % kHashes;
  };
  const auto put = [&](const uint8_t* x) {
    const uint32_t hash = RolzHash(x);
    hashes[slot_of(x)] = hash;
    Prefetch(&TableAt(tables, x).heads[HashBucket(hash)]);
  };
  const auto entry_at = [&](const uint8_t* x) {
    return AheadEntry{static_cast<uint32_t>(x - p), hashes[slot_of(x)],
                      Opaque(&TableAt(tables, x))};
  };
  const uint8_t* q = q_io;
  for (int k = 0; k < kHeadAhead; ++k) put(q + k);
  uint16_t* next = next_io;
  while (q < stop) {
    put(q + kHeadAhead);
    if constexpr (Level == 0) {
      Prefetch(&FirstCandidate(entry_at(q + kSlotAhead)));
    } else {
      PrefetchLaterStages(p, entry_at(q + kSlotAhead),
                          entry_at(q + kCandidateAhead),
                          entry_at(q + kThirdSlotAhead));
    }
    const uint8_t* const step = q;
    uint32_t hash = hashes[slot_of(q)];
    if (Step<Level, Ranked>(tables, p, q, hash, cache, counts, next)) break;
    if (q - step == 2) put(step + kHeadAhead + 1);  // a pair
  }
  next_io = next;
  q_io = q;
}

// Bytes without a match after which the run's own loop takes over: its
// start hashes 24 positions, which a shorter run would not pay back.
constexpr int kLiteralRun = 32;

// Level 0's step loop. Its search visits two candidates and its
// look-ahead one, so the loop is laid out for steps that find nothing,
// the common case on binaries and noise and still frequent on text: each
// step screens both candidates from one ring slot without a branch per
// test (FindMatchOfTwo) and, at every step, starts the loads of later
// steps from the block's bytes alone (PrefetchLaterSteps): a few
// multiplications cost less than keeping hashes and tables in a ring of
// tagged entries, and nothing is torn down by a match or a pair. A long
// run of literals, where nothing is torn down for a while, takes a loop
// that hashes each position once (RunOfLiterals). The steps work with a
// pointer to their byte rather than the block and an index; a context's
// table is reached through one address (Opaque).
template <bool Ranked>
int EncodeLevelZeroSteps(EncoderTables& tables, const uint8_t* p,
                         uint16_t* const out, uint32_t block_length,
                         uint32_t a, int n, SlotCounts& counts,
                         int& position) {
  static_assert(kLevels[0].depth == 2 && kLevels[0].lookahead1 == 1 &&
                kLevels[0].lookahead2 == 0);
  PairCache cache;
  cache.Reset();
  uint16_t* next = out + n;
  uint16_t* const limit = out + kSlotLimit;
  const uint8_t* q = p + a;
  const uint8_t* const search_end = p + SearchEnd(block_length);
  // Where the steps take RunOfLiterals: kLiteralRun bytes after the last
  // match (or the run before).
  const uint8_t* run_from = q + kLiteralRun;
  // A step writes no more slots than the bytes it covers, so the steps
  // run to the search's end or for as many bytes as there is room for
  // slots, without a test of the slot limit each, and then look again.
  for (;;) {
    const std::ptrdiff_t room = std::min(search_end - q, limit - next);
    if (room <= 0) break;
    // A step's hash is worked out after the step before, or by the match
    // that led to it.
    uint32_t hash = RolzHash(q);
    for (const uint8_t* const stop = q + room; q < stop;) {
      PrefetchLaterSteps(tables, p, q);
      if (Step<0, Ranked>(tables, p, q, hash, cache, counts, next)) {
        run_from = q + kLiteralRun;
        continue;
      }
      if (q >= run_from) [[unlikely]] {
        RunOfLiterals<0, Ranked>(tables, p, q, stop, cache, counts, next);
        run_from = q + kLiteralRun;
      }
      hash = RolzHash(q);
    }
  }
  return EncodeTail<Ranked>(p, out, next, limit, block_length,
                            static_cast<uint32_t>(q - p), cache, counts,
                            tables, position);
}

template <int Level, bool Ranked>
int EncodeSteps(EncoderTables& tables, const uint8_t* p, uint16_t* const out,
                uint32_t block_length, uint32_t a, int n, SlotCounts& counts,
                int& position) {
  PairCache cache;
  cache.Reset();
  uint16_t* next = out + n;
  uint16_t* const limit = out + kSlotLimit;
  const uint8_t* q = p + a;
  // Searching stops kTailLength bytes before the end, so no read of the
  // search, the look-ahead or the prefetching (at most a + 263) leaves the
  // block. The positions before that take the first loop, the rest the
  // second; neither tests for the other's case.
  const uint8_t* const search_end = p + SearchEnd(block_length);
  const uint8_t* run_from = q + kLiteralRun;
  bool after_literal = false;
  while (q < search_end && next < limit) {
    if (after_literal) {
      PrefetchHead(tables, q + kHeadAhead);
      PrefetchLaterStages(p, EntryAt(tables, p, q + kSlotAhead),
                          EntryAt(tables, p, q + kCandidateAhead),
                          EntryAt(tables, p, q + kThirdSlotAhead));
    } else {
      PrefetchNextSlot(tables, p, q);
    }
    const uint8_t* const before = q;
    uint32_t hash = RolzHash(q);
    if (Step<Level, Ranked>(tables, p, q, hash, cache, counts, next)) {
      after_literal = false;
      run_from = q + kLiteralRun;
    } else if (q >= run_from) [[unlikely]] {
      const uint8_t* const stop = std::min(search_end, q + (limit - next));
      RunOfLiterals<Level, Ranked>(tables, p, q, stop, cache, counts, next);
      after_literal = false;
      run_from = q + kLiteralRun;
    } else {
      after_literal = q - before == 1;
    }
  }
  return EncodeTail<Ranked>(p, out, next, limit, block_length,
                            static_cast<uint32_t>(q - p), cache, counts,
                            tables, position);
}

// The two raw slots at the start of a block, then the level's step loop.
template <bool Ranked>
int EncodeChunk(EncoderTables& tables, const uint8_t* p, uint16_t* out,
                int block_length, int& position, int level, SlotCounts& counts) {
  counts = SlotCounts{};
  int n = 0;
  // The first two bytes of a block have no context of their own and go out
  // raw; they are neither inserted nor ranked nor cached.
  if (position == 0) {
    if (block_length == 0) return 0;
    out[n++] = p[0];
    ++counts.symbol[p[0]];
    position = 1;
  }
  if (position == 1) {
    if (block_length <= 1) return n;
    out[n++] = p[1];
    ++counts.symbol[p[1]];
    position = 2;
  }
  // Each step loop keeps the chunk's pair cache on its own stack.
  using StepLoop = int (*)(EncoderTables&, const uint8_t*, uint16_t*, uint32_t,
                           uint32_t, int, SlotCounts&, int&);
  static constexpr StepLoop kStepLoops[kMaxLevel + 1] = {
      EncodeLevelZeroSteps<Ranked>, EncodeSteps<1, Ranked>,
      EncodeSteps<2, Ranked>, EncodeSteps<3, Ranked>, EncodeSteps<4, Ranked>};
  const int chosen = level >= 1 && level <= kMaxLevel ? level : 0;
  n = kStepLoops[chosen](tables, p, out, block_length, position, n, counts,
                         position);
  return n;
}

}  // namespace

void ResetMatchTablesForBlock(EncoderTables& tables, const uint8_t* p,
                              int block_length) {
  const uint32_t search_end = SearchEnd(static_cast<uint32_t>(block_length));
  if (search_end <= 2) return;
  if (search_end >= kWholeHeadResetPositions) {
    ResetMatchTables(tables);
    return;
  }
  // The step at a reads the heads of a and a + 1 to a + kSlotAhead, the
  // look-ahead's and the prefetching's, for a below search_end. Their
  // hashes stay inside the block, as the steps' own do.
  bool used[kContextCount] = {};
  for (uint32_t a = 2; a < search_end + kSlotAhead; ++a) {
    const uint8_t c = p[a - 1];
    used[c] = true;
    tables.match[c].heads[HashBucket(RolzHash(p + a))] = kNoSlot;
  }
  for (int c = 0; c < kContextCount; ++c) {
    if (used[c]) ResetRing(tables.match[c]);
  }
}

int RolzEncode(EncoderTables& tables, const uint8_t* p, uint16_t* out,
               int block_length, int& position, int level, SlotCounts& counts) {
  return EncodeChunk<true>(tables, p, out, block_length, position, level,
                           counts);
}

int RolzEncode(EncoderTables& tables, const uint8_t* p, uint16_t* out,
               int block_length, int& position, int level) {
  SlotCounts unused;
  return RolzEncode(tables, p, out, block_length, position, level, unused);
}

int RolzParse(EncoderTables& tables, const uint8_t* p, uint16_t* out,
              int block_length, int& position, int level, SlotCounts& counts) {
  return EncodeChunk<false>(tables, p, out, block_length, position, level,
                            counts);
}

}  // namespace tavik::norix
