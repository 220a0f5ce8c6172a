// Encode on worker threads: the single-threaded stream, byte for byte, from
// blocks coded side by side (block_stages.h says how).
//
// A block goes through four steps:
//  1. read, by the calling thread, at most max_blocks_ blocks ahead of the
//     output;
//  2. parsed, by any worker, each chunk at a guess of its working level;
//  3. ranked, by one worker at a time, in stream order, which checks the
//     guesses;
//  4. packed, by any worker;
// and is then written, by the calling thread, in stream order. A worker
// packs before it parses, so that the output goes on; the one that parses
// the block next in stream order takes the ranking turn and ranks for as
// long as the next block is parsed.
//
// The calling thread makes every endpoint and handler call, in the order of
// the single-threaded driver: reading ahead only moves reads earlier, and a
// read that throws is held back until the blocks read before it are
// written. Workers touch only the blocks handed to them, their own tables
// and, while ranking, the stream's rankings. Nothing allocates once the
// call runs but a block area or a worker added as the input asks for it,
// which, if it cannot be had, leaves the call with those it has.
#include "parallel_encode.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "available_processors.h"
#include "block_stages.h"
#include "chunk_writer.h"
#include "fill_block.h"
#include "memory_budget.h"
#include "norix_codec.h"
#include "stream_format.h"
#include "work_areas.h"

namespace tavik::norix {
namespace {

// A worker thread and its own match tables.
struct Worker {
  WorkArea<EncoderTables> tables = AllocateWorkArea<EncoderTables>();
  std::thread thread;
};

class ParallelEncoder {
 public:
  // Obtains what any threaded run needs: the ranking state, one block and
  // one worker. Throws std::bad_alloc or std::system_error when it cannot;
  // more blocks and workers come as the input asks for them.
  ParallelEncoder(Inputter& in, Outputter& out, ActionHandler& handler,
                  int level, const EncodePlan& plan, ParallelEncodeReport& report)
      : in_(in), out_(out), handler_(handler), level_(level),
        max_workers_(plan.workers), max_blocks_(plan.blocks), report_(report),
        stream_ranking_(level) {
    InitLiteralRanking(initial_ranking_.get());
    blocks_.reserve(max_blocks_);
    free_blocks_.reserve(max_blocks_);
    stream_.reserve(max_blocks_);
    workers_.reserve(max_workers_);
    AddBlock();
    StartWorker();  // last: nothing may throw once a thread runs
  }

  ~ParallelEncoder() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    for (const auto& worker : workers_) worker->thread.join();
  }

  ParallelEncoder(const ParallelEncoder&) = delete;
  ParallelEncoder& operator=(const ParallelEncoder&) = delete;

  // Codes blocks until the input ends; false as soon as an endpoint fails.
  bool Run() {
    for (;;) {
      ReadAhead();
      BlockInFlight* block = OldestBlock();
      if (block == nullptr) break;
      WaitUntilPacked(*block);
      if (!WriteBlock(*block)) return false;
      RetireOldest();
    }
    if (input_exception_) std::rethrow_exception(input_exception_);
    return !in_.HasError();
  }

 private:
  // ---- The calling thread ----

  void ReadAhead() {
    while (!input_done_ && read_ - written_ < static_cast<int64_t>(max_blocks_)) {
      if (InputEnded()) {
        input_done_ = true;
        return;
      }
      BlockInFlight* block = FreeBlock();
      if (block == nullptr) return;
      if (!ReadBlock(*block)) {
        input_done_ = true;
        free_blocks_.push_back(block);
        return;
      }
      Submit(*block);
    }
  }

  // A block area not in use, new if need be; null when none can be had
  // (the call then goes on with those it has).
  BlockInFlight* FreeBlock() {
    if (free_blocks_.empty()) {
      try {
        AddBlock();
      } catch (const std::bad_alloc&) {
        max_blocks_ = blocks_.size();
        return nullptr;
      }
    }
    BlockInFlight* block = free_blocks_.back();
    free_blocks_.pop_back();
    return block;
  }

  void AddBlock() {
    auto block =
        std::make_unique<BlockInFlight>(initial_ranking_.get(), level_);
    blocks_.push_back(std::move(block));  // reserved: cannot throw
    free_blocks_.push_back(blocks_.back().get());
    report_.blocks_in_flight = static_cast<int>(blocks_.size());
  }

  // The single-threaded driver's test before each block. An exception from
  // the input, here or in ReadBlock, is kept for when the blocks read
  // before are written, and ends the input.
  bool InputEnded() {
    try {
      return in_.AtEnd() || in_.HasError();
    } catch (...) {
      input_exception_ = std::current_exception();
      return true;
    }
  }

  // Reads the next block with the single-threaded driver's calls; false
  // when the input failed or threw before the block was whole.
  bool ReadBlock(BlockInFlight& block) {
    try {
      block.length = 0;
      return FillBlock(in_, block.bytes.get(), block.length);
    } catch (...) {
      input_exception_ = std::current_exception();
      return false;
    }
  }

  void Submit(BlockInFlight& block) {
    block.sequence = read_++;
    {
      std::lock_guard lock(mutex_);
      block.state = BlockState::kRead;
      stream_.push_back(&block);  // reserved: cannot throw
    }
    work_ready_.notify_one();
    // One worker per block read (the first came with the call), up to the
    // thread count: never more workers than blocks, and as many for the
    // same input whatever the timing.
    if (workers_.size() < std::min(max_workers_, static_cast<size_t>(read_))) {
      StartWorker();
    }
  }

  // One more worker, when its tables and its thread can be had; otherwise
  // the call goes on with those it has, reading no further ahead than they
  // can use. Throws (std::bad_alloc or std::system_error) only for the
  // first.
  void StartWorker() {
    try {
      auto worker = std::make_unique<Worker>();
      worker->thread = std::thread(&ParallelEncoder::WorkLoop, this,
                                   std::ref(*worker->tables));
      workers_.push_back(std::move(worker));  // reserved: cannot throw
    } catch (const std::exception&) {
      if (workers_.empty()) throw;
      max_workers_ = workers_.size();
      max_blocks_ = std::min(max_blocks_, 2 * max_workers_);
      return;
    }
    report_.workers = static_cast<int>(workers_.size());
  }

  BlockInFlight* OldestBlock() {
    std::lock_guard lock(mutex_);
    return stream_.empty() ? nullptr : stream_.front();
  }

  void WaitUntilPacked(const BlockInFlight& block) {
    std::unique_lock lock(mutex_);
    block_packed_.wait(lock, [&] { return block.state == BlockState::kPacked; });
  }

  void RetireOldest() {
    {
      std::lock_guard lock(mutex_);
      free_blocks_.push_back(stream_.front());
      stream_.erase(stream_.begin());  // never reallocates
    }
    ++written_;
  }

  bool WriteBlock(BlockInFlight& block) {
    ++report_.blocks;
    const uint8_t* payloads = block.Payloads();
    for (int k = 0; k < block.chunk_count; ++k) {
      const ParsedChunk& chunk = block.Chunk(k);
      if (!WriteFlag(out_, kChunkFlag)) return false;
      CheckPayloadSize(chunk.payload_size);
      if (!WriteChunkBody(out_, chunk.end, chunk.slot_count,
                          payloads + chunk.payload_offset,
                          chunk.payload_size)) {
        return false;
      }
    }
    if (!WriteFlag(out_, kBlockEndFlag)) return false;
    handler_.OnBlock(block.bytes.get(), static_cast<uint64_t>(block.length));
    return true;
  }

  // ---- The workers ----

  void WorkLoop(EncoderTables& tables) {
    for (;;) {
      BlockInFlight* block = nullptr;
      bool parse = false;  // else pack
      {
        std::unique_lock lock(mutex_);
        work_ready_.wait(lock, [&] {
          return stopping_ || (block = TakeWork()) != nullptr;
        });
        if (stopping_) return;
        parse = block->state == BlockState::kParsing;
      }
      if (parse) {
        ParseBlock(tables, *block, level_, stopping_);
        if (TakeRankingTurn(*block)) RankInOrder(tables);
      } else {
        PackBlock(*block);
        {
          std::lock_guard lock(mutex_);
          block->state = BlockState::kPacked;
        }
        block_packed_.notify_one();
      }
    }
  }

  // The oldest block waiting to be packed, else the oldest waiting to be
  // parsed, marked as taken; null when there is none. Packing first lets
  // the output go on.
  BlockInFlight* TakeWork() {
    for (const auto& [waiting, taken] :
         {std::pair{BlockState::kRanked, BlockState::kPacking},
          std::pair{BlockState::kRead, BlockState::kParsing}}) {
      for (BlockInFlight* block : stream_) {
        if (block->state == waiting) {
          block->state = taken;
          return block;
        }
      }
    }
    return nullptr;
  }

  // Marks the block parsed; true when this worker now has the ranking turn,
  // the block next in the stream being parsed and no one ranking.
  bool TakeRankingTurn(BlockInFlight& block) {
    std::lock_guard lock(mutex_);
    block.state = BlockState::kParsed;
    if (ranking_turn_taken_ || NextToRank() == nullptr) return false;
    ranking_turn_taken_ = true;
    return true;
  }

  // The block next in the stream to rank, when it is read and parsed.
  BlockInFlight* NextToRank() const {
    if (stream_.empty()) return nullptr;
    const int64_t at = ranked_ - stream_.front()->sequence;
    if (at >= static_cast<int64_t>(stream_.size())) return nullptr;
    BlockInFlight* block = stream_[static_cast<size_t>(at)];
    return block->state == BlockState::kParsed ? block : nullptr;
  }

  // Ranks blocks in stream order for as long as the next one is parsed;
  // each ranked block is then the first to be packed.
  void RankInOrder(EncoderTables& tables) {
    for (;;) {
      BlockInFlight* block = nullptr;
      {
        std::lock_guard lock(mutex_);
        block = stopping_ ? nullptr : NextToRank();
        if (block == nullptr) {
          ranking_turn_taken_ = false;
          return;
        }
        block->state = BlockState::kRanking;
      }
      stream_ranking_.Rank(tables, *block, stopping_, report_);
      {
        std::lock_guard lock(mutex_);
        ++ranked_;
        block->state = BlockState::kRanked;
      }
      work_ready_.notify_one();
    }
  }

  Inputter& in_;
  Outputter& out_;
  ActionHandler& handler_;
  const int level_;  // the requested level, 0 to 4
  size_t max_workers_;
  size_t max_blocks_;
  ParallelEncodeReport& report_;

  // The calling thread's: the block areas, and how many blocks are read
  // and written.
  WorkArea<LiteralRanking> initial_ranking_ =
      AllocateWorkArea<LiteralRanking>(kContextCount);
  std::vector<std::unique_ptr<BlockInFlight>> blocks_;
  std::vector<BlockInFlight*> free_blocks_;
  int64_t read_ = 0;
  int64_t written_ = 0;
  bool input_done_ = false;
  std::exception_ptr input_exception_;

  // The ranking turn's.
  StreamRanking stream_ranking_;

  // Shared, under the mutex.
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable block_packed_;
  // Read and not yet written, in stream order; its capacity is reserved,
  // so that nothing allocates once the call runs.
  std::vector<BlockInFlight*> stream_;
  int64_t ranked_ = 0;  // blocks ranked
  bool ranking_turn_taken_ = false;
  std::atomic<bool> stopping_ = false;
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace

int EncodeWorkerCount(int threads) {
  if (threads == 0) threads = AvailableProcessors();
  return std::clamp(threads, 1, kMaxEncodeThreads);
}

void EncodeInParallel(Inputter& in, Outputter& out, ActionHandler& handler,
                      int level, int workers, bool& started,
                      ParallelEncodeReport& report) {
  report = ParallelEncodeReport{};
  started = false;
  const int chosen = level >= 1 && level <= kMaxLevel ? level : 0;
  std::optional<ParallelEncoder> encoder;
  try {
    encoder.emplace(in, out, handler, chosen,
                    PlanEncode(workers, DefaultEncodeMemoryBudget()), report);
  } catch (const std::bad_alloc&) {
    return;
  } catch (const std::system_error&) {
    return;
  }
  started = true;
  encoder->Run();
}

}  // namespace tavik::norix
