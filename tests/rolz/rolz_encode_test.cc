// RolzEncode: golden slot sequences and the invariants of its output on
// real data at every level.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "rolz_decode.h"
#include "rolz_encode.h"
#include "corpus.h"
#include "sha256.h"
#include "test_inputs.h"

namespace tavik::norix {
namespace {

using testing::FreshDecoderTables;
using testing::FreshEncoderTables;

constexpr int kBlockSizeForTest = 1 << 24;  // the codec's block size

// The counts RolzEncode reports against a recount of its slots, raw bytes
// and misaligned starts included: every slot that starts a symbol counts as
// a symbol, the slot after a match symbol as an index.
void ExpectCountsMatch(const uint16_t* slots, int n, const SlotCounts& counts,
                       const std::string& where = "") {
  SlotCounts recount{};
  for (int i = 0; i < n; ++i) {
    ++recount.symbol[slots[i]];
    if (slots[i] >= kFirstMatchSymbol) ++recount.index[slots[++i]];
  }
  EXPECT_TRUE(std::equal(std::begin(recount.symbol), std::end(recount.symbol),
                         std::begin(counts.symbol))) << where;
  EXPECT_TRUE(std::equal(std::begin(recount.index), std::end(recount.index),
                         std::begin(counts.index))) << where;
}

// Codes a whole block as a single chunk with fresh tables.
std::vector<uint16_t> EncodeOneChunk(const std::vector<uint8_t>& block,
                                     int level, int* end = nullptr) {
  auto tables = FreshEncoderTables();
  std::vector<uint16_t> out(kSlotLimit + 1);
  int position = 0;
  auto counts = std::make_unique<SlotCounts>();
  const int n = RolzEncode(*tables, block.data(), out.data(),
                           static_cast<int>(block.size()), position, level, *counts);
  ExpectCountsMatch(out.data(), n, *counts);
  out.resize(n);
  if (end != nullptr) *end = position;
  return out;
}

std::vector<uint16_t> Repeat(int count, uint16_t value) {
  return std::vector<uint16_t>(count, value);
}

std::vector<uint16_t> Concat(std::initializer_list<std::vector<uint16_t>> parts) {
  std::vector<uint16_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct GoldenCase {
  const char* name;
  std::vector<uint8_t> block;
  std::vector<uint16_t> slots;
  std::vector<int> levels;
};

TEST(RolzEncode, GoldenSlotSequences) {
  const std::vector<int> all_levels = {0, 1, 2, 3, 4};
  const GoldenCase cases[] = {
      {"empty", {}, {}, all_levels},
      {"one byte", {0x41}, {0x41}, all_levels},
      {"two bytes", {0x41, 0x42}, {0x41, 0x42}, all_levels},
      {"abab", {'a', 'b', 'a', 'b'}, {97, 98, 3, 22}, all_levels},
      // The earliest match is at position 3 and needs 279 bytes.
      {"279 a", std::vector<uint8_t>(279, 'a'),
       Concat({{97, 97, 3, 513, 1}, Repeat(8, 256), {2}}), all_levels},
      {"278 a", std::vector<uint8_t>(278, 'a'),
       Concat({{97, 97, 3}, Repeat(137, 256), {2}}), all_levels},
      {"1000 zeros", std::vector<uint8_t>(1000, 0),
       Concat({{0, 0, 256, 513, 1, 513, 1, 513, 1}, Repeat(109, 256), {205}}),
       {0}},
  };
  for (const GoldenCase& c : cases) {
    for (int level : c.levels) {
      int end = -1;
      EXPECT_EQ(EncodeOneChunk(c.block, level, &end), c.slots)
          << c.name << " at level " << level;
      EXPECT_EQ(end, static_cast<int>(c.block.size())) << c.name;
    }
  }
}

TEST(RolzEncode, OutOfRangeLevelCodesAsLevelZero) {
  std::vector<uint8_t> block(5000);
  for (size_t i = 0; i < block.size(); ++i) block[i] = "abracadabra, "[i % 13] ^ (i / 700);
  const auto level0 = EncodeOneChunk(block, 0);
  EXPECT_EQ(EncodeOneChunk(block, -1), level0);
  EXPECT_EQ(EncodeOneChunk(block, 5), level0);
  EXPECT_EQ(EncodeOneChunk(block, 99), level0);
}

// Walks one chunk's slots from `position` and checks what must hold of any
// chunk: indexes 1..4095, no match in the 275-byte tail, and the bytes it
// covers ending where the encoder said.
void CheckChunk(const std::vector<uint16_t>& slots, int block_length,
                int start, int end, const std::string& where) {
  int position = start;
  size_t i = 0;
  while (position < 2 && i < slots.size()) {
    ++position;
    ++i;
  }
  for (; i < slots.size(); ++i) {
    const unsigned s = slots[i];
    ASSERT_LE(s, 513u) << where;
    if (s < 256) {
      position += 1;
    } else if (s < 258) {
      position += 2;
    } else {
      ASSERT_LT(i + 1, slots.size()) << where << ": match in the last slot";
      const unsigned index = slots[++i];
      ASSERT_GE(index, 1u) << where;
      ASSERT_LE(index, 4095u) << where;
      ASSERT_LT(position + kTailLength, block_length)
          << where << ": match in the tail at " << position;
      position += static_cast<int>(s) - kMatchSymbolBias;
    }
  }
  ASSERT_EQ(position, end) << where << ": chunk ends inside a step";
}

// Codes every block of real data at every level chunk by chunk, checks each
// chunk and restores it with RolzDecode.
TEST(RolzEncode, CorpusChunksKeepTheirInvariantsAndDecode) {
  bool any = false;
  for (const char* name : testing::kCorpusFiles) {
    const std::vector<uint8_t> data = testing::ReadCorpusFile(name);
    if (data.empty()) continue;
    any = true;
    for (int level = 0; level <= kMaxLevel; ++level) {
      auto enc = FreshEncoderTables();
      auto dec = FreshDecoderTables();
      auto counts = std::make_unique<SlotCounts>();
      std::vector<uint16_t> out(kSlotLimit + 1);
      std::vector<uint8_t> restored(kBlockSizeForTest + kDecodeOvershoot);
      for (size_t offset = 0; offset < data.size(); offset += kBlockSizeForTest) {
        const int block_length = static_cast<int>(
            std::min<size_t>(kBlockSizeForTest, data.size() - offset));
        const uint8_t* block = data.data() + offset;
        ResetMatchTables(*enc);
        ResetMatchTables(*dec);
        int position = 0;
        int decoded = 0;
        while (position < block_length) {
          const int start = position;
          const int n = RolzEncode(*enc, block, out.data(), block_length,
                                   position, level, *counts);
          const std::string where = std::string(name) + " level " +
                                    std::to_string(level) + " chunk at " +
                                    std::to_string(start);
          ExpectCountsMatch(out.data(), n, *counts, where);
          ASSERT_LE(n, kSlotLimit + 1) << where;
          if (position < block_length) {
            ASSERT_GE(n, kSlotLimit) << where;
          }
          CheckChunk({out.begin(), out.begin() + n}, block_length, start,
                     position, where);
          ASSERT_TRUE(RolzDecode(*dec, out.data(), n, restored.data(), decoded,
                                 position))
              << where;
          ASSERT_EQ(decoded, position) << where;
        }
        ASSERT_TRUE(std::equal(block, block + block_length, restored.begin()))
            << name << " level " << level << " block at " << offset;
      }
    }
  }
  if (!any) GTEST_SKIP() << "corpus not found at " << NORIX_CORPUS_DIR;
}

// The per-block reset readies only what coding the block reads: over
// tables full of noise, as an earlier block or memory never written leaves
// them, every level codes a block as it does over fully reset tables. The
// lengths lie on both sides of the tail (275 bytes, never searched) and of
// the length from which the reset clears every head.
TEST(RolzEncode, BlockResetOverNoiseCodesAsOverResetTables) {
  constexpr int kWholeReset = kWholeHeadResetPositions + kTailLength;
  const std::vector<uint8_t> text = testing::Words(kWholeReset + 1000, 12);
  std::mt19937 rng(13);
  auto noisy = std::make_unique<EncoderTables>();
  std::vector<uint16_t> expected(kSlotLimit + 1), actual(kSlotLimit + 1);
  for (int length : {3, kTailLength, kTailLength + 1, kTailLength + 3, 5000,
                     kWholeReset - 1, kWholeReset}) {
    for (int level = 0; level <= kMaxLevel; ++level) {
      const std::string where =
          std::to_string(length) + " bytes, level " + std::to_string(level);
      auto reset = FreshEncoderTables();
      auto* bytes = reinterpret_cast<uint32_t*>(noisy.get());
      std::generate_n(bytes, sizeof(EncoderTables) / 4, std::ref(rng));
      InitLiteralRanking(*noisy);
      ResetMatchTablesForBlock(*noisy, text.data(), length);
      int at_reset = 0, at_noisy = 0;
      while (at_reset < length) {
        const int n = RolzEncode(*reset, text.data(), expected.data(), length,
                                 at_reset, level);
        const int m = RolzEncode(*noisy, text.data(), actual.data(), length,
                                 at_noisy, level);
        ASSERT_EQ(at_noisy, at_reset) << where;
        ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + n,
                               actual.begin(), actual.begin() + m))
            << where << ", chunk ending at " << at_reset;
      }
    }
  }
}

// Text, noise and text with every third byte noise (matches short and
// rare, check bytes agreeing now and then), each long enough to fill the
// rings, so that both searches after a literal meet empty buckets, chain
// ends, stale links and hits; then noise of 64 byte values, whose long
// runs of literals hold cached pairs now and then.
std::vector<uint8_t> MixedBlock() {
  std::vector<uint8_t> block = testing::Words(1 << 20, 5);
  const std::vector<uint8_t> noise = testing::RandomBytes(3 << 18, 6);
  block.insert(block.end(), noise.begin(), noise.end());
  std::vector<uint8_t> spotted = testing::Words(3 << 18, 7);
  for (size_t i = 0; i < spotted.size(); i += 3) spotted[i] = noise[i];
  block.insert(block.end(), spotted.begin(), spotted.end());
  for (size_t i = 0; i < (1 << 18); ++i) block.push_back(noise[i] & 63);
  return block;
}

// Every level over mixed data, chunk by chunk, keeps the slots it had
// when level 0's two searches, the walk of the candidates and the screen
// that reads only the first slot, were shown to parse alike on this block
// (each chunk coded both ways and compared), and the other levels' before
// their runs of literals had a loop of their own. The slots of every
// chunk, as bytes low-order first, go into one digest per level.
TEST(RolzEncode, EveryLevelOverMixedDataKeepsItsSlots) {
  struct Case {
    int level;
    int chunks;
    const char* digest;
  };
  const Case cases[] = {
      {0, 8, "965c634f1c5c697ee647a52efa5bac57ca7314577fd048b9c96bd368a1eed935"},
      {1, 8, "e60e8dd801844cb834ca0fa9dbee58c0f3f3504a06ae091fceb1bbe7244ea561"},
      {2, 8, "64386cddfe7cea5402998eff21cd04cd46ae1a0c005cc01f358614d88cac5149"},
      {3, 8, "02555d9887345c0c64a5d472604c4bab1c93a7dc128e39f7602b935c92d863b0"},
      {4, 8, "28e90a5ad3b6d9be5b05e80c584978aa6e442e97919ca0315a35d4e11bb6a2d8"},
  };
  const std::vector<uint8_t> block = MixedBlock();
  const int length = static_cast<int>(block.size());
  std::vector<uint16_t> slots(kSlotLimit + 1);
  for (const Case& c : cases) {
    auto tables = FreshEncoderTables();
    testing::Sha256 sha;
    int position = 0, chunks = 0;
    while (position < length) {
      const int n = RolzEncode(*tables, block.data(), slots.data(), length,
                               position, c.level);
      for (int i = 0; i < n; ++i) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(slots[i]),
                                  static_cast<uint8_t>(slots[i] >> 8)};
        sha.Update(bytes, 2);
      }
      ++chunks;
    }
    EXPECT_EQ(chunks, c.chunks) << "level " << c.level;
    EXPECT_EQ(sha.HexDigest(), c.digest) << "level " << c.level;
  }
}

}  // namespace
}  // namespace tavik::norix
