// Exact streams: the worked examples byte for byte in both directions, and
// the known digests of every corpus file at every level.
#include <gtest/gtest.h>

#include <vector>

#include "codec_support.h"
#include "corpus.h"
#include "corpus_digests.h"
#include "sha256.h"

namespace tavik::norix {
namespace {

using testing::Compress;
using testing::Decompress;

// A one-chunk stream: flag, end_position, slot_count, payload_size 274, a
// header of zeros but for the given bytes, one bit-stream byte, terminator.
std::vector<uint8_t> SmallStream(uint32_t count,
                                 std::vector<std::pair<int, uint8_t>> header,
                                 uint8_t bits) {
  std::vector<uint8_t> s = {1, 0, 0, 0, static_cast<uint8_t>(count), 0, 0, 0,
                            static_cast<uint8_t>(count), 0, 0, 0x01, 0x12};
  std::vector<uint8_t> payload(273, 0);
  for (auto [offset, value] : header) payload[offset] = value;
  s.insert(s.end(), payload.begin(), payload.end());
  s.push_back(bits);
  s.push_back(0);
  return s;
}

TEST(CodecGolden, WorkedExampleStreams) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    std::vector<uint8_t> stream;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      // Symbol 65 alone has length 1.
      {"41", {0x41}, SmallStream(1, {{32, 0x01}}, 0x00)},
      // 65 and 66 of length 1: codes 0 and 1.
      {"41 42", {0x41, 0x42}, SmallStream(2, {{32, 0x01}, {33, 0x10}}, 0x02)},
      // Slots 97, 98, 3, 22, all of length 2: codes 10, 11, 00, 01.
      {"abab", {'a', 'b', 'a', 'b'},
       SmallStream(4, {{1, 0x02}, {11, 0x20}, {48, 0x02}, {49, 0x20}}, 0x8D)},
  };
  for (const Case& c : cases) {
    for (int level = 0; level <= 4; ++level) {
      EXPECT_EQ(Compress(c.data, level), c.stream) << c.name << " level " << level;
    }
    EXPECT_EQ(Decompress(c.stream), c.data) << c.name;
    if (!c.stream.empty()) {
      EXPECT_EQ(c.stream.size(), 288u) << c.name;
    }
  }
}

TEST(CodecGolden, TwoByteStreamWithZeroBitsDecodesToRepeatedByte) {
  const auto stream = SmallStream(2, {{32, 0x01}, {33, 0x10}}, 0x00);
  EXPECT_EQ(Decompress(stream), (std::vector<uint8_t>{0x41, 0x41}));
}

using testing::Digest;
using testing::kCorpusDigests;

class CorpusDigest : public ::testing::TestWithParam<Digest> {};

TEST_P(CorpusDigest, StreamMatchesAndRestores) {
  const Digest& d = GetParam();
  const std::vector<uint8_t> data = testing::ReadCorpusFile(d.file);
  if (data.empty()) GTEST_SKIP() << "corpus not found at " << NORIX_CORPUS_DIR;
  const std::vector<uint8_t> stream = Compress(data, d.level);
  EXPECT_EQ(stream.size(), d.size);
  EXPECT_EQ(testing::Sha256Hex(stream), d.sha256);
  EXPECT_TRUE(Decompress(stream) == data) << "round trip differs";
}

INSTANTIATE_TEST_SUITE_P(
    AllFilesAndLevels, CorpusDigest, ::testing::ValuesIn(kCorpusDigests),
    [](const ::testing::TestParamInfo<Digest>& info) {
      return std::string(info.param.file) + "_level" + std::to_string(info.param.level);
    });

}  // namespace
}  // namespace tavik::norix
