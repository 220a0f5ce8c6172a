// StreamEncoder: Encode turned inside out. The caller's input is gathered
// into the block until it is full or the input ends, exactly where Encode's
// reads would end it; then the block is coded one chunk per step, and each
// chunk's bytes wait in the work areas until the caller's output has taken
// them, before the next chunk is coded.
#include <algorithm>
#include <memory>
#include <system_error>

#include "chunk_writer.h"
#include "encode_handoff.h"
#include "norix_codec.h"
#include "pending_bytes.h"
#include "rolz_encode.h"
#include "stream_format.h"
#include "stream_input.h"
#include "work_areas.h"

namespace tavik::norix {
namespace {

void PutBigEndian32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

}  // namespace

struct StreamEncoder::State {
  explicit State(int requested_level) { Restart(requested_level); }

  void Restart(int requested_level) {
    level = requested_level;
    working_level = requested_level;
    rankings_ready = false;
    block_length = 0;
    coding = false;
    ended = false;
    pending.Clear();
  }

  size_t Compress(StreamOutput& output, StreamInput& input, bool end) {
    CheckNoInputAfterEnd(ended, input, "tavik::norix::StreamEncoder::Compress()");
    for (;;) {
      pending.Drain(output);
      if (!pending.empty()) break;
      if (coding) {
        CodeChunk();
        continue;
      }
      Gather(input);
      if (block_length == kBlockSize ||
          (end && InputTaken(input) && block_length > 0)) {
        StartBlock();
        continue;
      }
      break;
    }
    if (end && InputTaken(input)) ended = true;
    return pending.size();
  }

 private:
  // Copies input into the block. How long the input is stays unknown, so
  // the areas are those of a whole block from the first byte on, as for
  // Encode over a file: touched only as far as the input goes, and never
  // copied to grow.
  void Gather(StreamInput& input) {
    const size_t most = std::min(input.bytes.size() - input.pos,
                                 static_cast<size_t>(kBlockSize - block_length));
    if (most == 0) return;
    buffers.Reserve(kBlockSize);
    block_length += static_cast<int>(
        TakeInput(input, buffers.block.get() + block_length, most));
  }

  void StartBlock() {
    if (!rankings_ready) {
      InitLiteralRanking(*buffers.tables);
      rankings_ready = true;
    }
    ResetMatchTablesForBlock(*buffers.tables, buffers.block.get(), block_length);
    position = 0;
    coding = true;
  }

  // Codes the block's next chunk and leaves its bytes pending: the flag and
  // counts, the payload, and after the block's last chunk its closing flag.
  void CodeChunk() {
    const int chunk_start = position;
    const int slot_count =
        RolzEncode(*buffers.tables, buffers.block.get(), buffers.symbols.get(),
                   block_length, position, working_level, *buffers.counts);
    const ChunkSlots chunk{chunk_start, position, buffers.symbols.get(), slot_count,
                           buffers.counts.get()};
    const int payload_size =
        norix::CodeChunk(chunk, buffers.payload.get(), level, working_level);
    head[0] = kChunkFlag;
    PutBigEndian32(head + 1, static_cast<uint32_t>(position));
    PutBigEndian32(head + 5, static_cast<uint32_t>(slot_count));
    PutBigEndian32(head + 9, static_cast<uint32_t>(payload_size));
    const bool block_ends = position == block_length;
    pending.Set(head, std::span(buffers.payload.get(), static_cast<size_t>(payload_size)),
                block_ends ? std::span(&kBlockEnd, 1) : std::span<const uint8_t>());
    if (block_ends) {
      coding = false;
      block_length = 0;
    }
  }

  static constexpr uint8_t kBlockEnd = kBlockEndFlag;

  EncoderBuffers buffers;
  int level = 0;          // as requested
  int working_level = 0;  // carries over from chunk to chunk and block to block
  bool rankings_ready = false;  // once per stream
  int block_length = 0;   // bytes gathered into the block
  int position = 0;       // coded up to here while `coding`
  bool coding = false;    // the block is full or the last, and being coded
  bool ended = false;     // a call with end took the last input
  uint8_t head[13] = {};  // the pending chunk's flag and counts
  PendingBytes pending;
};

StreamEncoder::StreamEncoder(int level) noexcept : level_(level) {}
StreamEncoder::~StreamEncoder() = default;
StreamEncoder::StreamEncoder(StreamEncoder&& other) noexcept { *this = std::move(other); }
StreamEncoder& StreamEncoder::operator=(StreamEncoder&& other) noexcept {
  if (this != &other) {
    state_ = std::move(other.state_);
    threaded_ = std::move(other.threaded_);
    level_ = other.level_;
    threads_ = other.threads_;
    started_ = other.started_;
    failure_ = std::move(other.failure_);
    other.level_ = 0;
    other.threads_ = 1;
    other.started_ = false;
    other.failure_ = nullptr;
  }
  return *this;
}

void StreamEncoder::Reset(int level) noexcept {
  level_ = level;
  failure_ = nullptr;
  threaded_.reset();
  started_ = false;
  if (state_) state_->Restart(level);
}

void StreamEncoder::SetThreads(int threads) noexcept { threads_ = threads; }

size_t StreamEncoder::Compress(StreamOutput& output, StreamInput& input, bool end) {
  RefuseOverlap(output, input, "StreamEncoder::Compress");
  if (failure_) std::rethrow_exception(failure_);
  try {
    if (!started_) {
      // The stream's first call settles its threads. Where the thread
      // cannot be had, the calling thread writes the same stream.
      started_ = true;
      if (threads_ == 0 || threads_ > 1) {
        try {
          threaded_ = std::make_unique<EncodeHandoff>(level_, threads_);
        } catch (const std::system_error&) {
        }
      }
    }
    if (threaded_) return threaded_->Compress(output, input, end);
    if (!state_) state_ = std::make_unique<State>(level_);
    return state_->Compress(output, input, end);
  } catch (...) {
    failure_ = std::current_exception();
    // No thread stays behind an error.
    threaded_.reset();
    throw;
  }
}

}  // namespace tavik::norix
