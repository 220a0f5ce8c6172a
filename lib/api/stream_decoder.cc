// StreamDecoder: Decode turned inside out. The chunk flag, the three counts
// and the payload are gathered from the caller's pieces as they come, each
// checked where Decode checks it; a chunk is decoded into the block as soon
// as its payload is complete, and its bytes wait there until the caller's
// output has taken them, before any more input is taken.
#include <algorithm>
#include <memory>

#include "chunk_decoder.h"
#include "decode_errors.h"
#include "norix_codec.h"
#include "pending_bytes.h"
#include "rolz_decode.h"
#include "stream_format.h"
#include "stream_input.h"
#include "work_areas.h"

namespace tavik::norix {
namespace {

uint32_t BigEndian32(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// Where the stream stands between two bytes.
enum class Part {
  kFlag,     // a chunk flag or a block's closing flag comes next
  kCounts,   // inside a chunk's three counts
  kPayload,  // inside a chunk's payload
};

}  // namespace

struct StreamDecoder::State {
  State() { Restart(); }

  void Restart() {
    buffers.StartCall();
    part = Part::kFlag;
    position = 0;
    rankings_ready = false;
    block_started = false;
    ended = false;
    pending.Clear();
  }

  size_t Decompress(StreamOutput& output, StreamInput& input, bool end) {
    CheckNoInputAfterEnd(ended, input, "tavik::norix::StreamDecoder::Decompress()");
    for (;;) {
      pending.Drain(output);
      if (!pending.empty()) break;
      if (part == Part::kPayload && got == counts.payload_size) {
        DecodeReadyChunk();
        continue;
      }
      if (InputTaken(input)) break;
      switch (part) {
        case Part::kFlag:
          TakeFlag(input);
          break;
        case Part::kCounts:
          TakeCounts(input);
          break;
        case Part::kPayload:
          TakePayload(input);
          break;
      }
    }
    if (end && InputTaken(input)) {
      ended = true;
      // A cut between chunks cannot be told from a complete stream.
      if (part != Part::kFlag) FailDecode(DecodeErrorCode::kTruncatedStream);
    }
    return pending.size();
  }

 private:
  void TakeFlag(StreamInput& input) {
    const uint8_t flag = input.bytes[input.pos++];
    if (flag > kChunkFlag) FailDecode(DecodeErrorCode::kInvalidFlag);
    if (flag == kBlockEndFlag) {
      // The block's bytes have all been handed out: nothing is pending.
      position = 0;
      block_started = false;
      return;
    }
    part = Part::kCounts;
    got = 0;
  }

  void TakeCounts(StreamInput& input) {
    got += static_cast<uint32_t>(
        TakeInput(input, count_bytes + got, sizeof count_bytes - got));
    if (got < sizeof count_bytes) return;
    counts = {BigEndian32(count_bytes), BigEndian32(count_bytes + 4),
              BigEndian32(count_bytes + 8)};
    if (!ChunkCountsFit(counts)) FailDecode(DecodeErrorCode::kInvalidBlockSize);
    ReadyTables();
    buffers.Reserve(counts, position);
    part = Part::kPayload;
    got = 0;
  }

  void TakePayload(StreamInput& input) {
    got += static_cast<uint32_t>(
        TakeInput(input, buffers.payload.get() + got, counts.payload_size - got));
    buffers.payload_stored = std::max(buffers.payload_stored, static_cast<size_t>(got));
  }

  // The tables' set-up, as Decode does it: at the first chunk of the stream
  // and of each block.
  void ReadyTables() {
    if (block_started) return;
    if (!rankings_ready) {
      buffers.ReserveTables();
      InitLiteralRanking(*buffers.tables);
      rankings_ready = true;
    }
    ResetMatchTables(*buffers.tables);
    block_started = true;
  }

  void DecodeReadyChunk() {
    const int chunk_start = position;
    if (!DecodeChunk(*buffers.tables, *buffers.codes, buffers.payload.get(),
                     static_cast<int>(counts.slot_count), buffers.block.get(), position,
                     static_cast<int>(counts.end_position))) {
      FailDecode(DecodeErrorCode::kLzDecodeFailed);
    }
    pending.Set(std::span<const uint8_t>(buffers.block.get() + chunk_start,
                                         static_cast<size_t>(position - chunk_start)));
    part = Part::kFlag;
  }

  DecoderBuffers buffers;
  Part part = Part::kFlag;
  uint8_t count_bytes[12] = {};
  uint32_t got = 0;  // bytes of the counts or of the payload taken so far
  ChunkCounts counts = {};
  int position = 0;             // block bytes restored so far
  bool rankings_ready = false;  // once per stream
  bool block_started = false;   // once per block
  bool ended = false;           // a call with end took the last input
  PendingBytes pending;
};

StreamDecoder::StreamDecoder() noexcept = default;
StreamDecoder::~StreamDecoder() = default;
StreamDecoder::StreamDecoder(StreamDecoder&& other) noexcept
    : state_(std::move(other.state_)), failure_(std::move(other.failure_)) {
  other.failure_ = nullptr;
}
StreamDecoder& StreamDecoder::operator=(StreamDecoder&& other) noexcept {
  if (this != &other) {
    state_ = std::move(other.state_);
    failure_ = std::move(other.failure_);
    other.failure_ = nullptr;
  }
  return *this;
}

void StreamDecoder::Reset() noexcept {
  failure_ = nullptr;
  if (state_) state_->Restart();
}

void StreamDecoder::SetThreads(int) noexcept {}

size_t StreamDecoder::Decompress(StreamOutput& output, StreamInput& input, bool end) {
  RefuseOverlap(output, input, "StreamDecoder::Decompress");
  if (failure_) std::rethrow_exception(failure_);
  try {
    if (!state_) state_ = std::make_unique<State>();
    return state_->Decompress(output, input, end);
  } catch (...) {
    failure_ = std::current_exception();
    throw;
  }
}

}  // namespace tavik::norix
