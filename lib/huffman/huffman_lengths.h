// Code lengths from symbol frequencies under a length limit.
#ifndef NORIX_HUFFMAN_LENGTHS_H
#define NORIX_HUFFMAN_LENGTHS_H

#include <cstdint>

namespace tavik::norix::huffman {

// Writes one code length per symbol into `lengths` (every entry): 0 for a
// symbol of frequency 0, otherwise 1 to `max_length`. A Huffman tree is built
// over a binary heap whose tie-breaking is part of the stream format; when
// the longest code exceeds `max_length` the construction is repeated on the
// frequencies divided by 2, 4, ... (rounded up) until it fits.
// `symbol_count` is 514 or 32 here (at most 514 and at most 2^max_length),
// `max_length` 15 or 8. The frequencies must sum to less than 2^31 so that
// every weight fits a signed 32-bit value; a chunk's counts sum to at most
// 262,144. The builder keeps no state and does not allocate.
void NorixMakeLengthTable(const uint32_t* frequencies, uint32_t* lengths,
                          int symbol_count, int max_length);

}  // namespace tavik::norix::huffman

#endif  // NORIX_HUFFMAN_LENGTHS_H
