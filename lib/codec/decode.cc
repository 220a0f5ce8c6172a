// Decode: the decompressing driver. Splits the stream into blocks and
// chunks, checks every count it reads, decodes each chunk (Huffman and
// ROLZ stages in one pass, symbol by symbol) and writes a
// block once its closing flag, or the end of the input, arrives.
#include "chunk_decoder.h"
#include "chunk_reader.h"
#include "decode_errors.h"
#include "norix_codec.h"
#include "parallel_decode.h"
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
    InitLiteralRanking(*buffers_.tables);
    ResetMatchTables(*buffers_.tables);
  }

  // Decodes blocks until the input ends; false as soon as an endpoint fails.
  bool Run() {
    while (!in_.AtEnd()) {
      ResetMatchTables(*buffers_.tables);
      int position = 0;
      ChunkStep step;
      do {
        step = ReadChunk(position);
      } while (step == ChunkStep::kChunk);
      if (step == ChunkStep::kEndpointError) return false;
      if (!WriteAll(out_, buffers_.block.get(), static_cast<uint64_t>(position))) {
        return false;
      }
      handler_.OnBlock(buffers_.block.get(), static_cast<uint64_t>(position));
    }
    return true;
  }

 private:
  // Decodes the next chunk of the block at `position`, or sees the block end.
  ChunkStep ReadChunk(int& position) {
    ChunkCounts counts;
    const ChunkStep step = ReadChunkStart(in_, counts);
    if (step != ChunkStep::kChunk) return step;
    if (!ReadChunkPayload(in_, buffers_.payload.get(), counts.payload_size)) {
      return ChunkStep::kEndpointError;
    }
    if (!DecodeChunk(*buffers_.tables, buffers_.payload.get(),
                     static_cast<int>(counts.slot_count), buffers_.block.get(),
                     position, static_cast<int>(counts.end_position))) {
      FailDecode(kLzDecodeFailed);
    }
    return ChunkStep::kChunk;
  }

  DecoderBuffers& buffers_;
  Inputter& in_;
  Outputter& out_;
  ActionHandler& handler_;
};

}  // namespace

int Decode(Inputter& inputter, Outputter& outputter, ActionHandler& handler) {
  return Decode(inputter, outputter, handler, DecodeOptions{});
}

int Decode(Inputter& inputter, Outputter& outputter, ActionHandler& handler,
           const DecodeOptions& options) {
  handler.inputter = &inputter;
  handler.outputter = &outputter;
  handler.is_encode = false;
  handler.OnStart();
  {
    DecoderBuffers buffers;
    if (!DecodeInParallel(buffers, inputter, outputter, handler, options.threads)) {
      BlockDecoder(buffers, inputter, outputter, handler).Run();
    }
    handler.OnFinish();
  }
  return inputter.HasError() || outputter.HasError() ? -1 : 0;
}

}  // namespace tavik::norix
