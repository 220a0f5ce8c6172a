// The peer comparison's output: a table per input, the lines that set each
// norix level against its nearest zstd setting, and the speed-versus-ratio
// plot.
#ifndef NORIX_BENCH_REPORT_H
#define NORIX_BENCH_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace tavik::norix::bench {

// One codec setting measured on one input.
struct Row {
  std::string codec;
  std::string level;
  int threads = 1;
  std::string input;
  uint64_t input_size = 0;
  bool ok = false;
  std::string error;  // why the row has no figures
  uint64_t compressed_size = 0;
  double compress_seconds = 0;
  double decompress_seconds = 0;
  int compress_repetitions = 0;
  int decompress_repetitions = 0;
  int64_t compress_peak_bytes = -1;
  int64_t decompress_peak_bytes = -1;
  // norix only: whether the stream is the one its one-thread row wrote.
  bool same_as_one_thread = true;

  std::string Label() const { return codec + " " + level; }
  double Ratio() const;
  double CompressMBps() const;  // MB (10^6 bytes) of input per second
  double DecompressMBps() const;
};

void PrintTable(const std::string& input, uint64_t input_size,
                const std::vector<Row>& rows);

// The fastest setting other than norix's (zstd's only, with `zstd_only`)
// whose ratio is at least `ratio`, or nullptr.
const Row* FastestCompressorAtLeast(const std::vector<Row>& rows, double ratio,
                                    bool zstd_only);

// One norix level against the zstd setting PrintComparison names for it,
// compressing in alternating rounds on the same input.
struct HeadToHead {
  const Row* norix = nullptr;  // the table's rows
  const Row* zstd = nullptr;   // nullptr: no zstd setting reaches the ratio
  std::vector<double> norix_seconds;  // one figure per round
  std::vector<double> zstd_seconds;
  std::string error;  // why the rounds stopped early
};

// Per norix level: the zstd setting, the median and the range of the
// rounds' speed ratios norix / zstd, and each side's median speed.
void PrintHeadToHead(const std::string& input, int calls_per_round,
                     const std::vector<HeadToHead>& levels);

// For each norix level: the fastest zstd setting (and the fastest peer of
// any kind) whose ratio on `rows`' input is at least norix's, and the speed
// ratios against it.
void PrintComparison(const std::vector<Row>& rows);

// Level 0 compression speed on incompressible data against the same on
// `reference`.
void PrintIncompressible(const std::vector<Row>& random,
                         const std::vector<Row>& reference);

// The thread-scaling table of one input: for each setting its ratio,
// compression speed, gain over the same codec and level on one thread, and
// peak memory; for norix also whether the stream is the one-thread stream.
void PrintScaling(const std::string& input, uint64_t input_size,
                  const std::vector<Row>& rows);

// The threaded encoder's aims, met or not: its gain at 4 and 8 threads at
// levels 0 and 4 on `text` and at 4 threads on `random`, and its speed
// against zstd at the same thread count and an equal or better ratio
// (level 0 against zstd 5, level 4 against zstd 8).
void PrintScalingTargets(const std::vector<Row>& text,
                         const std::vector<Row>& random);

// `prefix`.dat, .gp and (with gnuplot) .png: compression speed against the
// thread count, one line per codec and level, one panel per input.
void WriteScalingPlot(const std::vector<std::vector<Row>>& inputs,
                      const std::string& prefix);

// Writes `prefix`.dat and `prefix`.gp (two panels: compression and
// decompression speed against ratio, each with its Pareto front) and runs
// gnuplot to make `prefix`.png if gnuplot is on the PATH.
void WritePlot(const std::vector<Row>& rows, const std::string& prefix);

}  // namespace tavik::norix::bench

#endif  // NORIX_BENCH_REPORT_H
