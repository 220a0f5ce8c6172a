// Encode on worker threads: the single-threaded stream, byte for byte, from
// blocks parsed side by side.
//
// The parse of a block depends only on its bytes and on the working level
// of each of its chunks (rolz_rerank.h says why), and a chunk's working
// level follows from the payload size of the chunk before it: the last one
// of the previous block, for a block's first chunk. That size depends on
// the literal ranks, and so on every literal before it in the stream.
//
// So a block goes through four steps:
//  1. read, by the calling thread, at most max_blocks_ blocks ahead of the
//     output;
//  2. parsed, by any worker, with rankings of its own (the stream's as they
//     were some blocks back), each chunk at a guess of its working level
//     from an estimate of the payload of the chunk before;
//  3. ranked, by one worker at a time, in stream order: the chunk's
//     literals get their true ranks, its payload size follows from the
//     counts, and the level that size sets is checked against the guess of
//     the next chunk. At the first wrong guess the rest of the block is
//     coded as the single-threaded driver does, after the chunks before are
//     parsed again to bring the match tables to where it starts;
//  4. packed, by any worker, each chunk's payload written over the symbol
//     slots it codes;
// and is then written, by the calling thread, in stream order.
//
// The calling thread makes every endpoint and handler call, in the order of
// the single-threaded driver: reading ahead only moves reads earlier, and a
// read that throws is held back until the blocks read before it are
// written. Workers touch only the blocks handed to them, their own tables
// and, while ranking, the stream's rankings.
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
#include "chunk_encoder.h"
#include "chunk_writer.h"
#include "fill_block.h"
#include "rolz_encode.h"
#include "rolz_rerank.h"
#include "stream_format.h"
#include "work_areas.h"

namespace tavik::norix {
namespace {

// Every chunk of a block but its last has at least kSlotLimit slots and so
// covers at least as many bytes (no slot covers less than one byte).
constexpr int kMaxChunksPerBlock = (kBlockSize - 1) / kSlotLimit + 1;
static_assert(kMaxChunksPerBlock == 65);

// A block's payloads are packed over its symbol slots, each chunk's from
// where the payload before it ended, and its slots lie behind that. The
// packer writes at most 15.5 bits per slot it has read (15 for a literal or
// pair, 31 for a match and its index), which is less than the 16 bits each
// slot read frees, and stores 8 bytes at a time. So if the first slots
// start kPackLead slots into the area, room for the 273-byte header and
// one store, the writes never reach a slot not yet read: a chunk's payload
// takes at most 274 bytes plus 1.9375 per slot, so that behind every chunk
// but a block's last, whose 262,143 slots free some 16 KiB more than its
// payload takes, the next one starts with at least as much room.
constexpr int kPackLead = 256;
static_assert(2 * kPackLead >= kHeaderSize + 8);
// All the chunks of a block, one after another: no more slots than bytes.
constexpr int kBlockSlotCapacity = kPackLead + kBlockSize + kReserve;

// A chunk as a worker parsed, ranked and packed it.
struct ParsedChunk {
  int end;         // block position after it
  int first_slot;  // of its slots in the block's slot area
  int slot_count;
  int level;  // the working level it was parsed at
  SlotCounts counts;
  int payload_size;    // once ranked
  int payload_offset;  // once packed: bytes into the slot area
};

// Where a block is on its way from the input to the output.
enum class BlockState { kRead, kParsing, kParsed, kRanking, kRanked, kPacking, kPacked };

// One block from its reading to its writing.
struct BlockInFlight {
  BlockInFlight()
      : bytes(AllocateWorkArea<uint8_t>(kBlockCapacity)),
        slots(AllocateWorkArea<uint16_t>(kBlockSlotCapacity)),
        chunks(AllocateWorkArea<ParsedChunk>(kMaxChunksPerBlock)),
        guess_ranking(AllocateWorkArea<LiteralRanking>(kContextCount)) {}

  ParsedChunk& Chunk(int k) { return chunks.get()[k]; }
  const uint8_t* Payloads() const {
    return reinterpret_cast<const uint8_t*>(slots.get());
  }

  WorkArea<uint8_t> bytes;
  WorkArea<uint16_t> slots;
  WorkArea<ParsedChunk> chunks;
  // The rankings and the working level that the parse starts from. A block
  // reuses the area of the block max_blocks_ before it, whose ranking left
  // there the stream's state after it; a new area starts as the stream does.
  WorkArea<LiteralRanking> guess_ranking;
  int guess_level = 0;

  int64_t sequence = 0;  // the block's number in the stream
  int length = 0;
  // Filled by the parse.
  int chunk_count = 0;
  bool first_chunk_reparsed = false;
  BlockState state = BlockState::kRead;  // under the mutex
};

struct Worker {
  WorkArea<EncoderTables> tables = AllocateWorkArea<EncoderTables>();
  std::thread thread;
};

// Passes the single-threaded driver's handler calls on, but for OnStart,
// which the caller's handler has had already.
class StartedHandler final : public ActionHandler {
 public:
  explicit StartedHandler(ActionHandler& handler) : handler_(handler) {}
  void OnStart() override {}
  void OnFinish() override { handler_.OnFinish(); }
  void OnBlock(const uint8_t* data, uint64_t size) override {
    handler_.OnBlock(data, size);
  }

 private:
  ActionHandler& handler_;
};

class ParallelEncoder {
 public:
  // Obtains what any threaded run needs: the ranking state, one block and
  // one worker. Throws std::bad_alloc or std::system_error when it cannot;
  // more blocks and workers come as the input asks for them.
  ParallelEncoder(Inputter& in, Outputter& out, ActionHandler& handler,
                  int level, int threads, ParallelEncodeReport& report)
      : in_(in), out_(out), handler_(handler), level_(level),
        max_workers_(threads), max_blocks_(threads + 1), report_(report),
        working_level_(level) {
    InitLiteralRanking(initial_ranking_.get());
    std::copy_n(initial_ranking_.get(), kContextCount, ranking_.get());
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
    auto block = std::make_unique<BlockInFlight>();
    std::copy_n(initial_ranking_.get(), kContextCount,
                block->guess_ranking.get());
    block->guess_level = level_;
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
    bool all_busy = false;
    {
      std::lock_guard lock(mutex_);
      block.state = BlockState::kRead;
      stream_.push_back(&block);  // reserved: cannot throw
      all_busy = CountIn(BlockState::kRead) > idle_workers_;
    }
    work_ready_.notify_one();
    if (all_busy && workers_.size() < max_workers_) StartWorker();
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
      max_blocks_ = std::min(max_blocks_, max_workers_ + 1);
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
      {
        std::unique_lock lock(mutex_);
        ++idle_workers_;
        work_ready_.wait(lock, [&] {
          return stopping_ || (block = TakeWork()) != nullptr;
        });
        --idle_workers_;
        if (stopping_) return;
      }
      if (block->state == BlockState::kParsing) {
        Parse(tables, *block);
        if (TakeRankingTurn(*block)) RankInOrder(tables);
      } else {
        Pack(*block);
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

  size_t CountIn(BlockState state) const {
    return static_cast<size_t>(std::count_if(
        stream_.begin(), stream_.end(),
        [state](const BlockInFlight* block) { return block->state == state; }));
  }

  // Marks the block parsed; true when the caller is now the one to rank the
  // blocks that are next in the stream.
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
      Rank(tables, *block);
      {
        std::lock_guard lock(mutex_);
        ++ranked_;
        block->state = BlockState::kRanked;
      }
      work_ready_.notify_one();
    }
  }

  // Parses the block chunk by chunk, each at the level that the estimate of
  // the chunk before points to. The first chunk's level comes from the
  // block before, which may not be ranked yet; the chunk is then taken as a
  // sample of that block's end, and parsed again at the level its own
  // estimate points to when that differs.
  void Parse(EncoderTables& tables, BlockInFlight& block) const {
    block.chunk_count = 0;
    block.first_chunk_reparsed = false;
    if (block.length == 0) return;
    const int first = block.guess_level;
    int level = ParseFirstChunk(tables, block, first);
    if (block.sequence != 0 && level != first) {
      level = ParseFirstChunk(tables, block, level);
      block.first_chunk_reparsed = true;
    }
    int k = 1;
    int slot = kPackLead + block.Chunk(0).slot_count;
    int position = block.Chunk(0).end;
    while (position < block.length && !stopping_) {
      ParsedChunk& chunk = block.Chunk(k++);
      level = ParseChunk(tables, block, chunk, slot, position, level);
      slot += chunk.slot_count;
    }
    block.chunk_count = k;
  }

  // Parses chunk 0 at `level` from empty match tables; returns the guess
  // for chunk 1.
  int ParseFirstChunk(EncoderTables& tables, BlockInFlight& block,
                      int level) const {
    ResetMatchTables(tables);
    if (level_ != 0) {
      std::copy_n(block.guess_ranking.get(), kContextCount, tables.ranking);
    }
    int position = 0;
    return ParseChunk(tables, block, block.Chunk(0), kPackLead, position,
                      level);
  }

  // Parses the chunk from `position` into the slots from `slot` on; returns
  // the guess for the chunk after it, from its payload size as the worker's
  // own ranks give it. At level 0, which every chunk then has, there is
  // nothing to guess and no rank to give.
  int ParseChunk(EncoderTables& tables, BlockInFlight& block,
                 ParsedChunk& chunk, int slot, int& position, int level) const {
    const int start = position;
    chunk.first_slot = slot;
    chunk.level = level;
    using Parser = int (*)(EncoderTables&, const uint8_t*, uint16_t*, int,
                           int&, int, SlotCounts&);
    const Parser parse = level_ == 0 ? Parser{RolzParse} : Parser{RolzEncode};
    chunk.slot_count =
        parse(tables, block.bytes.get(), block.slots.get() + slot, block.length,
              position, level, chunk.counts);
    chunk.end = position;
    if (level_ == 0) return 0;
    return NextWorkingLevel(ChunkPayloadSize(chunk.counts), chunk.end - start,
                            level_);
  }

  // Gives the block's literals their true ranks and its chunks their
  // payload sizes, in stream order, checking each guessed level; then
  // leaves the stream's state in the block for the block that will reuse
  // its area.
  void Rank(EncoderTables& tables, BlockInFlight& block) {
    report_.first_chunks_reparsed += block.first_chunk_reparsed;
    int start = 0;
    for (int k = 0; k < block.chunk_count; ++k) {
      ParsedChunk& chunk = block.Chunk(k);
      if (chunk.level != working_level_) {
        CodeRestOfBlock(tables, block, k);
        break;
      }
      RerankLiterals(ranking_.get(), block.bytes.get(),
                     block.slots.get() + chunk.first_slot, chunk.slot_count,
                     start, chunk.counts);
      SetPayloadSize(chunk, start);
      start = chunk.end;
    }
    report_.chunks += block.chunk_count;
    std::copy_n(ranking_.get(), kContextCount, block.guess_ranking.get());
    block.guess_level = working_level_;
  }

  void SetPayloadSize(ParsedChunk& chunk, int start) {
    chunk.payload_size = ChunkPayloadSize(chunk.counts);
    working_level_ =
        NextWorkingLevel(chunk.payload_size, chunk.end - start, level_);
  }

  // After a wrong guess at chunk k: parses chunks 0 to k - 1 again at their
  // levels, into scratch slots and with scratch rankings, to bring the
  // match tables to where chunk k starts; then parses the rest of the block
  // chunk by chunk with the stream's rankings and levels, as the
  // single-threaded driver does.
  void CodeRestOfBlock(EncoderTables& tables, BlockInFlight& block, int k) {
    ++report_.missed_levels;
    report_.missed_first_levels += k == 0;
    const uint8_t* p = block.bytes.get();
    ResetMatchTables(tables);
    int position = 0;
    for (int j = 0; j < k; ++j) {
      RolzEncode(tables, p, scratch_slots_.get(), block.length, position,
                 block.Chunk(j).level, *scratch_counts_);
    }
    std::copy_n(ranking_.get(), kContextCount, tables.ranking);
    int slot = block.Chunk(k).first_slot;
    while (position < block.length && !stopping_) {
      ParsedChunk& chunk = block.Chunk(k++);
      const int start = position;
      chunk.first_slot = slot;
      chunk.level = working_level_;
      chunk.slot_count =
          RolzEncode(tables, p, block.slots.get() + slot, block.length,
                     position, working_level_, chunk.counts);
      chunk.end = position;
      SetPayloadSize(chunk, start);
      slot += chunk.slot_count;
    }
    block.chunk_count = k;
    std::copy_n(tables.ranking, kContextCount, ranking_.get());
  }

  // Packs every chunk's payload in order over the block's slots.
  static void Pack(BlockInFlight& block) {
    uint8_t* payloads = reinterpret_cast<uint8_t*>(block.slots.get());
    int offset = 0;
    for (int k = 0; k < block.chunk_count; ++k) {
      ParsedChunk& chunk = block.Chunk(k);
      chunk.payload_offset = offset;
      offset += WriteChunkPayload(block.slots.get() + chunk.first_slot,
                                  chunk.slot_count, chunk.counts,
                                  payloads + offset);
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

  // The ranking turn's: the stream's rankings and working level as the
  // blocks ranked so far left them, and scratch for CodeRestOfBlock.
  WorkArea<LiteralRanking> ranking_ =
      AllocateWorkArea<LiteralRanking>(kContextCount);
  int working_level_;
  WorkArea<uint16_t> scratch_slots_ = AllocateWorkArea<uint16_t>(kSymbolCapacity);
  WorkArea<SlotCounts> scratch_counts_ = AllocateWorkArea<SlotCounts>();

  // Shared, under the mutex.
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable block_packed_;
  // Read and not yet written, in stream order; its capacity is reserved,
  // so that nothing allocates once the call runs.
  std::vector<BlockInFlight*> stream_;
  size_t idle_workers_ = 0;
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

int ParallelEncode(Inputter& inputter, Outputter& outputter,
                   ActionHandler& handler, int level, int threads,
                   ParallelEncodeReport* report) {
  ParallelEncodeReport unused;
  ParallelEncodeReport& filled = report != nullptr ? *report : unused;
  filled = ParallelEncodeReport{};
  handler.inputter = &inputter;
  handler.is_encode = true;
  handler.outputter = &outputter;
  handler.OnStart();
  const int chosen = level >= 1 && level <= kMaxLevel ? level : 0;
  std::optional<ParallelEncoder> encoder;
  try {
    encoder.emplace(inputter, outputter, handler, chosen, threads, filled);
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
  if (!encoder) {
    filled.single_threaded = true;
    StartedHandler started(handler);
    return Encode(inputter, outputter, started, level);
  }
  encoder->Run();
  encoder.reset();  // stops the workers before OnFinish
  handler.OnFinish();
  return inputter.HasError() || outputter.HasError() ? -1 : 0;
}

}  // namespace tavik::norix
