// Code lengths of a complete chain code, shared by the Huffman tests.
#ifndef NORIX_TESTS_HUFFMAN_CHAIN_LENGTHS_H
#define NORIX_TESTS_HUFFMAN_CHAIN_LENGTHS_H

#include <cstdint>
#include <vector>

namespace tavik::norix::huffman {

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

#endif  // NORIX_TESTS_HUFFMAN_CHAIN_LENGTHS_H
