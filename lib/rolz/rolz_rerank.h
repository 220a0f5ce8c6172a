// Literal ranks for a chunk parsed ahead of its turn.
//
// The parse of a block (which positions become literals, pairs or matches)
// depends only on its bytes and the working level of each chunk: the match
// tables start empty with every block and the pair cache with every chunk.
// The rankings alone carry over from block to block, and they decide only
// the rank written for each literal. So a block can be parsed before the
// blocks ahead of it are coded, with rankings that are a guess, and its
// literal slots be given their true ranks afterwards, in stream order.
#ifndef NORIX_ROLZ_RERANK_H
#define NORIX_ROLZ_RERANK_H

#include <cstdint>

#include "rolz_encode.h"
#include "rolz_tables.h"

namespace tavik::norix {

// Rewrites the literal slots of one chunk, as RolzEncode wrote them from the
// bytes `p` of its block with some other rankings, as the ranks in
// `ranking` (one per context), which it updates as RolzEncode would have;
// recounts counts.symbol[0 .. 255] to match. `chunk_start` is the block
// position of the chunk's first slot; the raw bytes of positions 0 and 1
// stay as they are.
void RerankLiterals(LiteralRanking* ranking, const uint8_t* p,
                    uint16_t* slots, int slot_count, int chunk_start,
                    SlotCounts& counts);

}  // namespace tavik::norix

#endif  // NORIX_ROLZ_RERANK_H
