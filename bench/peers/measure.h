// Timing and peak memory of one codec setting on one input.
//
// Every measurement runs in a child process forked for it, so that no
// codec's heap, caches or page mappings carry over into another's figures.
// The child keeps to as many of the processors it may run on as the
// setting has threads (the first ones), and decompresses on one.
// Peak memory is the growth of the child's resident set during the timed
// calls: the kernel's high-water mark (VmHWM) after the calls minus the
// resident size (VmRSS) just before them, with the mark reset first through
// /proc/self/clear_refs. The input and the output buffer are resident before
// that point, so the figure is the codec's own working memory as the
// hardware sees it: pages it allocated and touched, not what it merely
// reserved.
//
// Each call pays for its own memory, as in a process that compresses one
// file: blocks above 128 KiB are mapped when allocated and returned when
// freed, so every repetition faults its working memory in again and none
// reuses what an earlier one left. (Keeping freed blocks in the heap instead
// would let 2 MiB-aligned work areas fragment it and the resident set creep
// up from one repetition to the next.)
#ifndef NORIX_BENCH_MEASURE_H
#define NORIX_BENCH_MEASURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "codec_setting.h"

namespace tavik::norix::bench {

struct MeasureOptions {
  int repetitions = 5;
  // Once this many seconds have gone into one measurement, stop after the
  // third repetition (or the last one asked for, if fewer).
  double budget_seconds = 20;
};

struct Timing {
  double median_seconds = 0;
  int repetitions = 0;
  int64_t peak_bytes = -1;  // -1 when /proc is not available
};

struct CompressResult {
  bool ok = false;
  std::string error;
  Timing timing;
  std::vector<uint8_t> stream;
};

struct DecompressResult {
  bool ok = false;
  std::string error;
  Timing timing;
};

// Call once, before the inputs are built: makes this process and the
// children it forks return large freed blocks to the system, so that no
// child inherits resident free memory that a codec could reuse without the
// resident set growing.
void KeepParentHeapSmall();

// The middle value of `values` (the mean of the two middle ones when their
// number is even); `values` must not be empty.
double Median(std::vector<double> values);

CompressResult MeasureCompress(const CodecSetting& setting,
                               const std::vector<uint8_t>& input,
                               const MeasureOptions& options);

// Decompresses `stream` and checks the result against `original`.
DecompressResult MeasureDecompress(const CodecSetting& setting,
                                   const std::vector<uint8_t>& stream,
                                   const std::vector<uint8_t>& original,
                                   const MeasureOptions& options);

}  // namespace tavik::norix::bench

#endif  // NORIX_BENCH_MEASURE_H
