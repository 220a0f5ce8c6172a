// Canonical codes from code lengths, and the decoder's lookup tables.
#ifndef NORIX_HUFFMAN_CODES_H
#define NORIX_HUFFMAN_CODES_H

#include <array>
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

// Each byte value with its eight bits in reverse order.
inline constexpr auto kReversedBytes = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned v = 0; v < 256; ++v) {
    for (int bit = 0; bit < 8; ++bit) table[v] |= ((v >> bit) & 1) << (7 - bit);
  }
  return table;
}();

// The low `length` bits (1 to 16) of canonical code `code`, counted most
// significant bit first, in reverse order: bit 0 is the code's first bit,
// as the least significant bit first stream sends it. An over-full set of
// lengths pushes a code past its length; only its low bits count.
constexpr uint16_t ReverseCode(uint32_t code, uint32_t length) {
  const uint32_t reversed = kReversedBytes[code & 0xFF] << 8 | kReversedBytes[(code >> 8) & 0xFF];
  return static_cast<uint16_t>(reversed >> (16 - length));
}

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
