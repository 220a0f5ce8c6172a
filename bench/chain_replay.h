// The bound that the ROLZ stage's dependency chain sets on decoding.
//
// Each symbol's context is the byte before it, and that byte comes out of
// the symbol before: a literal's from its context's ranking, a pair's from
// its context's pair cache, a match's from its source, found through its
// context's newest ring slot and then the ring. No decoder of this format
// can start a symbol's loads before the previous symbol's last one has
// returned. The replay performs only those loads, each address computed
// from the byte the load before it returned, at the addresses the decoder
// would use, for a stream's real symbol sequence: its time is the floor
// under the ROLZ stage and so under Decode with any number of threads.
#ifndef NORIX_BENCH_CHAIN_REPLAY_H
#define NORIX_BENCH_CHAIN_REPLAY_H

#include <cstdint>
#include <span>
#include <vector>

#include "decode_stages.h"

namespace tavik::norix::bench {

// The chain of one block: per symbol after the two raw bytes, where the
// decoder's chained loads for it go. The replay's
// areas hold zeros, so every load returns 0; each address is the decoder's
// index arithmetic applied to that 0 plus the real context, slot or
// position from here, which makes it the decoder's real address and keeps
// it waiting on the load before.
struct BlockChain {
  // Per symbol: its kind in bits 16 up, and in bits 0-15 for a literal its
  // place in the rankings (context * 256 + rank), for a pair its place in
  // the pair cache (context * 2 + 0 for the first pair, 1 for the second).
  std::vector<uint32_t> steps;
  // Per match: its context (bits 0-7), the ring slot it reads (8-19) and
  // the position of the byte it ends with, the next context (20 up).
  std::vector<uint64_t> matches;
};

// The chains of a stream's blocks, from its chunks; `data` is what it
// restores to.
std::vector<BlockChain> TraceChains(const std::vector<StreamChunk>& chunks,
                                    std::span<const uint8_t> data);

// Runs the replay of every block once; returns the seconds it took.
double ReplaySeconds(const std::vector<BlockChain>& chains);

}  // namespace tavik::norix::bench

#endif  // NORIX_BENCH_CHAIN_REPLAY_H
