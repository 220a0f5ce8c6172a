// Decode: the decompressing driver. Splits the stream into blocks and
// chunks, checks every count it reads, decodes each chunk (Huffman and
// ROLZ stages in one pass, symbol by symbol) and writes a
// block once its closing flag, or the end of the input, arrives.
#include "block_loops.h"
#include "chunk_decoder.h"
#include "chunk_reader.h"
#include "decode_errors.h"
#include "memory_overlap.h"
#include "norix_codec.h"
#include "rolz_decode.h"
#include "stream_format.h"
#include "work_areas.h"
#include "write_all.h"

namespace tavik::norix {
namespace {

class BlockDecoder {
 public:
  BlockDecoder(DecoderBuffers& buffers, Inputter& in, Outputter& out,
               ActionHandler& handler)
      : buffers_(buffers), in_(in), out_(out), handler_(handler) {
    buffers_.StartCall();
  }

  // Decodes blocks until the input ends; false as soon as an endpoint fails.
  bool Run() {
    while (!in_.AtEnd()) {
      int position = 0;
      block_started_ = false;
      ChunkStep step;
      do {
        step = ReadChunk(position);
      } while (step == ChunkStep::kChunk);
      if (step == ChunkStep::kEndpointError) return false;
      if (!WriteAll(out_, BlockBytes(), static_cast<uint64_t>(position))) {
        return false;
      }
      handler_.OnBlock(BlockBytes(), static_cast<uint64_t>(position));
    }
    return true;
  }

 private:
  // The current block's bytes, valid even before a chunk has obtained the
  // area: a stream of empty blocks never does.
  const uint8_t* BlockBytes() const {
    static constexpr uint8_t kNoBytes[1] = {};
    return buffers_.block.get() != nullptr ? buffers_.block.get() : kNoBytes;
  }

  // Decodes the next chunk of the block at `position`, or sees the block end.
  ChunkStep ReadChunk(int& position) {
    ChunkCounts counts;
    const ChunkStep step = ReadChunkStart(in_, counts);
    if (step != ChunkStep::kChunk) return step;
    ReadyTables();
    buffers_.Reserve(counts, position);
    if (!ReadChunkPayload(in_, buffers_, counts.payload_size)) {
      return ChunkStep::kEndpointError;
    }
    if (!DecodeChunk(*buffers_.tables, *buffers_.codes, buffers_.payload.get(),
                     static_cast<int>(counts.slot_count), buffers_.block.get(),
                     position, static_cast<int>(counts.end_position))) {
      FailDecode(DecodeErrorCode::kLzDecodeFailed);
    }
    return ChunkStep::kChunk;
  }

  // The tables' set-up, at the first chunk of the call and of each block:
  // a stream of empty blocks never needs them, and an empty block costs
  // no more than its flag.
  void ReadyTables() {
    if (block_started_) return;
    if (!rankings_ready_) {
      buffers_.ReserveTables();
      ResetMovedRankings(*buffers_.tables);
      rankings_ready_ = true;
    }
    ResetMatchTables(*buffers_.tables);
    block_started_ = true;
  }

  DecoderBuffers& buffers_;
  Inputter& in_;
  Outputter& out_;
  ActionHandler& handler_;
  bool rankings_ready_ = false;  // once per call
  bool block_started_ = false;   // once per block
};

}  // namespace

void DecodeBlocks(DecoderBuffers& buffers, Inputter& in, Outputter& out,
                  ActionHandler& handler) {
  BlockDecoder(buffers, in, out, handler).Run();
}

int Decode(Inputter& inputter, Outputter& outputter, ActionHandler& handler) {
  RefuseOverlappingEndpoints(inputter, outputter, "Decode");
  StartCall(handler, inputter, outputter, /*is_encode=*/false);
  DecoderBuffers buffers;
  DecodeBlocks(buffers, inputter, outputter, handler);
  return FinishCall(handler, inputter, outputter);
}

}  // namespace tavik::norix
