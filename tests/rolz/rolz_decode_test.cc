// RolzDecode: worked examples, the raw start, the pair symbols, and the
// rejections that keep a damaged chunk inside its buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "rolz_decode.h"
#include "corpus.h"

namespace tavik::norix {
namespace {

using testing::FreshDecoderTables;

struct Decoded {
  bool ok;
  int position;
  std::vector<uint8_t> bytes;
};

Decoded DecodeFresh(const std::vector<uint16_t>& slots, int end_position,
                    int slot_count = -1) {
  auto tables = FreshDecoderTables();
  std::vector<uint8_t> block(4096 + kDecodeOvershoot, 0xEE);
  int position = 0;
  if (slot_count < 0) slot_count = static_cast<int>(slots.size());
  const bool ok = RolzDecode(*tables, slots.data(), slot_count, block.data(),
                             position, end_position);
  block.resize(position);
  return {ok, position, block};
}

TEST(RolzDecode, WorkedExamples) {
  struct Case {
    const char* name;
    std::vector<uint16_t> slots;
    int slot_count;
    int end_position;
    bool ok;
    std::vector<uint8_t> bytes;
  };
  const std::vector<uint8_t> six_a(6, 0x61);
  const Case cases[] = {
      // Index 1 names slot 0, which holds position 0: distance 2.
      {"match of four", {0x61, 0x61, 258, 1}, 4, 6, true, six_a},
      {"match past the end", {0x61, 0x61, 258, 1}, 4, 5, false, six_a},
      {"ends short", {0x61, 0x61, 258, 1}, 4, 7, true, six_a},
      {"match in the last slot", {0x61, 0x61, 258, 1}, 3, 6, true, six_a},
      {"raw start keeps low bits", {0x141, 0x142}, 2, 2, true, {0x41, 0x42}},
      // Rank 1 in context e gives e and moves it to the front, so the next
      // rank 1 in context e gives the space it displaced.
      {"fresh rank 1 twice", {'x', 'e', 1, 1}, 4, 4, true, {'x', 'e', 'e', ' '}},
      {"rank 0", {'x', 'y', 0}, 3, 3, true, {'x', 'y', 0x20}},
      {"pair on an empty cache", {'x', 'y', 256}, 3, 4, true, {'x', 'y', 0, 0}},
      // c at rank 12 after b caches "bc" under a; a at rank 3 after c; then
      // 256 after a repeats "bc".
      {"pair from a literal", {'a', 'b', 12, 3, 256}, 5, 6, true,
       {'a', 'b', 'c', 'a', 'b', 'c'}},
      {"distance 1, 259 bytes", {'z', 'z', 513, 1}, 4, 261, true,
       std::vector<uint8_t>(261, 'z')},
  };
  for (const Case& c : cases) {
    const Decoded d = DecodeFresh(c.slots, c.end_position, c.slot_count);
    EXPECT_EQ(d.ok, c.ok) << c.name;
    EXPECT_EQ(d.bytes, c.bytes) << c.name;
  }
}

// The word-wise copy against a forward byte-by-byte copy, for every
// distance below, around and above the piece sizes, with nothing written
// beyond the overshoot the block's reserve allows for.
TEST(RolzDecode, MatchCopyEqualsAForwardByteCopy) {
  constexpr int kOvershoot = kCopyOvershoot;
  for (uint32_t distance = 1; distance <= 40; ++distance) {
    for (int length = 4; length <= 259; ++length) {
      std::vector<uint8_t> block(64 + 259 + kOvershoot + 8, 0xEE);
      for (uint32_t i = 0; i < 64; ++i) block[i] = static_cast<uint8_t>(i * 7 + 1);
      std::vector<uint8_t> expected = block;
      const uint32_t dst = 64, src = dst - distance;
      for (int i = 0; i < length; ++i) expected[dst + i] = expected[src + i];
      rolz_detail::CopyMatch(block.data(), src, dst, length);
      const auto end = block.begin() + dst + length;
      ASSERT_TRUE(std::equal(block.begin(), end, expected.begin()))
          << "distance " << distance << ", length " << length;
      ASSERT_TRUE(std::all_of(end + kOvershoot, block.end(),
                              [](uint8_t b) { return b == 0xEE; }))
          << "distance " << distance << ", length " << length;
    }
  }
}

// A match-length symbol in a raw byte's place leaves its index to be read
// as the next symbol, here 4095: a "match" of 3841 bytes, which the
// position test sees only once it is written. Right after the raw start or
// at the end position itself, it stays inside the block that the end
// position asks for (AddressSanitizer checks the vector's end).
TEST(RolzDecode, IndexReadAsASymbolStaysInsideTheOvershoot) {
  struct Case {
    const char* name;
    std::vector<uint16_t> slots;
    int end_position;
  };
  const Case cases[] = {
      {"after the raw start", {0x61, 258, 4095, 1}, 0},
      {"at the end position", {0x61, 0x61, 0, 4095, 1}, 3},
  };
  for (const Case& c : cases) {
    auto tables = FreshDecoderTables();
    std::vector<uint8_t> block(c.end_position + kDecodeOvershoot);
    int position = 0;
    EXPECT_FALSE(RolzDecode(*tables, c.slots.data(),
                            static_cast<int>(c.slots.size()), block.data(),
                            position, c.end_position))
        << c.name;
    EXPECT_EQ(position, c.end_position + 4095 - kMatchSymbolBias +
                            (c.end_position == 0 ? 2 : 0))
        << c.name;
  }
}

TEST(RolzDecode, MatchIndexZeroIsRejected) {
  const Decoded d = DecodeFresh({0x61, 0x61, 0x61, 258, 0}, 7);
  EXPECT_FALSE(d.ok);
}

TEST(RolzDecode, SecondChunkSuppliesTheSecondRawByte) {
  auto tables = FreshDecoderTables();
  std::vector<uint8_t> block(64 + kDecodeOvershoot);
  int position = 0;
  const uint16_t first[] = {0x41};
  ASSERT_TRUE(RolzDecode(*tables, first, 1, block.data(), position, 1));
  const uint16_t second[] = {0x42, 1};
  ASSERT_TRUE(RolzDecode(*tables, second, 2, block.data(), position, 3));
  EXPECT_EQ(std::string(block.begin(), block.begin() + 3), "ABe");
}

}  // namespace
}  // namespace tavik::norix
