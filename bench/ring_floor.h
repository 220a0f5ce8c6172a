// A floor under the decoder's ROLZ stage: the ring traffic it cannot drop.
//
// Whatever else a decoder of this format does, it inserts every symbol's
// start position into its context's ring (one store per symbol) and reads
// each match's source from that ring (one load per match). The floor times
// exactly those stores and loads, at the decoder's own addresses, for a
// stream's real symbols, and nothing else: no counting of insertions (the
// slots come worked out), no bytes, rankings, pair cache or Huffman codes,
// and no load waiting on the one before, so the processor overlaps them as
// far as it can. A decoder that did only this would still take this long;
// the real one also restores the bytes, and how far above the floor it
// stays is the room its other work takes.
#ifndef NORIX_BENCH_RING_FLOOR_H
#define NORIX_BENCH_RING_FLOOR_H

#include <cstdint>
#include <span>
#include <vector>

#include "decode_stages.h"

namespace tavik::norix::bench {

// One block's ring traffic: per symbol after the two raw bytes the ring
// slot its insertion fills (context * 4096 + slot) and its position; per
// match the ring slot its source is read from.
struct BlockRingTraffic {
  std::vector<uint32_t> insert_slots;
  std::vector<uint32_t> insert_positions;
  std::vector<uint32_t> match_reads;
};

// The traffic of a stream's blocks, from its chunks; `data` is what it
// restores to.
std::vector<BlockRingTraffic> TraceRingTraffic(const std::vector<StreamChunk>& chunks,
                                               std::span<const uint8_t> data);

// Performs every block's traffic once, each block's inserts then its reads;
// returns the seconds it took.
double RingFloorSeconds(const std::vector<BlockRingTraffic>& blocks);

}  // namespace tavik::norix::bench

#endif  // NORIX_BENCH_RING_FLOOR_H
