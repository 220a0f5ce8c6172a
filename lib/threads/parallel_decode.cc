// The threaded form of Decode: the block loop's stages as a pipeline of two
// threads.
//
//   calling thread: reads the stream, checks its counts, decodes each
//     chunk's Huffman codes into pieces of slots, and writes and reports
//     each finished block; every endpoint and handler call is made here;
//   ROLZ thread: turns the pieces into bytes, block after block, in two
//     block buffers taken in turn, so that one block is written while the
//     next is decoded.
//
// The ROLZ stage is the slowest, a chain of dependent loads from one symbol
// to the next, and a block needs the rankings the one before left behind:
// so there is one ROLZ thread, and the calling thread keeps it fed. Slots
// pass in pieces of part of a chunk, so that the ROLZ stage starts on a
// chunk's first piece while the rest is decoded, and a file of one block
// gains too. The calling thread writes when the ring of pieces is full,
// when the ROLZ stage has the most work in hand; a thread of its own for
// the writes made a third busy core, which slowed the ROLZ stage's loads
// more than it saved.
//
// A block whose first chunk fits in one piece, and a block of no chunk,
// gains nothing from the hand-off, which costs two thread wakes or more
// per block: the calling thread decodes it itself, as one thread does,
// once the blocks before it are out and the ROLZ thread waits with nothing
// in hand (so that the tables and the first block buffer are free). Streams
// of many empty or tiny blocks then cost what they cost on one thread; the
// blocks that Encode writes are all whole ones but the last.
//
// The outcome is one thread's. Each stage works in stream order and stops
// at its first failure, so the first failure in stream order is the first
// of some stage, and the stages' first failures compare so: a failed write
// or an exception from OnBlock comes before everything still in flight
// (nothing of a block is read before the block before it is out on one
// thread); the ROLZ stage's failure in chunk f comes before the calling
// thread's in a later chunk, but after a bad code in chunk f itself (one
// thread decodes a chunk's whole bit stream before it reports the bytes
// wrong).
#include "parallel_decode.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "available_processors.h"
#include "byte_access.h"
#include "chunk_decoder.h"
#include "chunk_reader.h"
#include "decode_errors.h"
#include "rolz_decode.h"
#include "stream_format.h"
#include "write_all.h"

namespace tavik::norix {
namespace {

// Pieces in flight between the Huffman and the ROLZ stage: 1 MiB of slots,
// two full chunks, so that the calling thread can read and set up the next
// chunk while the ROLZ stage works on this one.
constexpr int kPieceCount = 64;
constexpr int kPieceCapacity = kSlotPieceSize + 1;
// A calling thread that found the ring full waits until this many pieces
// are free again: one wake per half ring rather than one per piece.
constexpr int64_t kResumeFree = kPieceCount / 2;

enum class PieceKind : uint8_t {
  kSlots,      // slots of a chunk
  kBlockEnd,   // the block is complete: its flag 0, or the input's end
  kStreamEnd,  // nothing follows; a block still open is dropped
};

// A piece of slots, or a mark. The ROLZ stage takes each slot piece that
// does not continue a chunk as the first of the next one.
struct Piece {
  PieceKind kind = PieceKind::kSlots;
  bool last = false;  // a chunk's last piece (see SlotPieces)
  int count = 0;
  int end_position = 0;  // the chunk's
  std::exception_ptr past_end_error;
};

class ParallelDecoder final : private SlotPieces {
 public:
  // Throws std::bad_alloc when the pieces cannot be had.
  ParallelDecoder(DecoderBuffers& buffers, Inputter& in, Outputter& out,
                  ActionHandler& handler)
      : buffers_(buffers),
        in_(in),
        out_(out),
        handler_(handler),
        // One piece more than the ring holds, for the slots of a chunk that
        // nobody will read any more.
        slots_(AllocateWorkArea<uint16_t>((kPieceCount + 1) * kPieceCapacity)),
        buffer_{buffers.block.get(), nullptr} {
    InitLiteralRanking(*buffers_.tables);
  }

  ~ParallelDecoder() { StopAndJoin(); }

  // Starts the ROLZ thread. Throws std::system_error or std::bad_alloc when
  // it cannot be started.
  void Start() { rolz_thread_ = std::thread(&ParallelDecoder::RunRolzStage, this); }

  // Decodes the stream; returns or throws as one thread would.
  void Run() {
    std::exception_ptr read_error;
    try {
      ReadStream();
    } catch (...) {
      read_error = std::current_exception();
    }
    Drain();
    StopAndJoin();
    Resolve(read_error);
  }

 private:
  // ---- Calling thread: reading and the Huffman stage ----

  void ReadStream() {
    while (!in_.AtEnd()) {
      route_ = Route::kUndecided;
      position_here_ = 0;
      ChunkStep step;
      do {
        if (!rolz_idle_ && Stopping()) return;
        step = ReadChunk();
      } while (step == ChunkStep::kChunk);
      if (step == ChunkStep::kEndpointError || !EndBlock()) return;
    }
  }

  // A stream with a second block gets a second block buffer, so that one
  // block is written while the next is decoded (a stream of one block never
  // needs it). Without it, each block waits until the one before is out.
  void AddSecondBlock() {
    second_block_tried_ = true;
    try {
      second_block_ = AllocateWorkArea<uint8_t>(kDecoderBlockCapacity);
    } catch (const std::bad_alloc&) {
      return;
    }
    std::lock_guard lock(mutex_);
    buffer_[1] = second_block_.get();
  }

  // Reads the next chunk and decodes it here or hands its slots over, as
  // the block's first chunk decided; or sees the block end.
  ChunkStep ReadChunk() {
    ChunkCounts counts;
    const ChunkStep step = ReadChunkStart(in_, counts);
    if (step != ChunkStep::kChunk) return step;
    if (!ReadChunkPayload(in_, buffers_, counts.payload_size)) {
      return ChunkStep::kEndpointError;
    }
    if (route_ == Route::kUndecided) {
      const bool small = counts.slot_count <= static_cast<uint32_t>(kSlotPieceSize);
      // When the call stops meanwhile, the loop in ReadStream sees it.
      if (small && !WriteHandedBlocks()) return ChunkStep::kChunk;
      route_ = small ? Route::kHere : Route::kRolzStage;
      if (route_ == Route::kHere) ResetMatchTables(*buffers_.tables);
      rolz_idle_ = small;
    }
    if (route_ == Route::kHere) {
      if (!DecodeChunk(*buffers_.tables, *buffers_.codes, buffers_.payload.get(),
                       static_cast<int>(counts.slot_count), buffers_.block.get(),
                       position_here_, static_cast<int>(counts.end_position))) {
        FailDecode(DecodeErrorCode::kLzDecodeFailed);
      }
      return ChunkStep::kChunk;
    }
    if (blocks_handed_ > 0 && !second_block_tried_) AddSecondBlock();
    end_position_ = static_cast<int>(counts.end_position);
    DecodeChunkSlots(*buffers_.codes, buffers_.payload.get(),
                     static_cast<int>(counts.slot_count), *this);
    ++chunks_read_;
    return ChunkStep::kChunk;
  }

  // At the block's end: hands the end over, or writes and reports a block
  // decoded here (an empty block is one, once the blocks before it are
  // out). False when the call stops.
  bool EndBlock() {
    if (route_ == Route::kRolzStage) {
      PublishMark(PieceKind::kBlockEnd);
      ++blocks_handed_;
      return true;
    }
    if (route_ == Route::kUndecided && !WriteHandedBlocks()) return false;
    if (WriteAndReport(buffers_.block.get(), static_cast<uint64_t>(position_here_))) {
      return true;
    }
    std::lock_guard lock(mutex_);
    block_failed_ = true;
    StopLocked();
    return false;
  }

  // Writes the blocks handed over as the ROLZ stage finishes them, until
  // every one is out and that stage waits with nothing in hand; false when
  // the call stops first.
  bool WriteHandedBlocks() {
    if (rolz_idle_) return true;
    std::unique_lock lock(mutex_);
    for (;;) {
      WriteBlocks(lock);
      if (block_failed_ || stopping_) return false;
      if (blocks_out_ == blocks_handed_) {
        rolz_idle_ = true;
        return true;
      }
      if (rolz_done_) return false;
      caller_cv_.wait(lock, [&] { return rolz_done_ || blocks_out_ < blocks_decoded_; });
    }
  }

  uint16_t* BeginPiece() override {
    std::unique_lock lock(mutex_);
    for (;;) {
      discarding_ = stopping_ || rolz_done_;
      if (discarding_) return SlotsOf(kPieceCount);
      if (head_ - tail_ < kPieceCount) return SlotsOf(head_ % kPieceCount);
      // The ring is full: the ROLZ stage has the most work in hand, the time
      // to write what it has finished. (Should it have filled both block
      // buffers first, it stops taking pieces, and the ring fills.)
      WriteBlocks(lock);
      caller_cv_.wait(lock, [&] {
        return head_ - tail_ <= kPieceCount - kResumeFree || stopping_ ||
               rolz_done_ || blocks_out_ < blocks_decoded_;
      });
    }
  }

  void EndPiece(int count, bool last, std::exception_ptr past_end_error) override {
    Publish({PieceKind::kSlots, last, count, end_position_, std::move(past_end_error)});
  }

  void PublishMark(PieceKind kind) {
    BeginPiece();
    Piece mark;
    mark.kind = kind;
    Publish(std::move(mark));
  }

  // Hands the piece begun last to the ROLZ stage. Its ring place lies
  // outside what that stage reads until the head moves past it.
  void Publish(Piece piece) {
    if (discarding_) return;
    pieces_[head_ % kPieceCount] = std::move(piece);
    std::lock_guard lock(mutex_);
    ++head_;
    rolz_cv_.notify_one();
  }

  // Ends the ROLZ stage's input, then writes every block it finishes,
  // until it has ended or a block failed.
  void Drain() {
    PublishMark(PieceKind::kStreamEnd);
    std::unique_lock lock(mutex_);
    for (;;) {
      WriteBlocks(lock);
      if (block_failed_ || (rolz_done_ && blocks_out_ == blocks_decoded_)) return;
      caller_cv_.wait(lock, [&] { return rolz_done_ || blocks_out_ < blocks_decoded_; });
    }
  }

  // The first failure in stream order, now that every thread has ended.
  void Resolve(const std::exception_ptr& read_error) {
    if (block_failed_) {
      if (block_error_) std::rethrow_exception(block_error_);
      return;
    }
    if (rolz_failed_ && (!read_error || rolz_failed_chunk_ < chunks_read_)) {
      if (rolz_error_) std::rethrow_exception(rolz_error_);
      FailDecode(DecodeErrorCode::kLzDecodeFailed);
    }
    if (read_error) std::rethrow_exception(read_error);
  }

  // ---- Calling thread: finished blocks ----

  // Writes and reports each block the ROLZ stage has finished since, until
  // one fails; a failed block stops the call. Called with the lock held; it
  // is released around the endpoint and handler calls.
  void WriteBlocks(std::unique_lock<std::mutex>& lock) {
    while (!block_failed_ && blocks_out_ < blocks_decoded_) {
      const int64_t b = blocks_out_;
      lock.unlock();
      const bool out = WriteAndReport(block_data_[b % 2], block_sizes_[b % 2]);
      lock.lock();
      if (!out) {
        block_failed_ = true;
        StopLocked();
        return;
      }
      ++blocks_out_;
      rolz_cv_.notify_one();
    }
  }

  // False when the sink failed, or when it or OnBlock threw (block_error_).
  bool WriteAndReport(const uint8_t* block, uint64_t size) {
    try {
      if (!WriteAll(out_, block, size)) return false;
      handler_.OnBlock(block, size);
      return true;
    } catch (...) {
      block_error_ = std::current_exception();
      return false;
    }
  }

  // ---- ROLZ thread ----

  // A chunk's slots, piece after piece, as RolzDecodeSlots reads them.
  class ChunkSlots {
   public:
    ChunkSlots(ParallelDecoder& decoder, int64_t at) : decoder_(decoder) { Enter(at); }

    bool More() { return next_ < end_ || NextPiece(); }
    unsigned Next() {
      if (next_ == end_) [[unlikely]] return PastPiece();
      return *next_++;
    }

    // The calling thread stopped within the chunk: the bytes are void.
    bool stopped() const { return stopped_; }
    // The ROLZ stage read the slot after the last, and its code was bad.
    const std::exception_ptr& past_end_error() const { return past_end_error_; }

   private:
    void Enter(int64_t at) {
      piece_ = &decoder_.pieces_[at % kPieceCount];
      next_ = decoder_.SlotsOf(at % kPieceCount);
      end_ = next_ + piece_->count;
    }

    // At the end of a piece: moves to the chunk's next one, if any.
    NORIX_NOINLINE bool NextPiece() {
      if (piece_->last || stopped_) return false;
      decoder_.ReleasePiece();
      const int64_t at = decoder_.TakePiece();
      if (at < 0 || decoder_.pieces_[at % kPieceCount].kind != PieceKind::kSlots) {
        stopped_ = true;
        return false;
      }
      Enter(at);
      return true;
    }

    // A match's index read at a piece's end: in the next piece, or the
    // slot after the chunk's last. An index 0 ends the ROLZ stage's loop.
    NORIX_NOINLINE unsigned PastPiece() {
      if (!piece_->last) return NextPiece() ? *next_++ : 0;
      if (piece_->past_end_error) {
        past_end_error_ = piece_->past_end_error;
        return 0;
      }
      return *next_++;
    }

    ParallelDecoder& decoder_;
    const Piece* piece_ = nullptr;
    const uint16_t* next_ = nullptr;
    const uint16_t* end_ = nullptr;
    bool stopped_ = false;
    std::exception_ptr past_end_error_;
  };

  void RunRolzStage() {
    int64_t chunk = 0;  // chunks begun, numbered as the calling thread does
    int position = 0;
    uint8_t* block = nullptr;
    for (int64_t at; (at = TakePiece()) >= 0;) {
      const Piece& piece = pieces_[at % kPieceCount];
      if (piece.kind == PieceKind::kStreamEnd) break;
      if (block == nullptr) {
        block = OpenBlock();
        if (block == nullptr) break;
        position = 0;
      }
      if (piece.kind == PieceKind::kBlockEnd) {
        ReleasePiece();
        CloseBlock(position);
        block = nullptr;
        continue;
      }
      const int end_position = piece.end_position;
      ChunkSlots slots(*this, at);
      const bool decoded = RolzDecodeSlots(*buffers_.tables, slots, block, position,
                                           end_position) &&
                           position == end_position;
      if (slots.stopped()) break;
      if (slots.past_end_error() || !decoded) {
        FailRolz(chunk, slots.past_end_error());
        break;
      }
      ReleasePiece();
      ++chunk;
    }
    std::lock_guard lock(mutex_);
    rolz_done_ = true;
    caller_cv_.notify_one();
  }

  // The place of the next piece in the ring, waiting for it; -1 once the
  // call stops.
  int64_t TakePiece() {
    std::unique_lock lock(mutex_);
    rolz_cv_.wait(lock, [&] { return stopping_ || tail_ < head_; });
    return stopping_ ? -1 : tail_;
  }

  void ReleasePiece() {
    std::lock_guard lock(mutex_);
    ++tail_;
    if (head_ - tail_ == kPieceCount - kResumeFree) caller_cv_.notify_one();
  }

  // A buffer for the next block, the one the block before did not take
  // where there are two, with the match tables reset, once no block still
  // to go out holds it; null once the call stops.
  uint8_t* OpenBlock() {
    std::unique_lock lock(mutex_);
    const auto buffers = [&] { return buffer_[1] != nullptr ? 2 : 1; };
    rolz_cv_.wait(lock, [&] { return stopping_ || blocks_decoded_ - blocks_out_ < buffers(); });
    if (stopping_) return nullptr;
    uint8_t* block = buffer_[buffers() == 2 && last_block_ == buffer_[0] ? 1 : 0];
    last_block_ = block;
    block_data_[blocks_decoded_ % 2] = block;
    lock.unlock();
    ResetMatchTables(*buffers_.tables);
    return block;
  }

  void CloseBlock(int size) {
    std::lock_guard lock(mutex_);
    block_sizes_[blocks_decoded_ % 2] = static_cast<uint64_t>(size);
    ++blocks_decoded_;
    caller_cv_.notify_one();
  }

  void FailRolz(int64_t chunk, const std::exception_ptr& error) {
    std::lock_guard lock(mutex_);
    rolz_failed_ = true;
    rolz_failed_chunk_ = chunk;
    rolz_error_ = error;
  }

  // ---- Shared ----

  uint16_t* SlotsOf(int64_t place) { return slots_.get() + place * kPieceCapacity; }

  bool Stopping() {
    std::lock_guard lock(mutex_);
    return stopping_ || rolz_done_;
  }

  void StopAndJoin() {
    {
      std::lock_guard lock(mutex_);
      StopLocked();
    }
    if (rolz_thread_.joinable()) rolz_thread_.join();
  }

  void StopLocked() {
    stopping_ = true;
    rolz_cv_.notify_one();
  }

  DecoderBuffers& buffers_;
  Inputter& in_;
  Outputter& out_;
  ActionHandler& handler_;
  WorkArea<uint16_t> slots_;
  WorkArea<uint8_t> second_block_;
  std::thread rolz_thread_;

  // The ring: places head_ % kPieceCount onwards are the calling thread's
  // to fill, places tail_ to head_ the ROLZ stage's to read.
  std::array<Piece, kPieceCount> pieces_;

  // The calling thread's own.
  enum class Route { kUndecided, kHere, kRolzStage };
  Route route_ = Route::kUndecided;  // where the current block is decoded
  int position_here_ = 0;            // of a block decoded here
  // Nothing handed over is still in the ROLZ stage or unwritten, so nothing
  // changes on the other thread until the next hand-off: a block decoded
  // here needs no lock.
  bool rolz_idle_ = true;
  int64_t chunks_read_ = 0;    // chunks whose slots were all handed over
  int64_t blocks_handed_ = 0;  // blocks whose end was handed over
  bool second_block_tried_ = false;
  int end_position_ = 0;     // of the chunk being handed over
  bool discarding_ = false;  // the piece begun last goes to nobody
  bool block_failed_ = false;
  std::exception_ptr block_error_;

  // Guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable caller_cv_;
  std::condition_variable rolz_cv_;
  int64_t head_ = 0;
  int64_t tail_ = 0;
  uint8_t* buffer_[2];  // the block buffers; the second once it is had
  uint8_t* last_block_ = nullptr;  // the ROLZ stage's last buffer
  bool stopping_ = false;
  bool rolz_done_ = false;
  bool rolz_failed_ = false;
  int64_t rolz_failed_chunk_ = 0;
  std::exception_ptr rolz_error_;
  // Blocks the ROLZ stage finished, and those written and reported since;
  // block b's bytes and size in place b % 2.
  int64_t blocks_decoded_ = 0;
  int64_t blocks_out_ = 0;
  uint8_t* block_data_[2] = {nullptr, nullptr};
  uint64_t block_sizes_[2] = {0, 0};
};

}  // namespace

int DecodeThreadCount(int threads) {
  if (threads == 0) threads = AvailableProcessors();
  return threads > 1 ? 2 : 1;
}

void DecodeInParallel(DecoderBuffers& buffers, Inputter& in, Outputter& out,
                      ActionHandler& handler, bool& started) {
  started = false;
  std::optional<ParallelDecoder> decoder;
  try {
    buffers.StartCall();
    buffers.ReserveWhole();
    decoder.emplace(buffers, in, out, handler);
    decoder->Start();
  } catch (const std::bad_alloc&) {
    return;
  } catch (const std::system_error&) {
    return;
  }
  started = true;
  decoder->Run();
}

}  // namespace tavik::norix
