// How many workers and blocks in flight the threaded encoder may have: as
// many as asked for, up to twice as many blocks as workers, within a
// budget of bytes, so that a thread count of one per processor on a large
// host does not ask more memory than the host can give.
#ifndef NORIX_MEMORY_BUDGET_H
#define NORIX_MEMORY_BUDGET_H

#include <cstdint>

namespace tavik::norix {

// The smaller of 1 GiB and half the physical memory (1 GiB where the system
// does not say).
uint64_t DefaultEncodeMemoryBudget();

struct EncodePlan {
  int workers;
  int blocks;  // block areas at most: the most read ahead of the output
};

// For up to `workers` workers (at least 1) within `budget` bytes: each
// worker comes with its match tables and a block; blocks beyond that, up to
// two per worker, as the rest allows. One worker and one block whatever
// the budget, as the single-threaded form needs about as much.
EncodePlan PlanEncode(int workers, uint64_t budget);

// The bytes that a plan's areas take.
uint64_t PlannedBytes(const EncodePlan& plan);

}  // namespace tavik::norix

#endif  // NORIX_MEMORY_BUDGET_H
