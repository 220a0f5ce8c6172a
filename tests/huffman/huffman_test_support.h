// What the Huffman tests share: the two alphabets and a chain code.
#ifndef NORIX_TESTS_HUFFMAN_TEST_SUPPORT_H
#define NORIX_TESTS_HUFFMAN_TEST_SUPPORT_H

#include <cstdint>
#include <vector>

namespace tavik::norix::huffman {

// The literal/length and index-bucket alphabets and their length limits.
constexpr int kLiteralSymbols = 514;
constexpr int kLiteralLimit = 15;
constexpr int kBucketSymbols = 32;
constexpr int kBucketLimit = 8;

// Lengths deepest, deepest, deepest - 1, ..., 1: two leaves at the deepest
// level, then one leaf per level up to 1.
inline std::vector<uint32_t> ChainLengths(int deepest) {
  std::vector<uint32_t> lengths = {static_cast<uint32_t>(deepest)};
  for (int length = deepest; length >= 1; --length) {
    lengths.push_back(static_cast<uint32_t>(length));
  }
  return lengths;
}

}  // namespace tavik::norix::huffman

#endif  // NORIX_TESTS_HUFFMAN_TEST_SUPPORT_H
