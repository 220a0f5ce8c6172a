// Canonical codes from code lengths, and the decoder's lookup tables.
//
// The lengths may come straight from a damaged header, so both builders stay
// in bounds for any length value: a length outside the range a table serves is
// simply left out, and an over-full set only makes codes coincide.
#include "huffman_codes.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace tavik::norix::huffman {
namespace {

static_assert(ReverseCode(0x0001, 16) == 0x8000);
static_assert(ReverseCode(0x1234, 16) == 0x2C48);
static_assert(ReverseCode(0b011, 3) == 0b110);

// The largest alphabet, the literal/length symbols.
constexpr int kMaxSymbols = 514;

// Writes to `coded` the symbols whose length is 1 to `max_length`, in
// increasing order, and returns their number.
int ListCodedSymbols(const uint32_t* lengths, int symbol_count, int max_length,
                     uint16_t* coded) {
  assert(max_length >= 1 && max_length <= 15);
  assert(symbol_count <= kMaxSymbols);
  // Every symbol is written and the count moves on only past a coded one,
  // so no branch follows the lengths.
  int n = 0;
  for (int s = 0; s < symbol_count; ++s) {
    coded[n] = static_cast<uint16_t>(s);
    n += lengths[s] - 1 < static_cast<uint32_t>(max_length);
  }
  return n;
}

// Sets the canonical codes of the `coded_count` symbols listed in `coded`,
// those whose length is 1 to the code's maximum, in increasing order.
void BuildListedCodes(const uint32_t* lengths, const uint16_t* coded,
                      int coded_count, uint16_t* codes) {
  // Counted in two halves, even and odd places of the list: neighbours
  // often have the same length, and one array's increments would each wait
  // for the one before.
  uint32_t count[2][16] = {};
  for (int i = 0; i < coded_count; ++i) ++count[i & 1][lengths[coded[i]]];

  // First code of each length, most significant bit first: after the codes of
  // length L the next code is doubled for length L + 1. An over-full set
  // pushes this past L bits (and past 16 bits, hence 32-bit arithmetic); only
  // the low L bits are kept.
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (uint32_t length = 1; length < 16; ++length) {
    next[length] = code;
    code = (code + count[0][length] + count[1][length]) << 1;
  }

  // Reversed so that bit 0 is the code's first bit on the least significant
  // bit first stream.
  for (int i = 0; i < coded_count; ++i) {
    const int s = coded[i];
    const uint32_t length = lengths[s];
    codes[s] = ReverseCode(next[length]++, length);
  }
}

}  // namespace

void NorixBuildCodeTable(const uint32_t* lengths, uint16_t* codes,
                         int symbol_count, int max_length) {
  uint16_t coded[kMaxSymbols];
  std::fill_n(codes, symbol_count, 0);
  BuildListedCodes(lengths, coded,
                   ListCodedSymbols(lengths, symbol_count, max_length, coded),
                   codes);
}

void NorixBuildLookupTable(const uint32_t* lengths, const uint16_t* codes,
                           int symbol_count, int index_bits,
                           uint16_t* lookup) {
  assert(index_bits >= 1 && index_bits <= 15);
  const uint32_t size = uint32_t{1} << index_bits;
  std::fill(lookup, lookup + size, kNoSymbol);

  // Ascending symbol order lets the higher symbol overwrite where damaged
  // lengths make codes coincide.
  for (int s = 0; s < symbol_count; ++s) {
    const uint32_t length = lengths[s];
    if (length < 1 || length > static_cast<uint32_t>(index_bits)) continue;
    const uint32_t step = uint32_t{1} << length;
    for (uint32_t k = codes[s]; k < size; k += step) {
      lookup[k] = static_cast<uint16_t>(s);
    }
  }
}

}  // namespace tavik::norix::huffman
