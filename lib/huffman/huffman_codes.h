// Canonical codes from code lengths, and the decoder's lookup tables.
#ifndef NORIX_HUFFMAN_CODES_H
#define NORIX_HUFFMAN_CODES_H

#include <cstdint>

namespace tavik::norix::huffman {

// Lookup-table entry for bits that start no code of at most the table's
// index width.
inline constexpr uint16_t kNoSymbol = 0xFFFF;

// Fills `codes[0 .. symbol_count)` with canonical codes: by length, then by
// symbol number, each stored bit-reversed so that bit 0 is the first bit
// sent. A symbol of length 0, or of a length above `max_length`, gets 0.
// The lengths may come from an untrusted header: any values are accepted
// (a header holds 0 to 15), and an over-full set simply yields codes that
// coincide; no code ever has bits above its length. `max_length` is 15 or 8
// here (1 to 15).
void NorixBuildCodeTable(const uint32_t* lengths, uint16_t* codes,
                         int symbol_count, int max_length);

// Sets the canonical codes of the `coded_count` symbols listed in `coded`,
// those whose length is 1 to the code's maximum, in increasing order, as
// NorixBuildCodeTable does, and no others. For a caller that has the list:
// a chunk uses few of the 514 symbols, and every step over the list alone
// costs what the chunk uses.
void BuildListedCodes(const uint32_t* lengths, const uint16_t* coded,
                      int coded_count, uint16_t* codes);

// Fills all 2^index_bits entries of `lookup`: each index names the symbol
// whose code (length 1 to index_bits) equals its low bits, kNoSymbol where
// none does; where codes coincide the higher symbol number wins.
// `codes` must come from NorixBuildCodeTable over the same lengths; the
// lengths may be untrusted as there, and `lookup` is never indexed outside
// its 2^index_bits entries. `index_bits` is 15, 10 or 8 here (1 to 15).
void NorixBuildLookupTable(const uint32_t* lengths, const uint16_t* codes,
                           int symbol_count, int index_bits, uint16_t* lookup);

}  // namespace tavik::norix::huffman

#endif  // NORIX_HUFFMAN_CODES_H
