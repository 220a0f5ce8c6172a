// The chain replay: the symbols come from the library's own Huffman stage,
// the ring positions from the decoder's insertion rule, the bytes from the
// restored data.
#include "chain_replay.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "rolz_tables.h"
#include "stream_format.h"
#include "work_areas.h"

namespace tavik::norix::bench {
namespace {

// The decoder's ring positions, kept as its insertions make them.
struct Rings {
  uint32_t slots[kContextCount][kRingSize] = {};
  uint16_t newest[kContextCount] = {};

  uint32_t Insert(uint8_t c, uint32_t position) {
    newest[c] = static_cast<uint16_t>((newest[c] + 1) & kRingMask);
    slots[c][newest[c]] = position;
    return newest[c];
  }
};

enum StepKind : uint32_t { kLiteralStep, kPairStep, kMatchStep };

// Appends one chunk's symbols to `chain`; `b` is the restored block,
// `position` the block position.
void TraceChunk(const std::vector<uint16_t>& slots, int slot_count, const uint8_t* b,
                Rings& rings, BlockChain& chain, uint32_t& position) {
  int j = 0;
  for (; position < 2 && j < slot_count; ++j) ++position;  // the raw bytes
  while (j < slot_count) {
    const uint32_t p = position;
    const uint8_t c = b[p - 1];
    const unsigned s = slots[j++];
    const uint32_t slot = rings.Insert(c, p);
    if (s < kPairFirstSymbol) {
      chain.steps.push_back(kLiteralStep << 16 | c << 8 | s);
      position = p + 1;
    } else if (s < kFirstMatchSymbol) {
      chain.steps.push_back(kPairStep << 16 | c << 1 | (s - kPairFirstSymbol));
      position = p + 2;
    } else {
      const uint32_t length = s - kMatchSymbolBias;
      const uint32_t read = (slot - slots[j++]) & kRingMask;
      const uint32_t src = rings.slots[c][read];
      // As the decoder does: from the source when it lies wholly before p,
      // else from the bytes just copied.
      const uint32_t last = (p - src >= length ? src + length : p + length) - 1;
      chain.steps.push_back(kMatchStep << 16);
      chain.matches.push_back(c | read << 8 | uint64_t{last} << 20);
      position = p + length;
    }
  }
}

// What the replay loads from: the decoder's areas, all zero.
struct ReplayAreas {
  DecoderTables tables;
  uint16_t newest[kContextCount];
  PairCache cache;
};

// One block's chain; returns the last loaded value, so that none is dead.
// `v` is that value throughout: always 0, but the processor cannot know.
[[gnu::noinline]] uint32_t ReplayBlock(const ReplayAreas& z, const uint8_t* block,
                                       const BlockChain& chain) {
  const uint8_t* rankings = &z.tables.byte_at_rank[0][0];
  const uint16_t* pairs = &z.cache.entry[0].first;
  const uint64_t* match = chain.matches.data();
  uint32_t v = 0;
  for (const uint32_t step : chain.steps) {
    const uint32_t kind = step >> 16;
    if (kind == kLiteralStep) {
      v = rankings[(step & 0xFFFF) + (v << 8)];
    } else if (kind == kPairStep) {
      v = static_cast<uint8_t>(pairs[(step & 0xFFFF) + v * 2]);
    } else {
      const uint64_t m = *match++;
      const uint32_t c = static_cast<uint32_t>(m & 0xFF) + v;
      const uint32_t slot = (z.newest[c] + static_cast<uint32_t>(m >> 8)) & kRingMask;
      const uint32_t src = z.tables.match[c].slots[slot];
      v = block[src + (m >> 20)];
    }
  }
  return v;
}

}  // namespace

std::vector<BlockChain> TraceChains(const std::vector<StreamChunk>& chunks,
                                    std::span<const uint8_t> data) {
  std::vector<BlockChain> chains;
  auto rings = std::make_unique<Rings>();
  const uint8_t* block = data.data();
  uint32_t position = 0;
  for (const StreamChunk& chunk : chunks) {
    if (chunk.block_start) {
      block += position;
      position = 0;
      *rings = Rings{};
      chains.emplace_back();
    }
    TraceChunk(chunk.slots, static_cast<int>(chunk.counts.slot_count), block, *rings,
               chains.back(), position);
  }
  return chains;
}

double ReplaySeconds(const std::vector<BlockChain>& chains) {
  auto areas = AllocateWorkArea<ReplayAreas>();
  std::memset(areas.get(), 0, sizeof(ReplayAreas));
  auto block = AllocateWorkArea<uint8_t>(kBlockCapacity);
  std::memset(block.get(), 0, kBlockCapacity);
  double seconds = 0;
  benchmark::ClobberMemory();
  for (const BlockChain& chain : chains) {
    const auto start = std::chrono::steady_clock::now();
    uint32_t v = ReplayBlock(*areas, block.get(), chain);
    benchmark::DoNotOptimize(v);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return seconds;
}

}  // namespace tavik::norix::bench
