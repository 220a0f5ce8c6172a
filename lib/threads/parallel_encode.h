// The threaded form of Encode, with a report of how it went for tests and
// benchmarks.
#ifndef NORIX_PARALLEL_ENCODE_H
#define NORIX_PARALLEL_ENCODE_H

#include <cstdint>

#include "norix_codec.h"

namespace tavik::norix {

// What one threaded call did.
struct ParallelEncodeReport {
  int workers = 0;           // worker threads started
  int blocks_in_flight = 0;  // block areas obtained: the most read ahead
  int64_t blocks = 0;        // blocks written
  int64_t chunks = 0;        // chunks written
  // Chunks whose working level a worker had guessed wrong: each makes the
  // ranking worker code the rest of its block as one thread does. Of these,
  // the first chunks of blocks.
  int64_t missed_levels = 0;
  int64_t missed_first_levels = 0;
  // Blocks whose first chunk a worker parsed twice, once at the level the
  // stream had reached when the block was read and once at the level the
  // chunk itself pointed to.
  int64_t first_chunks_reparsed = 0;
  // True when the threaded form could not start (memory or a thread could
  // not be had) and the call ran single-threaded.
  bool single_threaded = false;
};

// Encode(inputter, outputter, handler, options) with options.threads > 1
// (0 resolved already); fills `report` when it is not null.
int ParallelEncode(Inputter& inputter, Outputter& outputter,
                   ActionHandler& handler, int level, int threads,
                   ParallelEncodeReport* report);

// The worker count that options.threads asks for: 0 is the processors
// available, values below 1 are 1, and no more than kMaxEncodeThreads.
int EncodeWorkerCount(int threads);

}  // namespace tavik::norix

#endif  // NORIX_PARALLEL_ENCODE_H
