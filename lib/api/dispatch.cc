// One thread or many, for every call with options.
#include "dispatch.h"

#include "block_loops.h"
#include "memory_overlap.h"
#include "parallel_decode.h"
#include "parallel_encode.h"
#include "stream_format.h"

namespace tavik::norix {

int EncodeCall(std::unique_ptr<EncoderBuffers>& buffers, Inputter& in,
               Outputter& out, ActionHandler& handler,
               const EncodeOptions& options, DispatchReport* report) {
  // Stands in for a null `report`, so the code below can fill one without testing for it.
  DispatchReport unused;
  DispatchReport& filled = report != nullptr ? *report : unused;
  // Clears what an earlier call may have left in a report that is used again.
  filled = DispatchReport{};
  // Comes before StartCall, so a call refused for overlap has not started the handler.
  RefuseOverlappingEndpoints(in, out, "Encode");
  StartCall(handler, in, out, /*is_encode=*/true);
  const int workers = EncodeWorkerCount(options.threads);
  if (workers > 1) {
    EncodeInParallel(in, out, handler, options.level, workers, filled.threaded,
                     filled.encode);
  }
  // Also taken when the driver was tried but left `threaded` false. The work areas are made only
  // here, so a threaded run leaves `buffers` as it was.
  if (!filled.threaded) {
    if (!buffers) buffers = std::make_unique<EncoderBuffers>();
    EncodeBlocks(*buffers, in, out, handler, options.level);
  }
  return FinishCall(handler, in, out);
}

int DecodeCall(std::unique_ptr<DecoderBuffers>& buffers, Inputter& in,
               Outputter& out, ActionHandler& handler,
               const DecodeOptions& options, DispatchReport* report) {
  DispatchReport unused;
  DispatchReport& filled = report != nullptr ? *report : unused;
  filled = DispatchReport{};
  RefuseOverlappingEndpoints(in, out, "Decode");
  StartCall(handler, in, out, /*is_encode=*/false);
  // Made before the branch, unlike in EncodeCall, because the threaded driver works on these areas
  // too.
  if (!buffers) buffers = std::make_unique<DecoderBuffers>();
  if (DecodeThreadCount(options.threads) > 1) {
    DecodeInParallel(*buffers, in, out, handler, filled.threaded);
  }
  if (!filled.threaded) DecodeBlocks(*buffers, in, out, handler);
  return FinishCall(handler, in, out);
}

EncodeOptions OneShotOptions(std::span<const uint8_t> data,
                             EncodeOptions options) {
  if (data.size() <= kBlockSize) options.threads = 1;
  return options;
}

DecodeOptions OneShotOptions(std::span<const uint8_t> stream,
                             DecodeOptions options) {
  // The thread count is tested first, which spares a call already set to one thread the walk over
  // the stream.
  if (options.threads != 1 && ClaimedSize(stream) <= kBlockSize) {
    options.threads = 1;
  }
  return options;
}

// End positions within a block are cumulative, so only the last one counts: chunks ending at 100
// and 250 add 250 at the block's end flag, not 350.
uint64_t ClaimedSize(std::span<const uint8_t> stream) {
  MemoryInputter in(stream);
  uint64_t total = 0;
  uint32_t block_end = 0;
  while (!in.AtEnd()) {
    uint8_t flag = kBlockEndFlag;
    in.ReadBytes(&flag, 1);
    if (flag == kBlockEndFlag) {
      total += block_end;
      block_end = 0;
      continue;
    }
    ChunkCounts counts;
    // The order matters: the counts are checked only once read. The payload must fit in what is
    // left, so the skip below cannot pass the stream's end: after 13 of 300 bytes, a payload of
    // 288 stops the walk.
    if (flag != kChunkFlag || !ReadChunkCounts(in, counts) ||
        !ChunkCountsFit(counts) ||
        stream.size() - in.byte_count < counts.payload_size) {
      break;
    }
    in.byte_count += counts.payload_size;  // the payload itself is not read
    block_end = counts.end_position;
  }
  // Adds the chunks of a block whose end flag was not reached.
  return total + block_end;
}

}  // namespace tavik::norix
