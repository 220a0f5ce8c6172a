// Exact streams: the worked examples byte for byte in both directions, and
// the known digests of every corpus file at every level.
#include <gtest/gtest.h>

#include <vector>

#include "codec_support.h"
#include "corpus.h"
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

struct Digest {
  const char* file;
  int level;
  size_t size;
  const char* sha256;
};

const Digest kCorpusDigests[] = {
    {"dickens", 0, 3399205, "c10c13c1fce392a3920cb9c7932707298522c21208c560e5cb140caaea8d1346"},
    {"dickens", 1, 3314263, "fd84eafa9addfed48c98ec1f7f1ee2719c00306a7ae449cb15e5a9c80d1e244d"},
    {"dickens", 2, 3257956, "5f4d9b0770ec67a4caa1501f2dc3bc084004e46646864558a99ded17cbe37b65"},
    {"dickens", 3, 3210296, "d3f082e22a0ed68f080c0492bd217fad1806a57655bd69970e2fc2262626bea1"},
    {"dickens", 4, 3170798, "7c912024d47814893e30f029983b51d2154be5a88db89a17f9a586b409c8f545"},
    {"nci", 0, 2722434, "fa3c588a40b879d5bdde2cef0126feba41c6d5860920e231d5c788e2acfe1240"},
    {"nci", 1, 2571076, "43720244b70e480d3396183c20ef80f17702313ab70cbb83db4afb6e88c355a0"},
    {"nci", 2, 2501606, "a3e05f216dac8a18de9579ef331d1f18b0e1549f0dcd75bf473c354be3145821"},
    {"nci", 3, 2454351, "fd3ce34603e73d623a674956f72dc2b0dd5dc87c6a23aa6c848225e0c12d5a7c"},
    {"nci", 4, 2421200, "79b8d65f5da81ecd0cb6a6c6b211c38814009dc667be383d793a739bcd193aa4"},
    {"ooffice", 0, 2972361, "29a040d5e5a717bc305287d6bd6806dedf07e99e108f343f590bde29cb92d966"},
    {"ooffice", 1, 2957453, "9007b4cfd5ddc13ae09d94907369bedb16dd2a256ee28f87c3daf6b2551de32e"},
    {"ooffice", 2, 2948499, "b99e4d90e15ad64dbed3b5da2dadb40ad3ddf1b19de79ddbe30e3d72b803179e"},
    {"ooffice", 3, 2939055, "9852190bdc56c5ee1fc5e7f00c70eb463393b752faf0fe85a74e786e88902dc9"},
    {"ooffice", 4, 2933475, "6edc2ff5a72542b7190aaf304f65a71f0b51c8d0adf302c10aa6ee3fdb84af04"},
    {"xml", 0, 584340, "f67b91989c92f1980578866d6a338264ceef0c435c0ce52fa1a41a053e9af951"},
    {"xml", 1, 556773, "c352366ce9d8fe32ceca5a3759f731eaa3eb2d9477a85579a5b7f70ea76c9456"},
    {"xml", 2, 542350, "62c66d16b723ca60d7dd305d5d22b39d12af05762ec85c7a6730ee498c74d6b7"},
    {"xml", 3, 530825, "51f66af4ff7a131097e623459f3e12197d541210b1dd589d838671147185e910"},
    {"xml", 4, 522454, "2206325e7b85dc5be1866b2f2266911e1bf6e1c551044d3e889bea8b710b0e6e"},
};

// Names a case in ctest's listing, instead of gtest's dump of its bytes.
void PrintTo(const Digest& d, std::ostream* os) {
  *os << d.file << " at level " << d.level;
}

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
