// RerankLiterals: one walk over a chunk's slots, following the block
// position through literals, pairs and matches.
#include "rolz_rerank.h"

#include <algorithm>

namespace tavik::norix {

void RerankLiterals(LiteralRanking* ranking, const uint8_t* p,
                    uint16_t* slots, int slot_count, int chunk_start,
                    SlotCounts& counts) {
  uint32_t* literal_counts = counts.symbol;
  // Pair and match slots keep their values, so their counts from 256 up still hold.
  std::fill_n(literal_counts, kPairFirstSymbol, 0);
  int i = 0;
  uint32_t a = static_cast<uint32_t>(chunk_start);
  for (; a < 2 && i < slot_count; ++a, ++i) ++literal_counts[slots[i]];
  while (i < slot_count) {
    const unsigned s = slots[i];
    if (s < kPairFirstSymbol) {
      // The rank comes from the block's own byte; the slot's old value served only to mark a
      // literal.
      const unsigned rank = RankLiteral(ranking[p[a - 1]], p[a]);
      slots[i] = static_cast<uint16_t>(rank);
      ++literal_counts[rank];
      a += 1;
      i += 1;
    } else if (s < kFirstMatchSymbol) {
      a += 2;
      i += 1;
    } else {
      // Slot 300 covers 300 - 254 = 46 bytes. The ring index after it is skipped, as one below 256
      // would pass for a literal.
      a += s - kMatchSymbolBias;
      i += 2;
    }
  }
}

}  // namespace tavik::norix
