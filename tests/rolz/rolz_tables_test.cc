// The ROLZ model's constant tables, hash, ranking, ring and pair cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "rolz_decode.h"
#include "rolz_tables.h"

namespace tavik::norix {
namespace {

TEST(RolzTables, RankUpdateFollowsItsRuleAndTellingValues) {
  for (unsigned r = 0; r < 256; ++r) {
    const unsigned expected = r < 128 ? 19 * r / 20 : 11 * r / 20;
    EXPECT_EQ(RankUpdate[r], expected) << "rank " << r;
  }
  const std::pair<int, int> telling[] = {{0, 0},     {1, 0},     {2, 1},
                                         {20, 19},   {21, 19},   {41, 38},
                                         {127, 120}, {128, 70},  {129, 70},
                                         {200, 110}, {255, 140}};
  for (auto [r, n] : telling) EXPECT_EQ(RankUpdate[r], n) << "rank " << r;
}

TEST(RolzTables, InitialLiteralOrderIsAPermutationStartingWithText) {
  uint8_t sorted[256];
  std::copy(InitialLiteralOrder, InitialLiteralOrder + 256, sorted);
  std::sort(sorted, sorted + 256);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(sorted[i], i);
  EXPECT_EQ(InitialLiteralOrder[0], 0x20);
  EXPECT_EQ(InitialLiteralOrder[1], 0x65);
  EXPECT_EQ(InitialLiteralOrder[205], 0x00);
  EXPECT_EQ(InitialLiteralOrder[255], 0xFF);
}

TEST(RolzTables, HashBucketAndCheckByte) {
  struct Case {
    uint8_t bytes[4];
    uint32_t hash, bucket, check;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, 0, 0, 0},
      {{1, 0, 0, 0}, 1, 1, 0},
      {{0, 0, 1, 0}, 65536 + 137, 137, 8},
      {{0, 0, 0, 1}, 16777216 + 13337, 13337 - 8192, 1},
      // The sum wraps past 2^32 before bucket and check byte are taken.
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu + 137u * 255 + 13337u * 255,
       (0xFFFFFFFFu + 137u * 255 + 13337u * 255) & 0x1FFF,
       ((0xFFFFFFFFu + 137u * 255 + 13337u * 255) >> 13) & 0xFF},
  };
  for (const Case& c : cases) {
    const uint32_t h = RolzHash(c.bytes);
    EXPECT_EQ(h, c.hash);
    EXPECT_EQ(HashBucket(h), c.bucket);
    EXPECT_EQ(CheckByte(h), c.check);
  }
}

class RolzState : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLiteralRanking(*enc);
    ResetMatchTables(*enc);
    InitLiteralRanking(*dec);
    ResetMatchTables(*dec);
  }
  std::unique_ptr<EncoderTables> enc = std::make_unique<EncoderTables>();
  std::unique_ptr<DecoderTables> dec = std::make_unique<DecoderTables>();
};

TEST_F(RolzState, RankingMovesLiteralsForwardAndStaysPerContext) {
  LiteralRanking& r = enc->ranking[uint8_t{'x'}];
  EXPECT_EQ(RankLiteral(r, 0x65), 1u);  // e starts at rank 1 ...
  EXPECT_EQ(RankLiteral(r, 0x65), 0u);  // ... and moved to the front
  EXPECT_EQ(RankLiteral(r, 0x20), 1u);  // the space it displaced
  EXPECT_EQ(RankLiteral(enc->ranking[uint8_t{'y'}], 0x65), 1u);

  // Rank 0 changes nothing; rank 255 swaps with the holder of rank 140.
  LiteralRanking& s = enc->ranking[uint8_t{'s'}];
  const uint8_t front = s.byte_at_rank[0];
  EXPECT_EQ(RankLiteral(s, front), 0u);
  EXPECT_EQ(s.byte_at_rank[0], front);
  const uint8_t at140 = s.byte_at_rank[140];
  EXPECT_EQ(RankLiteral(s, 0xFF), 255u);
  EXPECT_EQ(s.byte_at_rank[140], 0xFF);
  EXPECT_EQ(s.byte_at_rank[255], at140);
  for (int rank = 0; rank < 256; ++rank) {
    ASSERT_EQ(s.rank_of_byte[s.byte_at_rank[rank]], rank);
  }

  // The decoder form replays the same moves.
  EXPECT_EQ(UnrankLiteral(dec->byte_at_rank, 'x', 1), 0x65);
  EXPECT_EQ(UnrankLiteral(dec->byte_at_rank, 'x', 1), 0x20);
  EXPECT_EQ(UnrankLiteral(dec->byte_at_rank, 'y', 1), 0x65);
  EXPECT_EQ(dec->byte_at_rank[uint8_t{'x'}][0], 0x20);
  EXPECT_EQ(dec->byte_at_rank[uint8_t{'x'}][1], 0x65);
}

TEST_F(RolzState, RingWrapsAfter4096Insertions) {
  EncoderMatchTable& e = enc->match[7];
  DecoderMatchTable& d = dec->match[7];
  {
    rolz_detail::InsertionCounts counts(*dec);
    InsertPosition(e, 100, 0);
    EXPECT_EQ(counts.Insert(7, 100), 1u);
    EXPECT_EQ(e.newest, 1);
    EXPECT_EQ(e.ring[1].position(), 100u);
    EXPECT_EQ(d.slots[1], 100u);
    for (uint32_t a = 101; a < 100 + 4096; ++a) {
      InsertPosition(e, a, 0);
      counts.Insert(7, a);
    }
    EXPECT_EQ(e.newest, 0);  // the 4096th insertion fills slot 0
    EXPECT_EQ(d.slots[0], 100u + 4095);
  }
  EXPECT_EQ(dec->inserted[7], 4096u);  // written back when the chunk's copy ends
  rolz_detail::InsertionCounts counts(*dec);
  EXPECT_EQ(counts.Insert(7, 5000) & kRingMask, 1u);  // the 4097th overwrites slot 1
  EXPECT_EQ(d.slots[1], 5000u);
}

// The decoder's rings are never cleared: after a reset, a slot that the new
// block has not filled reads as 0, whatever an earlier block left in it.
TEST_F(RolzState, DecoderSlotsNotFilledSinceTheResetReadAsZero) {
  {
    rolz_detail::InsertionCounts counts(*dec);
    for (uint32_t a = 10; a < 5000; ++a) counts.Insert(9, a);
  }
  ResetMatchTables(*dec);
  rolz_detail::InsertionCounts counts(*dec);
  counts.Insert(9, 20);
  const uint32_t n = counts.Insert(9, 30);
  EXPECT_EQ(counts.MatchSource(9, n, 1), 20u);
  EXPECT_EQ(counts.MatchSource(9, n, 2), 0u);
  EXPECT_EQ(counts.MatchSource(9, n, 4095), 0u);
  EXPECT_NE(dec->match[9].slots[(n - 2) & kRingMask], 0u);  // stale, unread
}

TEST_F(RolzState, InsertionLinksBucketsAndKeepsTheCheckByte) {
  EncoderMatchTable& t = enc->match[0];
  const uint32_t h = 0x00ABC123;  // bucket 0x123, check byte 0x5E
  EXPECT_EQ(InsertPosition(t, 10, h), kNoSlot);  // empty bucket
  EXPECT_EQ(t.ring[1].entry(), 10u | CheckByte(h) << 24);
  EXPECT_EQ(InsertPosition(t, 20, h), 1);  // search starts at the older slot
  EXPECT_EQ(t.ring[2].chain(), 1);
  EXPECT_EQ(t.ring[2].chain_check(), CheckByte(h));  // the linked slot's
  EXPECT_EQ(t.heads[HashBucket(h)], 2);
  const uint32_t g = 0x00CDC123;  // bucket 0x123, check byte 0x6E
  EXPECT_EQ(InsertPosition(t, 30, g), 2);
  EXPECT_EQ(t.ring[3].chain_check(), CheckByte(h));
  EXPECT_EQ(t.ring[3].entry(), 30u | CheckByte(g) << 24);

  // A bucket whose newest slot is the one just overwritten gives no start.
  EncoderMatchTable& u = enc->match[1];
  InsertPosition(u, 3, h);  // slot 1, bucket 0x123
  for (uint32_t a = 4; a < 4 + 4095; ++a) InsertPosition(u, a, 0);
  EXPECT_EQ(u.newest, 0);
  EXPECT_EQ(InsertPosition(u, 9000, h), kNoSlot);  // reuses slot 1
  EXPECT_EQ(u.heads[HashBucket(h)], 1);
}

// A stretch of a block adds the byte before each of its positions from
// the third on (the contexts its literals can have), a long one every
// context; the encoder's reset then restores exactly the rankings added,
// the decoder's those flagged, and each empties its set.
TEST_F(RolzState, ResetRestoresTheRankingsOfTheContextsAdded) {
  const uint8_t block[] = {'a', 'b', 'c', 'd', 'e'};
  struct Case {
    int begin, end;
    const char* reset;  // contexts whose rankings return to the start
  };
  const Case cases[] = {
      {0, 0, ""}, {0, 2, ""},    {0, 3, "b"},  {1, 3, "b"},
      {0, 5, "bcd"}, {3, 5, "cd"}, {4, 5, "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.begin) + ".." + std::to_string(c.end));
    InitLiteralRanking(*enc);
    InitLiteralRanking(*dec);
    enc->moved.contexts.Clear();
    std::fill_n(dec->moved.flag, kContextCount, 0);
    for (const uint8_t context : {'a', 'b', 'c', 'd', 'e'}) {
      RankLiteral(enc->ranking[context], 0xFF);
      UnrankLiteral(dec->byte_at_rank, context, 255);
    }
    enc->moved.AddStretch(block, c.begin, c.end);
    for (const char* f = c.reset; *f != 0; ++f) dec->moved.flag[uint8_t(*f)] = 1;
    ResetMovedRankings(*enc);
    ResetMovedRankings(*dec);
    for (const uint8_t context : {'a', 'b', 'c', 'd', 'e'}) {
      const bool reset = std::string(c.reset).find(static_cast<char>(context)) !=
                         std::string::npos;
      EXPECT_EQ(enc->ranking[context].rank_of_byte[0xFF] == 255, reset) << context;
      EXPECT_EQ(dec->byte_at_rank[context][255] == 0xFF, reset) << context;
    }
    // The sets were emptied: nothing more moves back.
    ResetMovedRankings(*enc);
    EXPECT_EQ(enc->ranking[uint8_t{'a'}].rank_of_byte[0xFF], 140);
    EXPECT_EQ(std::count(dec->moved.flag, dec->moved.flag + kContextCount, 0),
              kContextCount);
  }
  // Beyond 64 KiB every context is added, whatever the bytes.
  const std::vector<uint8_t> zeros((1 << 16) + 3, 0);
  enc->moved.contexts.Clear();
  RankLiteral(enc->ranking[uint8_t{'z'}], 0xFF);
  enc->moved.AddStretch(zeros.data(), 0, (1 << 16) + 1);
  ResetMovedRankings(*enc);
  EXPECT_EQ(enc->ranking[uint8_t{'z'}].rank_of_byte[0xFF], 255);
}

TEST(PairCache, UpdateForms) {
  PairCache cache;
  cache.Reset();
  PairCache::Entry& e = cache.entry[uint8_t{'q'}];
  EXPECT_EQ(e.first, 0);
  EXPECT_EQ(e.second, 0);
  PairAfterLiteral(e, 0x4142);
  PairAfterLiteral(e, 0x4142);  // unconditional: both fields hold it
  EXPECT_EQ(e.first, 0x4142);
  EXPECT_EQ(e.second, 0x4142);
  PairAfterMatch(e, 0x4142);  // already newest: no change
  EXPECT_EQ(e.second, 0x4142);
  PairAfterMatch(e, 0x4344);
  EXPECT_EQ(e.first, 0x4344);
  EXPECT_EQ(e.second, 0x4142);
  PairAfterSecondHit(e);
  EXPECT_EQ(e.first, 0x4142);
  EXPECT_EQ(e.second, 0x4344);
}

}  // namespace
}  // namespace tavik::norix
