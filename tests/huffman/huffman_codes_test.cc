// Canonical code tables and the decoder's lookup tables: the exact codes and
// entries fixed by the stream format, tables built from damaged lengths, and
// a round trip through the bit order the stream uses.
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "huffman_codes.h"
#include "huffman_lengths.h"
#include "huffman_test_support.h"

namespace tavik::norix::huffman {
namespace {

constexpr int kFullBits = 15;
constexpr int kPrimaryBits = 10;
constexpr int kBucketBits = 8;

std::vector<uint32_t> Prefix(int size, const std::vector<uint32_t>& values) {
  std::vector<uint32_t> out(size, 0);
  for (size_t i = 0; i < values.size(); ++i) out[i] = values[i];
  return out;
}

std::vector<uint16_t> Codes(const std::vector<uint32_t>& lengths,
                            int max_length) {
  std::vector<uint16_t> codes(lengths.size(), 0xABCD);
  NorixBuildCodeTable(lengths.data(), codes.data(),
                      static_cast<int>(lengths.size()), max_length);
  return codes;
}

std::vector<uint16_t> Lookup(const std::vector<uint32_t>& lengths,
                             const std::vector<uint16_t>& codes,
                             int index_bits) {
  std::vector<uint16_t> lookup(size_t{1} << index_bits, 0x5A5A);
  NorixBuildLookupTable(lengths.data(), codes.data(),
                        static_cast<int>(lengths.size()), index_bits,
                        lookup.data());
  return lookup;
}


// Where each table is used: the literal/length alphabet is looked up with 15
// and 10 bits, the index-bucket alphabet with 8.
struct Width {
  const char* name;
  int symbol_count;
  int max_length;
  int index_bits;
};
constexpr Width kWidths[] = {
    {"full", kLiteralSymbols, kLiteralLimit, kFullBits},
    {"primary", kLiteralSymbols, kLiteralLimit, kPrimaryBits},
    {"bucket", kBucketSymbols, kBucketLimit, kBucketBits},
};

struct CodeCase {
  std::string name;
  int max_length;
  std::vector<uint32_t> lengths;  // full alphabet
  std::vector<uint16_t> expected;
};

std::vector<CodeCase> CodeCases() {
  std::vector<uint16_t> alternating(kLiteralSymbols);
  for (int s = 0; s < kLiteralSymbols; ++s) alternating[s] = s & 1;
  return {
      // Codes 10, 0, 110, 111, first bit sent in bit 0.
      {"TwoOneThreeThree", kLiteralLimit, Prefix(kLiteralSymbols, {2, 1, 3, 3}),
       {1, 0, 3, 7}},
      // Codes 110, 00, 111, 01, 10.
      {"FiveSymbols", kLiteralLimit, Prefix(kLiteralSymbols, {3, 2, 3, 2, 2}),
       {3, 0, 7, 2, 1}},
      {"RetriedBuckets", kBucketLimit,
       Prefix(kBucketSymbols, {6, 5, 6, 5, 5, 4, 4, 3, 3, 2, 2}),
       {31, 7, 63, 23, 15, 3, 11, 1, 5, 0, 2}},
      {"AllZero", kBucketLimit, Prefix(kBucketSymbols, {}),
       std::vector<uint16_t>(kBucketSymbols, 0)},
      {"SingleSymbol", kBucketLimit, Prefix(kBucketSymbols, {0, 0, 0, 1}),
       std::vector<uint16_t>(kBucketSymbols, 0)},
      // Only bit 0 of the running counter survives at length 1.
      {"OverFullAllLengthOne", kLiteralLimit,
       std::vector<uint32_t>(kLiteralSymbols, 1), alternating},
      // Lengths 9 to 15 cannot occur in the bucket code and get no code.
      {"BucketLengthsAboveLimit", kBucketLimit,
       Prefix(kBucketSymbols, {1, 9, 15, 1, 12}), {0, 0, 0, 1, 0}},
      // Codes 0, 10, 110, ..., then 1111 1111 1111 110 and 111 ... 111.
      {"ChainToFifteen", kLiteralLimit,
       Prefix(kLiteralSymbols, ChainLengths(15)),
       {0x3FFF, 0x7FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F,
        0x003F, 0x001F, 0x000F, 0x0007, 0x0003, 0x0001, 0x0000}},
  };
}

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class CanonicalCode : public testing::TestWithParam<CodeCase> {};

TEST_P(CanonicalCode, MatchesGolden) {
  const CodeCase& c = GetParam();
  std::vector<uint16_t> expected = c.expected;
  expected.resize(c.lengths.size(), 0);
  EXPECT_EQ(Codes(c.lengths, c.max_length), expected);
}

INSTANTIATE_TEST_SUITE_P(Golden, CanonicalCode, testing::ValuesIn(CodeCases()),
                         [](const testing::TestParamInfo<CodeCase>& info) {
                           return info.param.name;
                         });

// Lengths 2, 1, 3, 3 fill the code space; the first eight entries repeat
// through every width.
TEST(LookupTable, CompleteCodeRepeatsEveryEightEntries) {
  const uint16_t pattern[8] = {1, 0, 1, 2, 1, 0, 1, 3};
  for (const Width& w : kWidths) {
    SCOPED_TRACE(w.name);
    const std::vector<uint32_t> lengths = Prefix(w.symbol_count, {2, 1, 3, 3});
    const std::vector<uint16_t> lookup =
        Lookup(lengths, Codes(lengths, w.max_length), w.index_bits);
    for (size_t i = 0; i < lookup.size(); ++i) {
      ASSERT_EQ(lookup[i], pattern[i % 8]) << "index " << i;
    }
  }
}

// One symbol of length 1 answers a 0 bit; a 1 bit is a damaged stream.
TEST(LookupTable, SingleSymbolFillsEvenIndexesOnly) {
  for (const Width& w : kWidths) {
    SCOPED_TRACE(w.name);
    std::vector<uint32_t> lengths(w.symbol_count, 0);
    lengths[5] = 1;
    const std::vector<uint16_t> lookup =
        Lookup(lengths, Codes(lengths, w.max_length), w.index_bits);
    for (size_t i = 0; i < lookup.size(); ++i) {
      ASSERT_EQ(lookup[i], i % 2 == 0 ? 5 : kNoSymbol) << "index " << i;
    }
  }
}

TEST(LookupTable, NoLengthsGiveNoEntries) {
  for (const Width& w : kWidths) {
    SCOPED_TRACE(w.name);
    const std::vector<uint32_t> lengths(w.symbol_count, 0);
    EXPECT_EQ(Lookup(lengths, Codes(lengths, w.max_length), w.index_bits),
              std::vector<uint16_t>(size_t{1} << w.index_bits, kNoSymbol));
  }
}

// Every literal/length symbol at length 1: codes 0 and 1 alternate, and the
// last symbol of each parity takes all its entries.
TEST(LookupTable, OverFullCodeLeavesHighestSymbols) {
  const std::vector<uint32_t> lengths(kLiteralSymbols, 1);
  const std::vector<uint16_t> codes = Codes(lengths, kLiteralLimit);
  for (int bits : {kFullBits, kPrimaryBits}) {
    SCOPED_TRACE(bits);
    const std::vector<uint16_t> lookup = Lookup(lengths, codes, bits);
    for (size_t i = 0; i < lookup.size(); ++i) {
      ASSERT_EQ(lookup[i], i % 2 == 0 ? 512 : 513) << "index " << i;
    }
  }
}

// A bucket length of 9 to 15 from a damaged header must neither write past
// the 256 entries nor take entries from the valid symbol before it.
TEST(LookupTable, BucketLengthsAboveEightAreNeverDecoded) {
  const std::vector<uint32_t> lengths =
      Prefix(kBucketSymbols, {1, 9, 15, 0, 12});
  const std::vector<uint16_t> lookup =
      Lookup(lengths, Codes(lengths, kBucketLimit), kBucketBits);
  for (size_t i = 0; i < lookup.size(); ++i) {
    ASSERT_EQ(lookup[i], i % 2 == 0 ? 0 : kNoSymbol) << "index " << i;
  }
}

// The chain code 15, 15, 14, ..., 1: codes longer than 10 bits escape from
// the primary table and are resolved by the full table.
TEST(LookupTable, LongCodesEscapeToFullTable) {
  const std::vector<uint32_t> lengths =
      Prefix(kLiteralSymbols, ChainLengths(15));
  const std::vector<uint16_t> codes = Codes(lengths, kLiteralLimit);
  const std::vector<uint16_t> full = Lookup(lengths, codes, kFullBits);
  const std::vector<uint16_t> primary = Lookup(lengths, codes, kPrimaryBits);

  std::vector<int> full_count(kLiteralSymbols + 1, 0);
  for (uint16_t entry : full) {
    ASSERT_NE(entry, kNoSymbol) << "the code is complete";
    ++full_count[entry];
  }
  for (int s = 0; s < 16; ++s) {
    SCOPED_TRACE("symbol " + std::to_string(s));
    // A 15-bit code owns exactly one entry.
    EXPECT_EQ(full_count[s], 1 << (kFullBits - lengths[s]));
    EXPECT_EQ(full[codes[s]], s);
    if (lengths[s] > kPrimaryBits) {
      EXPECT_EQ(primary[codes[s] & ((1u << kPrimaryBits) - 1)], kNoSymbol);
    } else {
      EXPECT_EQ(primary[codes[s]], s);
    }
  }
  for (uint16_t entry : primary) {
    ASSERT_TRUE(entry == kNoSymbol || lengths[entry] <= kPrimaryBits)
        << "symbol " << entry << " is too long for the primary table";
  }
}

// Least-significant-bit-first writer and reader, as the stream packs codes.
class BitBuffer {
 public:
  void Put(uint32_t bits, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) bits_.push_back((bits >> i) & 1);
  }
  uint32_t Peek(size_t position, int count) const {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      const size_t p = position + i;
      if (p < bits_.size() && bits_[p]) value |= uint32_t{1} << i;
    }
    return value;
  }

 private:
  std::vector<bool> bits_;
};

// Frequencies to lengths to codes, symbols out through the stream's bit
// order and back in through the lookup tables the way the decoder uses them:
// primary first, full table on kNoSymbol.
TEST(LookupTable, RandomCodesRoundTripThroughTheBitStream) {
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool literal = round % 2 == 0;
    const int symbol_count = literal ? kLiteralSymbols : kBucketSymbols;
    const int max_length = literal ? kLiteralLimit : kBucketLimit;
    std::vector<uint32_t> frequencies(symbol_count, 0);
    std::vector<int> used;
    for (int s = 0; s < symbol_count; ++s) {
      if (rng() % 3 == 0) continue;
      // Skewed so that the literal codes reach past 10 bits.
      frequencies[s] = 1 + (rng() % (1u << (rng() % 18)));
      used.push_back(s);
    }
    if (used.empty()) continue;
    std::vector<uint32_t> lengths(symbol_count);
    NorixMakeLengthTable(frequencies.data(), lengths.data(), symbol_count,
                         max_length);
    const std::vector<uint16_t> codes = Codes(lengths, max_length);
    const std::vector<uint16_t> primary =
        Lookup(lengths, codes, literal ? kPrimaryBits : kBucketBits);
    const std::vector<uint16_t> full = Lookup(lengths, codes, kFullBits);

    std::vector<int> message;
    BitBuffer stream;
    for (int i = 0; i < 2000; ++i) {
      const int s = used[rng() % used.size()];
      message.push_back(s);
      stream.Put(codes[s], lengths[s]);
    }
    size_t position = 0;
    for (size_t i = 0; i < message.size(); ++i) {
      uint16_t s = primary[stream.Peek(position, literal ? kPrimaryBits
                                                         : kBucketBits)];
      if (s == kNoSymbol && literal) s = full[stream.Peek(position, kFullBits)];
      ASSERT_EQ(s, message[i]) << "symbol " << i;
      position += lengths[s];
    }
  }
}

// Damaged headers: random lengths 0 to 15 in both alphabets, over-full and
// incomplete alike. No code has bits above its length, and each lookup entry
// is the highest symbol whose code of at most index_bits matches the index's
// low bits, or kNoSymbol. Out-of-bounds accesses show up under the
// sanitizers.
TEST(LookupTable, UntrustedLengthsStayInBoundsAndHighestSymbolWins) {
  std::mt19937 rng(99);
  for (int round = 0; round < 30; ++round) {
    for (const Width& w : kWidths) {
      SCOPED_TRACE(std::string(w.name) + ", round " + std::to_string(round));
      std::vector<uint32_t> lengths(w.symbol_count);
      const uint32_t zero_share = rng() % 4;
      for (uint32_t& length : lengths) {
        length = rng() % 4 < zero_share ? 0 : rng() % 16;
      }
      const std::vector<uint16_t> codes = Codes(lengths, w.max_length);
      for (int s = 0; s < w.symbol_count; ++s) {
        if (lengths[s] == 0 || lengths[s] > uint32_t(w.max_length)) {
          ASSERT_EQ(codes[s], 0) << "symbol " << s;
        } else {
          ASSERT_LT(codes[s], 1u << lengths[s]) << "symbol " << s;
        }
      }
      const std::vector<uint16_t> lookup = Lookup(lengths, codes, w.index_bits);
      // The full table is sampled; the others are checked entry by entry.
      const size_t stride = w.index_bits == kFullBits ? 97 : 1;
      for (size_t index = rng() % stride; index < lookup.size();
           index += stride) {
        uint16_t expected = kNoSymbol;
        for (int s = w.symbol_count - 1; s >= 0; --s) {
          const uint32_t length = lengths[s];
          if (length >= 1 && length <= uint32_t(w.max_length) &&
              length <= uint32_t(w.index_bits) &&
              (index & ((1u << length) - 1)) == codes[s]) {
            expected = static_cast<uint16_t>(s);
            break;
          }
        }
        ASSERT_EQ(lookup[index], expected) << "index " << index;
      }
    }
  }
}

}  // namespace
}  // namespace tavik::norix::huffman
