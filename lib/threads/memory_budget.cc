// The threaded encoder's areas against its memory budget.
#include "memory_budget.h"

#include <algorithm>

#include "available_processors.h"
#include "block_stages.h"
#include "rolz_tables.h"

namespace tavik::norix {
namespace {

// The areas of one worker, of one block in flight, and of the call itself
// (the stream's rankings, the ranking turn's scratch areas, the initial
// rankings).
constexpr uint64_t kWorkerBytes = sizeof(EncoderTables);
constexpr uint64_t kBlockBytes =
    uint64_t{kBlockCapacity} + uint64_t{kBlockSlotCapacity} * sizeof(uint16_t) +
    kMaxChunksPerBlock * sizeof(ParsedChunk) + kContextCount * sizeof(LiteralRanking);
constexpr uint64_t kCallBytes = 2 * kContextCount * sizeof(LiteralRanking) +
                                uint64_t{kSymbolCapacity} * sizeof(uint16_t) +
                                sizeof(SlotCounts);

}  // namespace

uint64_t DefaultEncodeMemoryBudget() {
  constexpr uint64_t kCap = uint64_t{1} << 30;
  const uint64_t physical = PhysicalMemory();
  return physical == 0 ? kCap : std::min(kCap, physical / 2);
}

EncodePlan PlanEncode(int workers, uint64_t budget) {
  const uint64_t room = budget > kCallBytes ? budget - kCallBytes : 0;
  const uint64_t affordable = room / (kWorkerBytes + kBlockBytes);
  const int planned_workers =
      static_cast<int>(std::clamp<uint64_t>(affordable, 1, std::max(workers, 1)));
  const uint64_t left = room > planned_workers * kWorkerBytes
                            ? room - planned_workers * kWorkerBytes
                            : 0;
  const int blocks = static_cast<int>(
      std::clamp<uint64_t>(left / kBlockBytes, 1, 2 * uint64_t(planned_workers)));
  return {planned_workers, blocks};
}

uint64_t PlannedBytes(const EncodePlan& plan) {
  return kCallBytes + plan.workers * kWorkerBytes + plan.blocks * kBlockBytes;
}

}  // namespace tavik::norix
