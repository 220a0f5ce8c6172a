// The two stages of decoding apart, to time them one by one: a stream's
// chunks with their payloads and, from the library's own Huffman stage,
// their symbol slots.
#ifndef NORIX_BENCH_DECODE_STAGES_H
#define NORIX_BENCH_DECODE_STAGES_H

#include <cstdint>
#include <span>
#include <vector>

#include "stream_format.h"

namespace tavik::norix::bench {

struct StreamChunk {
  bool block_start;  // the first chunk of its block
  ChunkCounts counts;
  std::vector<uint8_t> payload;  // with the decoder's capacity
  std::vector<uint16_t> slots;   // with the slot after the last and room to spare
};

// The chunks of a well-formed stream, in order.
std::vector<StreamChunk> ReadChunks(std::span<const uint8_t> stream);

// Seconds for the Huffman stage alone over every chunk (the slots go
// nowhere), and for the ROLZ stage alone over the slots, the table resets
// before each block included.
double HuffmanStageSeconds(const std::vector<StreamChunk>& chunks);
double RolzStageSeconds(const std::vector<StreamChunk>& chunks);

}  // namespace tavik::norix::bench

#endif  // NORIX_BENCH_DECODE_STAGES_H
