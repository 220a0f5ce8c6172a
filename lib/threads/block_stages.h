// The work on one block of the threaded encoder, in the three steps it
// takes on the workers: parsed with guessed levels, ranked in stream order,
// packed. The scheduling, the reading and the writing are parallel_encode.cc's.
//
// The parse of a block depends only on its bytes and on the working level
// of each of its chunks (rolz_rerank.h says why), and a chunk's working
// level follows from the payload size of the chunk before it: the last one
// of the previous block, for a block's first chunk. That size depends on
// the literal ranks, and so on every literal before it in the stream. So a
// block is parsed with rankings of its own, each chunk at a guess of its
// level, and its literals are given their true ranks afterwards, in stream
// order, when the guesses are checked too.
#ifndef NORIX_BLOCK_STAGES_H
#define NORIX_BLOCK_STAGES_H

#include <atomic>
#include <cstdint>

#include "encode_report.h"
#include "rolz_encode.h"
#include "rolz_tables.h"
#include "stream_format.h"
#include "work_areas.h"

namespace tavik::norix {

// Every chunk of a block but its last has at least kSlotLimit slots and so
// covers at least as many bytes (no slot covers less than one byte).
inline constexpr int kMaxChunksPerBlock = (kBlockSize - 1) / kSlotLimit + 1;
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
inline constexpr int kPackLead = 256;
static_assert(2 * kPackLead >= kHeaderSize + 8);
// All the chunks of a block, one after another: no more slots than bytes.
inline constexpr int kBlockSlotCapacity = kPackLead + kBlockSize + kReserve;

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
enum class BlockState {
  kRead, kParsing, kParsed, kRanking, kRanked, kPacking, kPacked
};

// One block from its reading to its writing.
struct BlockInFlight {
  // The areas; the guess is the stream's start, `initial_ranking` (the
  // kContextCount rankings of a fresh stream) at `level`.
  BlockInFlight(const LiteralRanking* initial_ranking, int level);

  ParsedChunk& Chunk(int k) { return chunks.get()[k]; }
  const uint8_t* Payloads() const {
    return reinterpret_cast<const uint8_t*>(slots.get());
  }

  WorkArea<uint8_t> bytes;
  WorkArea<uint16_t> slots;
  WorkArea<ParsedChunk> chunks;
  // The rankings and the working level that the parse starts from: those
  // the stream had after the block that used this area before, which the
  // ranking left here.
  WorkArea<LiteralRanking> guess_ranking;
  int guess_level;

  int64_t sequence = 0;  // the block's number in the stream
  int length = 0;
  // Filled by the parse.
  int chunk_count = 0;
  bool first_chunk_reparsed = false;
  BlockState state = BlockState::kRead;  // the scheduler's, under its lock
};

// Parses the block chunk by chunk with `tables` (a worker's own), each
// chunk at the level that the estimate of the chunk before points to, for
// the requested `level`. Stops early, leaving the block unusable, once
// `stopping` is set.
void ParseBlock(EncoderTables& tables, BlockInFlight& block, int level,
                const std::atomic<bool>& stopping);

// The stream's rankings and working level as the blocks ranked so far left
// them. One worker at a time ranks the blocks with it, in stream order.
class StreamRanking {
 public:
  explicit StreamRanking(int level);  // obtains its areas

  // Gives the block's literals their true ranks and its chunks their
  // payload sizes, checking each guessed level, with `tables` (the
  // worker's own) for a wrong guess; then leaves the stream's state in the
  // block for the block that will use its area next. Counts into `report`.
  void Rank(EncoderTables& tables, BlockInFlight& block,
            const std::atomic<bool>& stopping, ParallelEncodeReport& report);

 private:
  void SetPayloadSize(ParsedChunk& chunk, int start);
  void CodeRestOfBlock(EncoderTables& tables, BlockInFlight& block, int k,
                       const std::atomic<bool>& stopping);

  const int level_;
  WorkArea<LiteralRanking> ranking_;
  int working_level_;
  WorkArea<uint16_t> scratch_slots_;
  WorkArea<SlotCounts> scratch_counts_;
};

// Packs every chunk's payload, in order, over the block's slots.
void PackBlock(BlockInFlight& block);

}  // namespace tavik::norix

#endif  // NORIX_BLOCK_STAGES_H
