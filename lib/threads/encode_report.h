// What one call of the threaded encoder did, for tests and benchmarks.
#ifndef NORIX_ENCODE_REPORT_H
#define NORIX_ENCODE_REPORT_H

#include <cstdint>

namespace tavik::norix {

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
};

}  // namespace tavik::norix

#endif  // NORIX_ENCODE_REPORT_H
