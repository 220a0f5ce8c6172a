// Code-length construction: the exact lengths that the stream format fixes
// for small and tie-heavy inputs, the retry on coarser frequencies, and the
// limits and completeness of the code over random frequency sets.
#include <cstdint>
#include <functional>
#include <ostream>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "huffman_lengths.h"
#include "huffman_test_support.h"

namespace tavik::norix::huffman {
namespace {

std::vector<uint32_t> MakeLengths(const std::vector<uint32_t>& frequencies,
                                  int max_length) {
  // Garbage in the output shows whether every entry is written.
  std::vector<uint32_t> lengths(frequencies.size(), 99);
  NorixMakeLengthTable(frequencies.data(), lengths.data(),
                       static_cast<int>(frequencies.size()), max_length);
  return lengths;
}

// 1, 1, 2, 3, 5, ...: the weights that make the deepest tree.
std::vector<uint32_t> Fibonacci(int count) {
  std::vector<uint32_t> values;
  uint32_t a = 1, b = 1;
  for (int i = 0; i < count; ++i) {
    values.push_back(a);
    const uint32_t next = a + b;
    a = b;
    b = next;
  }
  return values;
}


struct LengthCase {
  std::string name;
  int symbol_count;
  int max_length;
  std::vector<uint32_t> frequencies;  // full alphabet
  std::vector<uint32_t> expected;     // full alphabet
};

// Places `values` at `symbols` in an alphabet of `size` zeros.
std::vector<uint32_t> Scatter(int size, const std::vector<int>& symbols,
                              const std::vector<uint32_t>& values) {
  std::vector<uint32_t> out(size, 0);
  for (size_t i = 0; i < symbols.size(); ++i) out[symbols[i]] = values[i];
  return out;
}

// Places `values` at symbols 0, 1, 2, ...
std::vector<uint32_t> Prefix(int size, const std::vector<uint32_t>& values) {
  std::vector<uint32_t> out(size, 0);
  for (size_t i = 0; i < values.size(); ++i) out[i] = values[i];
  return out;
}

std::vector<LengthCase> LengthCases() {
  const int L = kLiteralSymbols, B = kBucketSymbols;
  std::vector<LengthCase> cases = {
      {"AllZeroBuckets", B, kBucketLimit, Prefix(B, {}), Prefix(B, {})},
      {"AllZeroLiterals", L, kLiteralLimit, Prefix(L, {}), Prefix(L, {})},
      {"OneSymbol", L, kLiteralLimit, Scatter(L, {300}, {7}),
       Scatter(L, {300}, {1})},
      {"OneBucketAtTheEnd", B, kBucketLimit, Scatter(B, {31}, {262144}),
       Scatter(B, {31}, {1})},
      {"TwoSymbolsOfVeryDifferentWeight", L, kLiteralLimit,
       Scatter(L, {5, 513}, {1, 262144}), Scatter(L, {5, 513}, {1, 1})},
      {"OneTwoOne", L, kLiteralLimit, Prefix(L, {1, 2, 1}),
       Prefix(L, {2, 1, 2})},
      {"TwoOneOne", L, kLiteralLimit, Prefix(L, {2, 1, 1}),
       Prefix(L, {1, 2, 2})},
      // Leaves are numbered by symbol, not by position among the nonzero ones.
      {"OneTwoOneSpreadOut", L, kLiteralLimit,
       Scatter(L, {3, 100, 513}, {1, 2, 1}),
       Scatter(L, {3, 100, 513}, {2, 1, 2})},
      // The next two depend on the heap's handling of equal weights; a
      // stop-early sift-down or a sort by (weight, symbol) gives other codes.
      {"FiveEqual", L, kLiteralLimit, Prefix(L, {1, 1, 1, 1, 1}),
       Prefix(L, {3, 2, 3, 2, 2})},
      {"SixEqual", B, kBucketLimit, Prefix(B, {1, 1, 1, 1, 1, 1}),
       Prefix(B, {3, 3, 3, 2, 2, 3})},
      {"AllBucketsEqual", B, kBucketLimit, std::vector<uint32_t>(B, 1),
       std::vector<uint32_t>(B, 5)},
      // The first try gives 10 levels; the second works on weights
      // 1, 1, 1, 2, 3, 4, 7, 11, 17, 28, 45.
      {"FibonacciBucketsRetry", B, kBucketLimit, Prefix(B, Fibonacci(11)),
       Prefix(B, {6, 5, 6, 5, 5, 4, 4, 3, 3, 2, 2})},
      // Weights are rounded up at every shift, which first shows at shift 2.
      {"FibonacciBucketsTwoRetries", B, kBucketLimit, Prefix(B, Fibonacci(15)),
       Prefix(B, {8, 7, 8, 7, 6, 7, 6, 5, 5, 4, 4, 3, 3, 2, 2})},
      // The retry of a 26-level chain lands exactly on the limit.
      {"FibonacciLiteralsRetry", L, kLiteralLimit, Prefix(L, Fibonacci(27)),
       Prefix(L, {15, 14, 15, 13, 12, 12, 12, 11, 11, 10, 10, 9, 9, 8,
                  8,  7,  7,  6,  6,  5,  5,  4,  4,  3,  3,  2, 2})},
      {"FibonacciLiteralsFirstTryStands", L, kLiteralLimit,
       Prefix(L, Fibonacci(11)), Prefix(L, ChainLengths(10))},
      // Exactly at the limit: a retry would flatten the chain.
      {"FibonacciBucketsAtLimit", B, kBucketLimit, Prefix(B, Fibonacci(9)),
       Prefix(B, ChainLengths(8))},
      {"FibonacciLiteralsAtLimit", L, kLiteralLimit, Prefix(L, Fibonacci(16)),
       Prefix(L, ChainLengths(15))},
  };

  std::vector<uint32_t> all_equal(L, 9);
  for (int s : {2, 6, 62, 126}) all_equal[s] = 10;
  cases.push_back({"AllLiteralsEqual", L, kLiteralLimit,
                   std::vector<uint32_t>(L, 1), all_equal});
  return cases;
}

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class HuffmanCodeLengths : public testing::TestWithParam<LengthCase> {};

TEST_P(HuffmanCodeLengths, MatchesGolden) {
  const LengthCase& c = GetParam();
  ASSERT_EQ(c.frequencies.size(), static_cast<size_t>(c.symbol_count));
  EXPECT_EQ(MakeLengths(c.frequencies, c.max_length), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Golden, HuffmanCodeLengths, testing::ValuesIn(LengthCases()),
    [](const testing::TestParamInfo<LengthCase>& info) {
      return info.param.name;
    });

// Cost of an optimal prefix code, the sum of all merged weights, computed
// without regard to tie-breaking.
uint64_t OptimalCost(const std::vector<uint32_t>& frequencies) {
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> queue;
  for (uint32_t f : frequencies) {
    if (f != 0) queue.push(f);
  }
  uint64_t cost = 0;
  while (queue.size() > 1) {
    const uint64_t a = queue.top();
    queue.pop();
    const uint64_t b = queue.top();
    queue.pop();
    cost += a + b;
    queue.push(a + b);
  }
  return cost;
}

struct Alphabet {
  int symbol_count;
  int max_length;
};

// Over random frequency sets, from flat to steeply skewed: every used symbol
// gets a length within the limit, unused ones 0, and the code is complete
// (Kraft sum exactly 1) whenever two or more symbols are used. When the total
// is too small for any Huffman tree to reach the limit (a tree of depth D
// needs a total of at least Fibonacci(D + 2)), no retry can happen and the
// lengths must be optimal.
TEST(HuffmanCodeLengthsProperty, RandomFrequencySetsGiveCompleteLimitedCodes) {
  std::mt19937 rng(20240517);
  for (const Alphabet alphabet :
       {Alphabet{kLiteralSymbols, kLiteralLimit},
        Alphabet{kBucketSymbols, kBucketLimit}}) {
    const uint64_t no_retry_total = Fibonacci(alphabet.max_length + 2).back();
    int suboptimal_results = 0;
    for (int round = 0; round < 600; ++round) {
      SCOPED_TRACE("alphabet " + std::to_string(alphabet.symbol_count) +
                   ", round " + std::to_string(round));
      std::vector<uint32_t> frequencies(alphabet.symbol_count, 0);
      const double used = std::uniform_real_distribution<>(0.0, 1.0)(rng);
      const int style = round % 3;
      for (uint32_t& f : frequencies) {
        if (std::uniform_real_distribution<>(0.0, 1.0)(rng) > used) continue;
        if (style == 0) {
          f = std::uniform_int_distribution<uint32_t>(1, 4)(rng);
        } else if (style == 1) {
          f = std::uniform_int_distribution<uint32_t>(1, 262144 / 514)(rng);
        } else {
          // Exponentially spread counts push the first try past the limit.
          const int bits = std::uniform_int_distribution<>(0, 17)(rng);
          f = std::uniform_int_distribution<uint32_t>(1, 1u << bits)(rng);
        }
      }

      const std::vector<uint32_t> lengths =
          MakeLengths(frequencies, alphabet.max_length);
      int used_count = 0;
      uint64_t kraft = 0;  // in units of 2^-max_length
      uint64_t cost = 0, total = 0;
      for (int s = 0; s < alphabet.symbol_count; ++s) {
        if (frequencies[s] == 0) {
          ASSERT_EQ(lengths[s], 0u) << "symbol " << s;
          continue;
        }
        ASSERT_GE(lengths[s], 1u) << "symbol " << s;
        ASSERT_LE(lengths[s], static_cast<uint32_t>(alphabet.max_length))
            << "symbol " << s;
        ++used_count;
        kraft += uint64_t{1} << (alphabet.max_length - lengths[s]);
        cost += uint64_t{frequencies[s]} * lengths[s];
        total += frequencies[s];
      }
      if (used_count == 1) {
        EXPECT_EQ(kraft, uint64_t{1} << (alphabet.max_length - 1));
      } else if (used_count >= 2) {
        EXPECT_EQ(kraft, uint64_t{1} << alphabet.max_length);
        const uint64_t optimal = OptimalCost(frequencies);
        if (total < no_retry_total) {
          EXPECT_EQ(cost, optimal);
        }
        EXPECT_GE(cost, optimal);
        if (cost > optimal) ++suboptimal_results;
      }
    }
    // Only a retry can give a costlier code, so the retry path was exercised.
    EXPECT_GT(suboptimal_results, 0) << "alphabet " << alphabet.symbol_count;
  }
}

}  // namespace
}  // namespace tavik::norix::huffman
