// Encode: the compressing driver. Reads the source in 16 MiB blocks, codes
// each block as chunks (one RolzEncode run plus two fresh Huffman codes per
// chunk) and writes them with their counts. After a chunk that barely
// compresses, the next chunk is coded at level 0, which is faster and does
// about as well on such data; a better chunk restores the requested level.
#include <algorithm>
#include <typeinfo>

#include "block_loops.h"
#include "chunk_writer.h"
#include "memory_overlap.h"
#include "norix_codec.h"
#include "rolz_encode.h"
#include "stream_format.h"
#include "work_areas.h"

namespace tavik::norix {
namespace {

class BlockEncoder {
 public:
  BlockEncoder(EncoderBuffers& buffers, Inputter& in, Outputter& out,
               ActionHandler& handler, int level)
      : buffers_(buffers), in_(in), out_(out), handler_(handler),
        memory_(typeid(in) == typeid(MemoryInputter)
                    ? static_cast<MemoryInputter*>(&in)
                    : nullptr),
        level_(level), working_level_(level) {}

  // Codes blocks until the input ends; false as soon as an endpoint fails.
  // Empty input needs no work areas. A MemoryInputter's blocks are coded
  // where they lie, since the ROLZ stage reads nothing past a block's end:
  // no block area, no copy. Any other source, a class derived from
  // MemoryInputter too (it may read otherwise), fills the block area, sized
  // for a whole block as its length is not known.
  bool Run() {
    if (in_.AtEnd() || in_.HasError()) return true;
    if (memory_ != nullptr) {
      buffers_.ReserveCoding(MemoryBlockLength());
    } else {
      buffers_.Reserve(kBlockSize);
    }
    EncoderTables& tables = *buffers_.tables;
    ResetMovedRankings(tables);
    do {
      const uint8_t* block = nullptr;
      int block_length = 0;
      if (!NextBlock(block, block_length)) return false;
      tables.moved.AddStretch(block, 0, block_length);
      ResetMatchTablesForBlock(tables, block, block_length);
      int position = 0;
      while (position < block_length) {
        if (!EncodeChunk(block, block_length, position)) return false;
      }
      if (!WriteFlag(out_, kBlockEndFlag)) return false;
      handler_.OnBlock(block, static_cast<uint64_t>(block_length));
    } while (!in_.AtEnd() && !in_.HasError());
    return true;
  }

 private:
  // The next block of a memory source: the bytes it has left, at most a
  // block's worth.
  int MemoryBlockLength() const {
    return static_cast<int>(std::min<uint64_t>(memory_->Remaining(), kBlockSize));
  }

  // Takes the next block from the source; false when the source failed.
  bool NextBlock(const uint8_t*& block, int& block_length) {
    if (memory_ != nullptr) {
      block_length = MemoryBlockLength();
      block = memory_->data().data() + memory_->byte_count;
      memory_->byte_count += static_cast<uint64_t>(block_length);
      return true;
    }
    block = buffers_.block.get();
    return FillBlock(block_length);
  }

  // A block is full unless the input has ended.
  bool FillBlock(int& block_length) {
    while (!in_.AtEnd() && !in_.HasError() && block_length < kBlockSize) {
      block_length += static_cast<int>(
          in_.ReadBytes(buffers_.block.get() + block_length,
                        static_cast<uint64_t>(kBlockSize - block_length)));
      if (in_.HasError()) return false;
    }
    return true;
  }

  bool EncodeChunk(const uint8_t* block, int block_length, int& position) {
    if (!WriteFlag(out_, kChunkFlag)) return false;
    const int chunk_start = position;
    const int slot_count =
        RolzEncode(*buffers_.tables, block, buffers_.symbols.get(),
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
  MemoryInputter* const memory_;  // null for any other source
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
