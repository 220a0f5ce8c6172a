// CompressBound against the largest streams we know how to provoke: random
// bytes (only literals, so chunks end at the slot bound after the fewest
// bytes), tiny inputs (where the fixed chunk costs dominate), inputs that
// end just past a chunk or block edge, and skewed data that drives the
// literal code to its 15-bit limit. Each adversary first checks that its
// stream really has the shape it aims at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "test_inputs.h"
#include "codec_support.h"
#include "norix.h"
#include "norix_codec.h"
#include "rolz_encode.h"
#include "stream_format.h"

namespace tavik::norix {
namespace {

using testing::Bytes;
using testing::ParseStream;
using testing::RandomBytes;

// Compresses `data` at `level` and checks the stream against the bound.
Bytes CompressWithinBound(const Bytes& data, int level) {
  Bytes stream = CompressBytes(data, level);
  EXPECT_LE(stream.size(), CompressBound(data.size()))
      << data.size() << " bytes at level " << level;
  return stream;
}

// The longest literal/length code length in any chunk of `stream`.
int LongestLiteralCode(const Bytes& stream) {
  int longest = 0;
  for (const auto& block : ParseStream(stream)) {
    for (const auto& chunk : block.chunks) {
      for (int i = 0; i < kLiteralSymbols / 2; ++i) {
        const uint8_t b = stream[chunk.payload_offset() + i];
        longest = std::max({longest, b >> 4, b & 15});
      }
    }
  }
  return longest;
}

TEST(CompressBound, HoldsForEveryTinyRandomInputAtEveryLevel) {
  for (size_t size = 0; size <= 48; ++size) {
    for (int level = 0; level <= 4; ++level) {
      CompressWithinBound(RandomBytes(size, static_cast<uint32_t>(size)),
                          level);
    }
  }
  // A lone byte has a 288-byte stream: the bound is one byte above it.
  EXPECT_EQ(CompressBytes(Bytes{0x41}).size() + 1, CompressBound(1));
}

// Random data is coded almost only as literals, one byte per slot, so a
// chunk ends at the slot bound after about the fewest bytes a chunk can
// cover: the most chunks, and so the most fixed costs, per byte.
void ExpectChunksNearTheSlotBound(const Bytes& stream) {
  for (const auto& block : ParseStream(stream)) {
    uint32_t start = 0;
    for (size_t i = 0; i + 1 < block.chunks.size(); ++i) {
      EXPECT_LT(block.chunks[i].end_position - start,
                uint32_t{kSlotLimit + kSlotLimit / 1000});
      start = block.chunks[i].end_position;
    }
  }
}

// Sizes around the ends of the first two chunks of a random stream, so
// that the last chunk covers a byte or two and costs the most per byte.
TEST(CompressBound, HoldsForRandomDataEndingAroundChunkEdges) {
  const Bytes random = RandomBytes(3 * size_t{kSlotLimit}, 11);
  const Bytes long_stream = CompressBytes(random, 0);
  ExpectChunksNearTheSlotBound(long_stream);
  const auto blocks = ParseStream(long_stream);
  const auto& chunks = blocks.at(0).chunks;
  ASSERT_EQ(chunks.size(), 3u);
  for (int edge = 0; edge < 2; ++edge) {
    for (int offset : {-1, 0, 1, 2}) {
      const size_t size = chunks[edge].end_position + offset;
      const Bytes data(random.begin(), random.begin() + size);
      for (int level : {0, 3}) {
        const Bytes stream = CompressWithinBound(data, level);
        if (offset > 0) {
          EXPECT_EQ(ParseStream(stream).at(0).chunks.size(), edge + 2u) << size;
        }
      }
    }
  }
}

class CompressBoundAroundBlock : public ::testing::TestWithParam<int> {};

// Sizes at the block edge, each at another level (random data falls back
// to level 0 after the first chunk, so the levels cost about the same).
TEST_P(CompressBoundAroundBlock, HoldsForRandomData) {
  const int offset = GetParam();
  const size_t size = size_t{kBlockSize} + offset;
  const Bytes stream = CompressWithinBound(RandomBytes(size, 20), offset + 1);
  ASSERT_EQ(ParseStream(stream).size(), offset > 0 ? 2u : 1u);
  ExpectChunksNearTheSlotBound(stream);
  RecordProperty("stream_per_bound_ppm",
                 std::to_string(stream.size() * 1000000 / CompressBound(size)));
}

INSTANTIATE_TEST_SUITE_P(CompressBound, CompressBoundAroundBlock,
                         ::testing::Values(-1, 0, 1), [](const auto& info) {
                           return info.param < 0    ? "minus_one"
                                  : info.param == 0 ? "exact"
                                                    : "plus_one";
                         });

// Bytes drawn with weights that halve from one value to the next, with
// short random stretches: the rare ranks need codes longer than 15 bits, so
// the builder coarsens the weights until the code fits, and the random
// stretches use the longest codes, of exactly 15 bits.
TEST(CompressBound, HoldsForSkewedDataWithCodesAtTheLengthLimit) {
  std::mt19937 rng(30);
  std::vector<double> weights;
  for (double w = 1; weights.size() < 40; w *= 2) weights.push_back(w);
  std::reverse(weights.begin(), weights.end());
  std::discrete_distribution<int> skewed(weights.begin(), weights.end());
  Bytes data;
  while (data.size() < 900000) {
    for (int i = 0; i < 20000; ++i)
      data.push_back(static_cast<uint8_t>(skewed(rng)));
    for (int i = 0; i < 2000; ++i) data.push_back(static_cast<uint8_t>(rng()));
  }
  for (int level : {0, 4}) {
    const Bytes stream = CompressWithinBound(data, level);
    EXPECT_EQ(LongestLiteralCode(stream), kLiteralMaxLength) << level;
  }
}

// Short random stretches between copies of recent ones: literals, pairs
// and matches of every length share the literal/length code, which leaves
// the literals longer codes than in random data.
TEST(CompressBound, HoldsForLiteralsAmongMatchesOfEveryLength) {
  std::mt19937 rng(40);
  Bytes data = RandomBytes(4096, 41);
  while (data.size() < 1500000) {
    for (int i = rng() % 6 + 1; i > 0; --i)
      data.push_back(static_cast<uint8_t>(rng()));
    const size_t length = 4 + rng() % 256;
    const size_t from = data.size() - 1 - rng() % 4000;
    for (size_t i = 0; i < length; ++i) data.push_back(data[from + i]);
  }
  for (int level = 0; level <= 4; ++level) CompressWithinBound(data, level);
}

// The bound never shrinks as the size grows, across the chunk and block
// edges where its terms change, and it saturates instead of wrapping.
TEST(CompressBound, GrowsWithTheSizeAndSaturates) {
  EXPECT_EQ(CompressBound(0), 0u);
  std::vector<uint64_t> sizes;
  for (uint64_t edge :
       {uint64_t{1}, uint64_t{kSlotLimit}, uint64_t{kSlotLimit} * 2,
        uint64_t{kSlotLimit} * 64, uint64_t{kBlockSize},
        uint64_t{kBlockSize} + kSlotLimit, uint64_t{kBlockSize} * 2,
        uint64_t{kBlockSize} * 1000}) {
    for (uint64_t d = 0; d < 4; ++d) sizes.push_back(edge - 1 + d);
  }
  std::sort(sizes.begin(), sizes.end());
  for (size_t i = 1; i < sizes.size(); ++i) {
    EXPECT_LE(CompressBound(sizes[i - 1]), CompressBound(sizes[i]))
        << sizes[i - 1] << " and " << sizes[i];
  }
  EXPECT_EQ(CompressBound(UINT64_MAX), UINT64_MAX);
  EXPECT_LT(CompressBound(UINT64_MAX / 2), UINT64_MAX);
  EXPECT_EQ(norix_compress_bound(SIZE_MAX), SIZE_MAX);
  EXPECT_EQ(norix_compress_bound(123456), CompressBound(123456));
}

}  // namespace
}  // namespace tavik::norix
