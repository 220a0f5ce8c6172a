// Encode: the compressing driver. Reads the source in 16 MiB blocks, codes
// each block as chunks (one RolzEncode run plus two fresh Huffman codes per
// chunk) and writes them with their counts. After a chunk that barely
// compresses, the next chunk is coded at level 0, which is faster and does
// about as well on such data; a better chunk restores the requested level.
#include <algorithm>

#include "block_loops.h"
#include "chunk_writer.h"
#include "memory_overlap.h"
#include "norix_codec.h"
#include "rolz_encode.h"
#include "stream_format.h"
#include "work_areas.h"

namespace tavik::norix {
namespace {

// The longest block that `in` can fill: the bytes a memory source has left,
// a whole block for any other source.
int LongestBlock(Inputter& in) {
  const auto* memory = dynamic_cast<const MemoryInputter*>(&in);
  if (memory == nullptr) return kBlockSize;
  return static_cast<int>(std::min<uint64_t>(memory->Remaining(), kBlockSize));
}

class BlockEncoder {
 public:
  BlockEncoder(EncoderBuffers& buffers, Inputter& in, Outputter& out,
               ActionHandler& handler, int level)
      : buffers_(buffers), in_(in), out_(out), handler_(handler),
        level_(level), working_level_(level) {}

  // Codes blocks until the input ends; false as soon as an endpoint fails.
  // Empty input needs no work areas.
  bool Run() {
    if (in_.AtEnd() || in_.HasError()) return true;
    buffers_.Reserve(LongestBlock(in_));
    EncoderTables& tables = *buffers_.tables;
    ResetMovedRankings(tables);
    do {
      int block_length = 0;
      if (!FillBlock(block_length)) return false;
      tables.moved.AddStretch(buffers_.block.get(), 0, block_length);
      ResetMatchTablesForBlock(tables, buffers_.block.get(), block_length);
      int position = 0;
      while (position < block_length) {
        if (!EncodeChunk(block_length, position)) return false;
      }
      if (!WriteFlag(out_, kBlockEndFlag)) return false;
      handler_.OnBlock(buffers_.block.get(), static_cast<uint64_t>(block_length));
    } while (!in_.AtEnd() && !in_.HasError());
    return true;
  }

 private:
  // A block is full unless the input has ended. The areas were sized to
  // what the input said it holds; a source that delivers more makes them
  // grow to a whole block, the bytes already read kept.
  bool FillBlock(int& block_length) {
    while (!in_.AtEnd() && !in_.HasError() && block_length < kBlockSize) {
      if (block_length == buffers_.block_length()) {
        buffers_.Reserve(kBlockSize, block_length);
      }
      block_length += static_cast<int>(
          in_.ReadBytes(buffers_.block.get() + block_length,
                        static_cast<uint64_t>(buffers_.block_length() - block_length)));
      if (in_.HasError()) return false;
    }
    return true;
  }

  bool EncodeChunk(int block_length, int& position) {
    if (!WriteFlag(out_, kChunkFlag)) return false;
    const int chunk_start = position;
    const int slot_count =
        RolzEncode(*buffers_.tables, buffers_.block.get(), buffers_.symbols.get(),
                   block_length, position, working_level_, *buffers_.counts);
    const ChunkSlots chunk{chunk_start, position, buffers_.symbols.get(),
                           slot_count, buffers_.counts.get()};
    return WriteChunk(out_, chunk, buffers_.payload.get(), level_,
                      working_level_);
  }

  EncoderBuffers& buffers_;
  Inputter& in_;
  Outputter& out_;
  ActionHandler& handler_;
  const int level_;
  int working_level_;  // carries over from chunk to chunk and block to block
};

}  // namespace

void EncodeBlocks(EncoderBuffers& buffers, Inputter& in, Outputter& out,
                  ActionHandler& handler, int level) {
  BlockEncoder(buffers, in, out, handler, level).Run();
}

int Encode(Inputter& inputter, Outputter& outputter, ActionHandler& handler,
           int level) {
  RefuseOverlappingEndpoints(inputter, outputter, "Encode");
  StartCall(handler, inputter, outputter, /*is_encode=*/true);
  EncoderBuffers buffers;
  EncodeBlocks(buffers, inputter, outputter, handler, level);
  return FinishCall(handler, inputter, outputter);
}

}  // namespace tavik::norix
