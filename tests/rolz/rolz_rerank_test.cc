// RolzParse with RerankLiterals after it against RolzEncode: the same slots,
// counts, positions and rankings, chunk by chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "corpus.h"
#include "rolz_encode.h"
#include "rolz_rerank.h"

namespace tavik::norix {
namespace {

using testing::FreshEncoderTables;

// 300,000 bytes of noise (a chunk of literals and a little more), then
// text with short repeats, pairs and literals mixed, then a stretch of it
// repeated, for the long matches: three chunks or more, the later ones
// starting inside the block.
std::vector<uint8_t> Sample() {
  std::mt19937 rng(99);
  std::vector<uint8_t> data(300000);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(rng() >> 24);
  static const char* const kWords[] = {"parse ", "rank ", "chunk ", "slot ",
                                       "literal ", "match ", "pair, "};
  while (data.size() < 1'500'000) {
    const char* word = kWords[rng() % std::size(kWords)];
    data.insert(data.end(), word, word + std::strlen(word));
    if (rng() % 5 == 0) data.push_back(static_cast<uint8_t>(rng() >> 24));
  }
  const std::vector<uint8_t> stretch(data.end() - 3000, data.end());
  for (int i = 0; i < 50; ++i) data.insert(data.end(), stretch.begin(), stretch.end());
  return data;
}

TEST(RolzRerank, ParseThenRerankIsEncode) {
  const std::vector<uint8_t> data = Sample();
  const int length = static_cast<int>(data.size());
  for (int level = 0; level <= kMaxLevel; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    auto encoded = FreshEncoderTables();
    auto parsed = FreshEncoderTables();
    auto ranking = FreshEncoderTables();  // only its rankings are used
    std::vector<uint16_t> want(kSlotLimit + 1), got(kSlotLimit + 1);
    auto want_counts = std::make_unique<SlotCounts>();
    auto got_counts = std::make_unique<SlotCounts>();
    int encode_position = 0, parse_position = 0, chunks = 0;
    while (encode_position < length) {
      const int start = encode_position;
      const int n = RolzEncode(*encoded, data.data(), want.data(), length,
                               encode_position, level, *want_counts);
      ASSERT_EQ(RolzParse(*parsed, data.data(), got.data(), length,
                          parse_position, level, *got_counts),
                n);
      ASSERT_EQ(parse_position, encode_position);
      RerankLiterals(ranking->ranking, data.data(), got.data(), n, start,
                     *got_counts);
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, want.begin()))
          << "chunk at " << start;
      EXPECT_EQ(std::memcmp(got_counts.get(), want_counts.get(), sizeof(SlotCounts)), 0)
          << "chunk at " << start;
      ++chunks;
    }
    EXPECT_GE(chunks, 3);
    EXPECT_EQ(std::memcmp(ranking->ranking, encoded->ranking, sizeof encoded->ranking), 0);
    // The parse leaves the rankings as they were.
    EXPECT_EQ(std::memcmp(parsed->ranking, FreshEncoderTables()->ranking,
                          sizeof parsed->ranking),
              0);
  }
}

}  // namespace
}  // namespace tavik::norix
