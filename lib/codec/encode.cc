// Encode: the compressing driver. Reads the source in 16 MiB blocks, codes
// each block as chunks (one RolzEncode run plus two fresh Huffman codes per
// chunk) and writes them with their counts. After a chunk that barely
// compresses, the next chunk is coded at level 0, which is faster and does
// about as well on such data; a better chunk restores the requested level.
#include <stdexcept>

#include "chunk_encoder.h"
#include "norix_codec.h"
#include "rolz_encode.h"
#include "stream_format.h"
#include "work_areas.h"
#include "write_all.h"

namespace tavik::norix {
namespace {

// Payload bytes per covered byte (plus one) above which the next chunk
// falls back to level 0.
constexpr double kFallbackRatio = 0.95;

bool WriteFlag(Outputter& out, uint8_t flag) {
  out.WriteBytes(&flag, 1);
  return !out.HasError();
}

bool WriteCount(Outputter& out, uint32_t value) {
  WriteUint32(out, value);
  return !out.HasError();
}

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
      if (!FillBlock(block_length)) return false;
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
  // A block is full unless the input has ended.
  bool FillBlock(int& block_length) {
    uint8_t* block = buffers_.block.get();
    while (!in_.AtEnd() && !in_.HasError() && block_length < kBlockSize) {
      block_length += static_cast<int>(
          in_.ReadBytes(block + block_length, kBlockSize - block_length));
      if (in_.HasError()) return false;
    }
    return true;
  }

  bool EncodeChunk(int block_length, int& position) {
    if (!WriteFlag(out_, kChunkFlag)) return false;
    const int chunk_start = position;
    SlotCounts counts;
    const int slot_count =
        RolzEncode(*buffers_.tables, buffers_.block.get(), buffers_.symbols.get(),
                   block_length, position, working_level_, counts);
    const int payload_size = WriteChunkPayload(buffers_.symbols.get(), slot_count,
                                               counts, buffers_.payload.get());
    // In practice the codes keep a chunk's average far below the 12 bits per
    // slot it would take to pass the limit (random data takes about 8), but
    // no bound proves it, and failing beats writing a stream that Decode
    // rejects.
    if (payload_size > kMaxPayloadSize) {
      throw std::runtime_error(
          "tavik::norix::Encode(): chunk payload above 393216 bytes.");
    }
    const double ratio =
        static_cast<double>(payload_size) / (position - chunk_start + 1);
    working_level_ = ratio > kFallbackRatio ? 0 : level_;

    return WriteCount(out_, static_cast<uint32_t>(position)) &&
           WriteCount(out_, static_cast<uint32_t>(slot_count)) &&
           WriteCount(out_, static_cast<uint32_t>(payload_size)) &&
           WriteAll(out_, buffers_.payload.get(), static_cast<uint64_t>(payload_size));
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
