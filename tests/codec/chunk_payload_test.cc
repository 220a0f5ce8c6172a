// The chunk payload against one packed a bit at a time (PayloadWriter),
// from the header that WriteChunkPayload wrote: slot sequences that reach
// each way the packer takes, short and long chunks, few and many matches,
// index slots that look like match symbols, the longest codes side by side
// and every place of the last match before a chunk's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "chunk_encoder.h"
#include "rolz_encode.h"
#include "stream_builder.h"
#include "stream_format.h"

namespace tavik::norix {
namespace {

using testing::PayloadWriter;

// A chunk's slots and their counts, as RolzEncode writes them.
struct Chunk {
  std::vector<uint16_t> slots;
  SlotCounts counts{};

  int size() const { return static_cast<int>(slots.size()); }
  void Symbol(unsigned s) {
    slots.push_back(static_cast<uint16_t>(s));
    ++counts.symbol[s];
  }
  void Match(unsigned length_symbol, unsigned index) {
    Symbol(length_symbol);
    slots.push_back(static_cast<uint16_t>(index));
    ++counts.index[index];
  }
};

enum class Mix {
  kLiterals,     // literals and pair repeats only
  kFewMatches,   // a match about every 100 slots
  kManyMatches,  // a match every other step, indexes often above 257
};

struct Case {
  Mix mix;
  int slot_count;
  int after_last_match;  // slots after the last match, -1 for no such rule
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << (c.mix == Mix::kLiterals ? "literals" : c.mix == Mix::kFewMatches ? "few" : "many")
      << "_" << c.slot_count << "_after_" << c.after_last_match;
}

// A literal rank: mostly the low ranks, so that the rare ones get the
// longest codes, those coming in runs of five, which fill a step of three
// with them wherever the run starts; sometimes a pair repeat.
unsigned DrawSymbol(std::mt19937& rng, int& rare_run) {
  if (rare_run > 0 || rng() % 4096 == 0) {
    rare_run = rare_run > 0 ? rare_run - 1 : 4;
    return 100 + rng() % 156;
  }
  if (rng() % 1024 == 0) return kPairFirstSymbol + rng() % 2;
  return std::min<unsigned>(std::countr_zero(static_cast<unsigned>(rng()) | 1u << 30), 99);
}

// A match index: half of them 258..513, which a kind test by value alone
// takes for match symbols, most others below 256, and rarely one of the
// last bucket, whose code is the longest an index can have.
unsigned DrawIndex(std::mt19937& rng) {
  if (rng() % 1024 == 0) return kRingSize - 1 - rng() % 256;
  return rng() % 2 ? kFirstMatchSymbol + rng() % 256 : 1 + rng() % 255;
}

Chunk MakeChunk(const Case& c) {
  std::mt19937 rng(static_cast<unsigned>(c.slot_count * 3 + static_cast<int>(c.mix)));
  const int match_every = c.mix == Mix::kManyMatches ? 2 : 100;
  Chunk chunk;
  int rare_run = 0;
  const int matches_end = c.after_last_match < 0 ? c.slot_count : c.slot_count - c.after_last_match;
  while (chunk.size() < c.slot_count) {
    const int left = matches_end - chunk.size();
    const bool last = c.after_last_match >= 0 && left == 2;
    const bool match = c.mix != Mix::kLiterals && left >= 2 &&
                       (last || rng() % match_every == 0);
    if (match) {
      chunk.Match(kFirstMatchSymbol + rng() % 256, DrawIndex(rng));
    } else {
      chunk.Symbol(DrawSymbol(rng, rare_run));
    }
  }
  return chunk;
}

// The payload packed one bit at a time with the lengths of `header`.
std::vector<uint8_t> PackedByBits(const Chunk& chunk, const uint8_t* header) {
  uint32_t literal_lengths[kLiteralSymbols];
  uint32_t bucket_lengths[kBucketSymbols];
  UnpackCodeLengths(header, kLiteralSymbols, literal_lengths);
  UnpackCodeLengths(header + kBucketHeaderOffset, kBucketSymbols, bucket_lengths);
  PayloadWriter writer;
  for (int s = 0; s < kLiteralSymbols; ++s) writer.SetLiteralLength(s, literal_lengths[s]);
  for (int b = 0; b < kBucketSymbols; ++b) writer.SetBucketLength(b, bucket_lengths[b]);
  for (int i = 0; i < chunk.size(); ++i) {
    const unsigned s = chunk.slots[i];
    writer.PutLiteral(static_cast<int>(s));
    if (s >= kFirstMatchSymbol) {
      const unsigned index = chunk.slots[++i];
      const int bucket = IndexBucketOf[index];
      writer.PutIndex(bucket, index - IndexBucketBase[bucket]);
    }
  }
  return writer.payload();
}

class ChunkPayload : public ::testing::TestWithParam<Case> {};

TEST_P(ChunkPayload, MatchesOnePackedBitByBit) {
  const Chunk chunk = MakeChunk(GetParam());
  ASSERT_EQ(chunk.size(), GetParam().slot_count);
  std::vector<uint8_t> payload(EncoderPayloadCapacity(chunk.size()));
  const int size = WriteChunkPayload(chunk.slots.data(), chunk.size(), chunk.counts,
                                     payload.data());
  payload.resize(size);
  EXPECT_EQ(payload, PackedByBits(chunk, payload.data()));
  EXPECT_EQ(size, ChunkPayloadSize(chunk.counts));
}

// Around the chunk size where the codes move into a table, and a whole
// chunk; the three remainders of a step of three slots at each.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Mix mix : {Mix::kLiterals, Mix::kFewMatches, Mix::kManyMatches}) {
    for (const int n : {0, 1, 2, 3, 4, 5, kRingSize - 1, kRingSize, kRingSize + 1,
                        kRingSize + 2, kMaxSlotCount}) {
      cases.push_back({mix, n, -1});
      if (mix == Mix::kLiterals || n < 2) continue;
      for (const int after : {0, 1, 2, 3}) {
        if (n >= after + 2) cases.push_back({mix, n, after});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Codec, ChunkPayload, ::testing::ValuesIn(Cases()));

}  // namespace
}  // namespace tavik::norix
