// Encode: the compressing driver. Reads the source in 16 MiB blocks, codes
// each block as chunks (one RolzEncode run plus two fresh Huffman codes per
// chunk) and writes them with their counts. After a chunk that barely
// compresses, the next chunk is coded at level 0, which is faster and does
// about as well on such data; a better chunk restores the requested level.
#include "chunk_writer.h"
#include "fill_block.h"
#include "norix_codec.h"
#include "rolz_encode.h"
#include "stream_format.h"
#include "work_areas.h"

namespace tavik::norix {
namespace {

class BlockEncoder {
 public:
  BlockEncoder(Inputter& in, Outputter& out, ActionHandler& handler, int level)
      : in_(in), out_(out), handler_(handler), level_(level),
        working_level_(level) {
    InitLiteralRanking(*buffers_.tables);
    ResetMatchTables(*buffers_.tables);
  }

  // Codes blocks until the input ends; false as soon as an endpoint fails.
  bool Run() {
    while (!in_.AtEnd() && !in_.HasError()) {
      int block_length = 0;
      if (!FillBlock(in_, buffers_.block.get(), block_length)) return false;
      ResetMatchTables(*buffers_.tables);
      int position = 0;
      while (position < block_length) {
        if (!EncodeChunk(block_length, position)) return false;
      }
      if (!WriteFlag(out_, kBlockEndFlag)) return false;
      handler_.OnBlock(buffers_.block.get(), static_cast<uint64_t>(block_length));
    }
    return true;
  }

 private:
  bool EncodeChunk(int block_length, int& position) {
    if (!WriteFlag(out_, kChunkFlag)) return false;
    const int chunk_start = position;
    SlotCounts counts;
    const int slot_count =
        RolzEncode(*buffers_.tables, buffers_.block.get(), buffers_.symbols.get(),
                   block_length, position, working_level_, counts);
    const ChunkSlots chunk{chunk_start, position, buffers_.symbols.get(),
                           slot_count, &counts};
    return WriteChunk(out_, chunk, buffers_.payload.get(), level_,
                      working_level_);
  }

  Inputter& in_;
  Outputter& out_;
  ActionHandler& handler_;
  const int level_;
  int working_level_;  // carries over from chunk to chunk and block to block
  EncoderBuffers buffers_;
};

}  // namespace

int Encode(Inputter& inputter, Outputter& outputter, ActionHandler& handler,
           int level) {
  handler.inputter = &inputter;
  handler.is_encode = true;
  handler.outputter = &outputter;
  handler.OnStart();
  {
    BlockEncoder encoder(inputter, outputter, handler, level);
    encoder.Run();
    handler.OnFinish();
  }
  return inputter.HasError() || outputter.HasError() ? -1 : 0;
}

}  // namespace tavik::norix
