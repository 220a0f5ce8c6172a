// The ring floor: the symbols come from the library's own Huffman stage,
// the ring slots from the decoder's insertion rule.
#include "ring_floor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "rolz_tables.h"
#include "work_areas.h"

namespace tavik::norix::bench {
namespace {

// Appends one chunk's traffic to `block`; `b` is the restored block,
// `inserted` the insertion counts per context, `position` the block
// position.
void TraceChunk(const std::vector<uint16_t>& slots, int slot_count, const uint8_t* b,
                uint32_t* inserted, BlockRingTraffic& block, uint32_t& position) {
  int j = 0;
  for (; position < 2 && j < slot_count; ++j) ++position;  // the raw bytes
  while (j < slot_count) {
    const uint32_t p = position;
    const uint8_t c = b[p - 1];
    const unsigned s = slots[j++];
    const uint32_t n = ++inserted[c];
    block.insert_slots.push_back(c * kRingSize + (n & kRingMask));
    block.insert_positions.push_back(p);
    if (s < kPairFirstSymbol) {
      position = p + 1;
    } else if (s < kFirstMatchSymbol) {
      position = p + 2;
    } else {
      block.match_reads.push_back(c * kRingSize + ((n - slots[j++]) & kRingMask));
      position = p + s - kMatchSymbolBias;
    }
  }
}

[[gnu::noinline]] uint32_t RunBlock(uint32_t* rings, const BlockRingTraffic& block) {
  const size_t count = block.insert_slots.size();
  for (size_t i = 0; i < count; ++i) {
    rings[block.insert_slots[i]] = block.insert_positions[i];
  }
  uint32_t sum = 0;
  for (const uint32_t read : block.match_reads) sum += rings[read];
  return sum;
}

}  // namespace

std::vector<BlockRingTraffic> TraceRingTraffic(const std::vector<StreamChunk>& chunks,
                                               std::span<const uint8_t> data) {
  std::vector<BlockRingTraffic> blocks;
  uint32_t inserted[kContextCount] = {};
  const uint8_t* block = data.data();
  uint32_t position = 0;
  for (const StreamChunk& chunk : chunks) {
    if (chunk.block_start) {
      block += position;
      position = 0;
      std::memset(inserted, 0, sizeof inserted);
      blocks.emplace_back();
    }
    TraceChunk(chunk.slots, static_cast<int>(chunk.counts.slot_count), block, inserted,
               blocks.back(), position);
  }
  return blocks;
}

double RingFloorSeconds(const std::vector<BlockRingTraffic>& blocks) {
  // The decoder's own rings, touched before: their pages are warm in the
  // decoder too from the second block or call on.
  auto tables = AllocateWorkArea<DecoderTables>();
  uint32_t* rings = &tables->match[0].slots[0];
  std::memset(rings, 0, sizeof tables->match);
  double seconds = 0;
  benchmark::ClobberMemory();
  for (const BlockRingTraffic& block : blocks) {
    const auto start = std::chrono::steady_clock::now();
    uint32_t sum = RunBlock(rings, block);
    benchmark::DoNotOptimize(sum);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return seconds;
}

}  // namespace tavik::norix::bench
