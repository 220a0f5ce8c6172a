// The stages of decoding one by one, with the library's own functions.
#include "decode_stages.h"

#include <chrono>
#include <exception>

#include "chunk_decoder.h"
#include "norix_stream.h"
#include "rolz_decode.h"
#include "rolz_tables.h"
#include "work_areas.h"

namespace tavik::norix::bench {
namespace {

// Pieces of slots appended to one array (`slots`), or dropped (null).
class SlotSink final : public SlotPieces {
 public:
  explicit SlotSink(std::vector<uint16_t>* slots) : slots_(slots) {}
  // Every piece is written into the same buffer, so EndPiece has to copy it out before the next
  // one begins.
  uint16_t* BeginPiece() override { return piece_; }
  void EndPiece(int count, bool last, std::exception_ptr) override {
    // The last piece carries one slot beyond its count, and that slot is kept too: pieces of 5 and
    // 3 slots, the second being last, append 5 and then 4.
    if (slots_ != nullptr) slots_->insert(slots_->end(), piece_, piece_ + count + (last ? 1 : 0));
  }

 private:
  std::vector<uint16_t>* slots_;
  uint16_t piece_[kSlotPieceSize + 1];
};

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::vector<StreamChunk> ReadChunks(std::span<const uint8_t> stream) {
  std::vector<StreamChunk> chunks;
  MemoryInputter in(stream);
  auto codes = AllocateWorkArea<ChunkCodeTables>();
  bool block_start = true;
  while (!in.AtEnd()) {
    // Preset so that a read which delivers nothing counts as a block end, not as a chunk.
    uint8_t flag = kBlockEndFlag;
    in.ReadBytes(&flag, 1);
    if (flag != kChunkFlag) {
      block_start = true;
      continue;
    }
    StreamChunk& chunk = chunks.emplace_back();
    chunk.block_start = block_start;
    block_start = false;
    ReadChunkCounts(in, chunk.counts);
    // Sized to the full capacity, not to payload_size, so the bytes after the payload are zeros.
    chunk.payload.assign(kDecoderPayloadCapacity, 0);
    in.ReadBytes(chunk.payload.data(), chunk.counts.payload_size);
    SlotSink sink(&chunk.slots);
    DecodeChunkSlots(*codes, chunk.payload.data(), static_cast<int>(chunk.counts.slot_count),
                     sink);
    // The spare slots go on only after decoding, because the sink appends at the end of the array.
    chunk.slots.resize(chunk.slots.size() + kReserve);
  }
  return chunks;
}

double HuffmanStageSeconds(const std::vector<StreamChunk>& chunks) {
  SlotSink sink(nullptr);
  auto codes = AllocateWorkArea<ChunkCodeTables>();
  // The work area is allocated before the clock starts, so its cost stays out of the result.
  const auto start = std::chrono::steady_clock::now();
  for (const StreamChunk& chunk : chunks) {
    DecodeChunkSlots(*codes, chunk.payload.data(), static_cast<int>(chunk.counts.slot_count),
                     sink);
  }
  return Since(start);
}

double RolzStageSeconds(const std::vector<StreamChunk>& chunks) {
  auto tables = AllocateWorkArea<DecoderTables>();
  auto block = AllocateWorkArea<uint8_t>(kDecoderBlockCapacity);
  // Done once and untimed, unlike the match table reset, which is repeated inside the timed loop
  // for each block.
  InitLiteralRanking(*tables);
  const auto start = std::chrono::steady_clock::now();
  int position = 0;
  for (const StreamChunk& chunk : chunks) {
    if (chunk.block_start) {
      ResetMatchTables(*tables);
      // Each block starts again at the front of the one shared buffer, over the output of the
      // block before.
      position = 0;
    }
    RolzDecode(*tables, chunk.slots.data(), static_cast<int>(chunk.counts.slot_count),
               block.get(), position, static_cast<int>(chunk.counts.end_position));
  }
  return Since(start);
}

}  // namespace tavik::norix::bench
