// Parse, ranking and packing of a block of the threaded encoder.
#include "block_stages.h"

#include <algorithm>

#include "chunk_encoder.h"
#include "chunk_writer.h"
#include "rolz_rerank.h"

namespace tavik::norix {
namespace {

// Parses the chunk from `position` into the block's slots from `slot` on;
// returns the guess for the chunk after it, from its payload size as the
// worker's own ranks give it. At level 0, which every chunk then has, there
// is nothing to guess and no rank to give.
int ParseChunk(EncoderTables& tables, BlockInFlight& block, ParsedChunk& chunk,
               int slot, int& position, int chunk_level, int level) {
  const int start = position;
  chunk.first_slot = slot;
  chunk.level = chunk_level;
  using Parser = int (*)(EncoderTables&, const uint8_t*, uint16_t*, int, int&,
                         int, SlotCounts&);
  const Parser parse = level == 0 ? Parser{RolzParse} : Parser{RolzEncode};
  chunk.slot_count = parse(tables, block.bytes.get(), block.slots.get() + slot,
                           block.length, position, chunk_level, chunk.counts);
  chunk.end = position;
  if (level == 0) return 0;
  return NextWorkingLevel(ChunkPayloadSize(chunk.counts), chunk.end - start,
                          level);
}

// Parses chunk 0 at `chunk_level` from empty match tables; returns the
// guess for chunk 1.
int ParseFirstChunk(EncoderTables& tables, BlockInFlight& block,
                    int chunk_level, int level) {
  ResetMatchTables(tables);
  if (level != 0) {
    std::copy_n(block.guess_ranking.get(), kContextCount, tables.ranking);
  }
  int position = 0;
  return ParseChunk(tables, block, block.Chunk(0), kPackLead, position,
                    chunk_level, level);
}

}  // namespace

BlockInFlight::BlockInFlight(const LiteralRanking* initial_ranking, int level)
    : bytes(AllocateWorkArea<uint8_t>(kBlockCapacity)),
      slots(AllocateWorkArea<uint16_t>(kBlockSlotCapacity)),
      chunks(AllocateWorkArea<ParsedChunk>(kMaxChunksPerBlock)),
      guess_ranking(AllocateWorkArea<LiteralRanking>(kContextCount)),
      guess_level(level) {
  std::copy_n(initial_ranking, kContextCount, guess_ranking.get());
}

// The first chunk's level comes from the block before, which may not be
// ranked yet; the chunk is then taken as a sample of that block's end, and
// parsed again at the level its own estimate points to when that differs.
void ParseBlock(EncoderTables& tables, BlockInFlight& block, int level,
                const std::atomic<bool>& stopping) {
  block.chunk_count = 0;
  block.first_chunk_reparsed = false;
  if (block.length == 0) return;
  const int first = block.guess_level;
  int next = ParseFirstChunk(tables, block, first, level);
  if (block.sequence != 0 && next != first) {
    next = ParseFirstChunk(tables, block, next, level);
    block.first_chunk_reparsed = true;
  }
  int k = 1;
  int slot = kPackLead + block.Chunk(0).slot_count;
  int position = block.Chunk(0).end;
  while (position < block.length && !stopping) {
    ParsedChunk& chunk = block.Chunk(k++);
    next = ParseChunk(tables, block, chunk, slot, position, next, level);
    slot += chunk.slot_count;
  }
  block.chunk_count = k;
}

StreamRanking::StreamRanking(int level)
    : level_(level),
      ranking_(AllocateWorkArea<LiteralRanking>(kContextCount)),
      working_level_(level),
      scratch_slots_(AllocateWorkArea<uint16_t>(kSymbolCapacity)),
      scratch_counts_(AllocateWorkArea<SlotCounts>()) {
  InitLiteralRanking(ranking_.get());
}

void StreamRanking::Rank(EncoderTables& tables, BlockInFlight& block,
                         const std::atomic<bool>& stopping,
                         ParallelEncodeReport& report) {
  report.first_chunks_reparsed += block.first_chunk_reparsed;
  int start = 0;
  for (int k = 0; k < block.chunk_count; ++k) {
    ParsedChunk& chunk = block.Chunk(k);
    if (chunk.level != working_level_) {
      ++report.missed_levels;
      report.missed_first_levels += k == 0;
      CodeRestOfBlock(tables, block, k, stopping);
      break;
    }
    RerankLiterals(ranking_.get(), block.bytes.get(),
                   block.slots.get() + chunk.first_slot, chunk.slot_count,
                   start, chunk.counts);
    SetPayloadSize(chunk, start);
    start = chunk.end;
  }
  report.chunks += block.chunk_count;
  std::copy_n(ranking_.get(), kContextCount, block.guess_ranking.get());
  block.guess_level = working_level_;
}

void StreamRanking::SetPayloadSize(ParsedChunk& chunk, int start) {
  chunk.payload_size = ChunkPayloadSize(chunk.counts);
  working_level_ =
      NextWorkingLevel(chunk.payload_size, chunk.end - start, level_);
}

// After a wrong guess at chunk k: parses chunks 0 to k - 1 again at their
// levels, into scratch slots and with scratch rankings, to bring the match
// tables to where chunk k starts; then parses the rest of the block chunk by
// chunk with the stream's rankings and levels, as the single-threaded driver
// does.
void StreamRanking::CodeRestOfBlock(EncoderTables& tables, BlockInFlight& block,
                                    int k, const std::atomic<bool>& stopping) {
  const uint8_t* p = block.bytes.get();
  ResetMatchTables(tables);
  int position = 0;
  for (int j = 0; j < k; ++j) {
    RolzEncode(tables, p, scratch_slots_.get(), block.length, position,
               block.Chunk(j).level, *scratch_counts_);
  }
  std::copy_n(ranking_.get(), kContextCount, tables.ranking);
  int slot = block.Chunk(k).first_slot;
  while (position < block.length && !stopping) {
    ParsedChunk& chunk = block.Chunk(k++);
    const int start = position;
    chunk.first_slot = slot;
    chunk.level = working_level_;
    chunk.slot_count = RolzEncode(tables, p, block.slots.get() + slot,
                                  block.length, position, working_level_,
                                  chunk.counts);
    chunk.end = position;
    SetPayloadSize(chunk, start);
    slot += chunk.slot_count;
  }
  block.chunk_count = k;
  std::copy_n(tables.ranking, kContextCount, ranking_.get());
}

void PackBlock(BlockInFlight& block) {
  uint8_t* payloads = reinterpret_cast<uint8_t*>(block.slots.get());
  int offset = 0;
  for (int k = 0; k < block.chunk_count; ++k) {
    ParsedChunk& chunk = block.Chunk(k);
    chunk.payload_offset = offset;
    offset += WriteChunkPayload(block.slots.get() + chunk.first_slot,
                                chunk.slot_count, chunk.counts,
                                payloads + offset);
  }
}

}  // namespace tavik::norix
