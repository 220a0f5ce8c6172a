// The threaded form of Encode's loop, with a report of how it went for
// tests and benchmarks.
#ifndef NORIX_PARALLEL_ENCODE_H
#define NORIX_PARALLEL_ENCODE_H

#include "encode_report.h"
#include "norix_stream.h"

namespace tavik::norix {

// Codes the whole input as EncodeBlocks does on one thread, with the same
// bytes written through the same calls, the same OnBlock calls and the
// same exception, on `workers` worker threads (2 to kMaxEncodeThreads) and
// the calling thread, which makes every endpoint and handler call. Sets
// `started` once the first worker runs, before anything is read. When the
// ranking state, a block area, a worker's tables or its thread cannot be
// had, it returns with `started` false, having read and called nothing:
// the caller then codes on its own. Otherwise it returns once the input
// has ended or an endpoint has failed (the endpoints tell which), or
// throws. Every thread it started has ended when it returns or throws.
// Fills `report`.
void EncodeInParallel(Inputter& in, Outputter& out, ActionHandler& handler,
                      int level, int workers, bool& started,
                      ParallelEncodeReport& report);

// The worker count that EncodeOptions::threads asks for: 0 is the
// processors available, values below 1 are 1, and no more than
// kMaxEncodeThreads.
int EncodeWorkerCount(int threads);

}  // namespace tavik::norix

#endif  // NORIX_PARALLEL_ENCODE_H
