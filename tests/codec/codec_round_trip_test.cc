// Round trips at every level over inputs that reach the codec's boundaries:
// block sizes, the slot bound, the level-0 fallback, long runs and matches.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "codec_support.h"
#include "rolz_encode.h"
#include "stream_format.h"
#include "test_inputs.h"

namespace tavik::norix {
namespace {

using testing::Compress;
using testing::Decompress;
using testing::ParseStream;
using testing::RandomBytes;
using testing::Words;

struct Input {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
};

const Input kInputs[] = {
    {"empty", [] { return std::vector<uint8_t>{}; }},
    {"one_byte", [] { return std::vector<uint8_t>{0xFF}; }},
    {"two_bytes", [] { return std::vector<uint8_t>{0x00, 0xFF}; }},
    {"zeros_1000", [] { return std::vector<uint8_t>(1000, 0); }},
    {"runs", [] {
       std::vector<uint8_t> d;
       for (int i = 0; i < 200; ++i) d.insert(d.end(), 1 + i * 37 % 2000, uint8_t(i));
       return d;
     }},
    // Repeats longer than the longest match.
    {"long_matches", [] {
       auto unit = RandomBytes(1500, 7);
       std::vector<uint8_t> d;
       for (int i = 0; i < 40; ++i) d.insert(d.end(), unit.begin(), unit.end());
       return d;
     }},
    {"random_300k", [] { return RandomBytes(300000, 1); }},
    {"words_2m", [] { return Words(2000000, 2); }},
    {"random_then_words", [] {
       auto d = RandomBytes(400000, 3);
       auto w = Words(1500000, 4);
       d.insert(d.end(), w.begin(), w.end());
       return d;
     }},
};

void PrintTo(const Input& input, std::ostream* os) { *os << input.name; }

class RoundTrip : public ::testing::TestWithParam<std::tuple<Input, int>> {};

TEST_P(RoundTrip, Restores) {
  const auto& [input, level] = GetParam();
  const std::vector<uint8_t> data = input.make();
  const std::vector<uint8_t> stream = Compress(data, level);
  EXPECT_TRUE(Decompress(stream) == data);
}

INSTANTIATE_TEST_SUITE_P(
    InputsAndLevels, RoundTrip,
    ::testing::Combine(::testing::ValuesIn(kInputs), ::testing::Range(0, 5)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_level" +
             std::to_string(std::get<1>(info.param));
    });

// One full block, and one byte more for a second block that starts with
// the rankings the first left behind.
TEST(RoundTripBlocks, FullBlockAndOneByteMore) {
  std::vector<uint8_t> data = Words(kBlockSize + 1, 5);
  for (size_t i = 0; i < data.size(); i += 4099) data[i] = static_cast<uint8_t>(i >> 12);
  for (int level : {0, 4}) {
    std::vector<uint8_t> one(data.begin(), data.end() - 1);
    const auto stream1 = Compress(one, level);
    const auto blocks1 = ParseStream(stream1);
    ASSERT_EQ(blocks1.size(), 1u);
    EXPECT_EQ(blocks1[0].chunks.back().end_position, uint32_t(kBlockSize));
    EXPECT_TRUE(Decompress(stream1) == one);

    const auto stream2 = Compress(data, level);
    const auto blocks2 = ParseStream(stream2);
    ASSERT_EQ(blocks2.size(), 2u);
    ASSERT_EQ(blocks2[1].chunks.size(), 1u);
    EXPECT_EQ(blocks2[1].chunks[0].end_position, 1u);
    EXPECT_TRUE(Decompress(stream2) == data);
  }
}

// Random data fills chunks at the slot bound; a chunk over 0.95 bytes of
// payload per byte sends the next chunk to level 0, and a chunk that
// compresses well brings the requested level back. The chunk boundaries in
// the stream show which level coded each chunk.
TEST(RoundTripBlocks, FallbackToLevelZeroAndBack) {
  std::vector<uint8_t> data = RandomBytes(300000, 9);
  const auto words = Words(3000000, 10);
  data.insert(data.end(), words.begin(), words.end());
  const int block_length = static_cast<int>(data.size());
  const auto stream = Compress(data, 4);
  const auto blocks = ParseStream(stream);
  ASSERT_EQ(blocks.size(), 1u);
  const auto& chunks = blocks[0].chunks;
  ASSERT_GE(chunks.size(), 3u);

  // Replays the encoder over the same block with chosen working levels.
  auto boundaries = [&](std::vector<int> levels) {
    auto tables = std::make_unique<EncoderTables>();
    InitLiteralRanking(*tables);
    ResetMatchTables(*tables);
    std::vector<uint16_t> out(kSymbolCapacity);
    std::vector<uint32_t> ends;
    int position = 0;
    for (int level : levels) {
      RolzEncode(*tables, data.data(), out.data(), block_length, position, level);
      ends.push_back(static_cast<uint32_t>(position));
    }
    return ends;
  };
  const std::vector<uint32_t> actual = {chunks[0].end_position,
                                        chunks[1].end_position,
                                        chunks[2].end_position};
  // Chunk 1 is random (next at level 0); chunk 2 mostly words (next at 4).
  EXPECT_GT(chunks[0].payload_size, 0.95 * (chunks[0].end_position + 1));
  EXPECT_EQ(actual, boundaries({4, 0, 4}));
  EXPECT_NE(boundaries({4, 0, 4}), boundaries({4, 4, 4}));
  EXPECT_NE(boundaries({4, 0, 4}), boundaries({4, 0, 0}));
  EXPECT_TRUE(Decompress(stream) == data);
}

}  // namespace
}  // namespace tavik::norix
