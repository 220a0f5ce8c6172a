// norix against the general-purpose compressors a user would pick instead,
// in one process and in memory: every corpus file, their concatenation, the
// machine's largest executables and libraries and a tar of its binaries, an
// incompressible input and an input of long runs; every codec setting
// compressed and decompressed several times, the median reported. With
// --threads, compression on worker threads instead: the corpus repeated to
// 256 MiB (16 blocks) and as much random data, at each thread count.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../bench_inputs.h"
#include "codec_setting.h"
#include "measure.h"
#include "report.h"

namespace tavik::norix::bench {
namespace {

// The random and runs inputs have this size unless --max-bytes is smaller: with --quick,
// BuildInputs takes min(20000000, 4194304) and both come out at 4194304 bytes.
constexpr uint64_t kGeneratedSize = 20'000'000;
// 256 << 20 is 268435456 bytes. The size holds for each of the two scaling inputs, and
// BuildScalingInputs returns both in one vector, so a run keeps twice this much input in memory.
constexpr uint64_t kScalingSize = uint64_t{256} << 20;
// The name has two uses that must agree: --inputs selects the concatenation by it, and Run
// recognizes by it the rows to keep for the closing comparison and the plot.
constexpr const char* kConcatName = "concat";
// The machine's binaries: the largest few, and a tar of them all, each cut
// to this size.
constexpr int kBinaryFiles = 4;
// An upper bound of 8388608 bytes; a smaller --max-bytes wins, so --max-bytes=1000000 cuts the
// binaries to 1000000 bytes. PrintUsage spells out 8 MiB as plain text, so a change here needs one
// there.
constexpr uint64_t kBinarySize = uint64_t{8} << 20;
// Selects the whole group in --inputs. The inputs in it carry other names, which Run recognizes by
// the prefix elf-.
constexpr const char* kBinariesName = "binaries";
// Calls per measurement in a head-to-head round: few, so that a round's two
// measurements stay close together in time.
constexpr int kCallsPerRound = 3;

// Filled by ParseOptions and read-only from then on. The defaults describe a full run: an empty
// filter list lets everything through, while an empty `threads` selects Run and a non-empty one
// RunScaling.
struct Options {
  std::string corpus_dir = NORIX_CORPUS_DIR;
  std::vector<std::string> inputs;  // empty: all
  std::vector<std::string> codecs;  // empty: all
  MeasureOptions measure;
  // UINT64_MAX means no cut. BuildInputs tests for exactly this value before it divides the limit
  // among the corpus files.
  uint64_t max_bytes = UINT64_MAX;
  // RunScaling compares the prefix with this same text to tell whether the default is in force, so
  // the two literals must change together.
  std::string plot_prefix = "norix_peers";
  bool plot = true;
  std::vector<int> threads;  // non-empty: the thread-scaling comparison
  uint64_t scaling_bytes = kScalingSize;
  int rounds = 0;  // 0: no head-to-head rounds
};

// The arguments after the text fill its placeholders strictly in order, so a new %s or %d in the
// middle needs its argument at the same position. kConcatName is passed twice, once for --inputs
// and once for --quick.
void PrintUsage(const char* program) {
  std::printf(
      "usage: %s [options]\n"
      "  --corpus=DIR        corpus folder (default: %s)\n"
      "  --inputs=A,B,...    inputs to run: corpus file names, %s, %s (the\n"
      "                      machine's %d largest ELF files and elf-tar, a tar "
      "of its\n"
      "                      ELF files, each cut to 8 MiB), random, runs "
      "(default: all)\n"
      "  --codecs=A,B,...    codecs to run, e.g. norix,zstd (default: all "
      "built in)\n"
      "  --repetitions=N     timed calls per measurement, median reported "
      "(default 5)\n"
      "  --budget=SECONDS    stop after 3 calls once a measurement took this "
      "long\n"
      "                      (default 20)\n"
      "  --max-bytes=N       cut every input to N bytes; the concatenation "
      "takes\n"
      "                      N / (number of files) from each file\n"
      "  --quick             --repetitions=3 --budget=2 --max-bytes=4194304\n"
      "                      --inputs=%s,random,runs\n"
      "  --plot=PREFIX       plot files PREFIX.dat, .gp, .png (default "
      "norix_peers,\n"
      "                      norix_threads with --threads)\n"
      "  --no-plot\n"
      "  --rounds=N          after each input's table, N head-to-head rounds "
      "per norix\n"
      "                      level against the zstd setting its comparison "
      "names (the\n"
      "                      fastest of equal or better ratio): norix and "
      "zstd\n"
      "                      compressing back to back, the order swapped "
      "every round,\n"
      "                      each the median of min(%d, repetitions) calls; "
      "prints the\n"
      "                      median and range of the rounds' speed ratios "
      "(default 0:\n"
      "                      none; e.g. 9)\n"
      "  --threads=1,2,4,8   compression on these thread counts instead, each "
      "on as\n"
      "                      many of the cores this program may use: norix 0 "
      "and 4,\n"
      "                      zstd 5 and 8, xz 6 on the corpus repeated to "
      "256 MiB\n"
      "                      and on as much random data\n"
      "  --scaling-bytes=N   the size of those two inputs instead\n",
      program, NORIX_CORPUS_DIR, kConcatName, kBinariesName, kBinaryFiles,
      kConcatName, kCallsPerRound);
}

// Empty items are dropped: "a,,b" gives a and b, and "" or "," gives an empty list, which Wanted
// then takes as no filter at all.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  for (std::string item; std::getline(stream, item, ',');) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

// Names must match exactly and in full; there are no prefixes or patterns. The empty list accepts
// every name, which is how an option that was not given means "all".
bool Wanted(const std::vector<std::string>& list, const std::string& name) {
  if (list.empty()) return true;
  for (const std::string& item : list) {
    if (item == name) return true;
  }
  return false;
}

// Returns true to run; otherwise the program ends with `exit_status`.
bool ParseOptions(int argc, char** argv, Options& options, int& exit_status) {
  // Set before parsing so that --help, which also returns false, ends the program with success;
  // the error paths overwrite it with 2.
  exit_status = EXIT_SUCCESS;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The split is at the first '=', so --plot=a=b has the value "a=b". Without one, `equals` is
    // npos, substr keeps the whole argument as the key and the value is empty.
    const size_t equals = arg.find('=');
    const std::string key = arg.substr(0, equals);
    const std::string value =
        equals == std::string::npos ? "" : arg.substr(equals + 1);
    if (key == "--corpus") {
      options.corpus_dir = value;
    } else if (key == "--inputs") {
      options.inputs = SplitList(value);
    } else if (key == "--codecs") {
      options.codecs = SplitList(value);
    } else if (key == "--repetitions") {
      // Text that is not a number becomes 0 here, which the check after the loop rejects; the same
      // goes for --max-bytes, --scaling-bytes and the items of --threads.
      options.measure.repetitions = std::atoi(value.c_str());
    } else if (key == "--budget") {
      options.measure.budget_seconds = std::atof(value.c_str());
    } else if (key == "--max-bytes") {
      options.max_bytes = std::strtoull(value.c_str(), nullptr, 10);
    } else if (key == "--quick") {
      // A shorthand that assigns fields at its place on the command line, so order matters:
      // --quick --repetitions=9 measures 9 calls, --repetitions=9 --quick measures 3.
      options.measure.repetitions = 3;
      options.measure.budget_seconds = 2;
      options.max_bytes = 4 << 20;
      options.inputs = {kConcatName, "random", "runs"};
    } else if (key == "--plot") {
      options.plot_prefix = value;
    } else if (key == "--no-plot") {
      options.plot = false;
    } else if (key == "--threads") {
      // Counts are appended, unlike the lists above, which are replaced: --threads=1,2 --threads=4
      // gives 1, 2 and 4.
      for (const std::string& item : SplitList(value)) {
        options.threads.push_back(std::atoi(item.c_str()));
      }
    } else if (key == "--rounds") {
      options.rounds = std::atoi(value.c_str());
    } else if (key == "--scaling-bytes") {
      options.scaling_bytes = std::strtoull(value.c_str(), nullptr, 10);
    } else if (key == "--help" || key == "-h") {
      PrintUsage(argv[0]);
      return false;
    } else {
      std::fprintf(stderr, "unknown option %s (try --help)\n", argv[i]);
      exit_status = 2;
      return false;
    }
  }
  // A single count below 1 rejects the whole list. An empty list passes, since any_of is false for
  // it, and leaves the program in its normal mode.
  const bool bad_threads =
      std::any_of(options.threads.begin(), options.threads.end(),
                  [](int n) { return n < 1; });
  if (options.measure.repetitions < 1 || options.max_bytes == 0 ||
      options.scaling_bytes == 0 || bad_threads) {
    std::fprintf(stderr,
                 "--repetitions, --max-bytes, --scaling-bytes and --threads "
                 "must be positive\n");
    exit_status = 2;
    return false;
  }
  // The combination is refused because the head-to-head rounds are run from Run, and a non-empty
  // thread list leads to RunScaling instead.
  if (options.rounds < 0 || (options.rounds > 0 && !options.threads.empty())) {
    std::fprintf(stderr,
                 "--rounds must not be negative, and does not go with "
                 "--threads\n");
    exit_status = 2;
    return false;
  }
  return true;
}

// The order of the result is the order of the tables: corpus files, concatenation, binaries,
// random, runs. A missing corpus or a machine without ELF files is reported and the remaining
// inputs still run.
std::vector<Input> BuildInputs(const Options& options) {
  std::vector<Input> inputs;
  std::string error;
  std::vector<Input> files =
      LoadCorpus(options.corpus_dir, options.max_bytes, error);
  if (files.empty()) {
    std::printf("corpus skipped: %s (set --corpus=DIR)\n", error.c_str());
  } else {
    // Built before the loop below moves the files away. Sharing the limit keeps the concatenation
    // within it: 4194304 bytes over 10 files is 419430 from each, rounded down, so every file is
    // represented and not just the first ones.
    Input all = Concatenate(
        files, options.max_bytes == UINT64_MAX
                   ? UINT64_MAX
                   : options.max_bytes / files.size(),
        kConcatName);
    for (Input& file : files) {
      if (Wanted(options.inputs, file.name)) inputs.push_back(std::move(file));
    }
    if (Wanted(options.inputs, kConcatName)) inputs.push_back(std::move(all));
  }
  if (Wanted(options.inputs, kBinariesName)) {
    std::vector<Input> binaries =
        BinaryInputs(kBinaryFiles, std::min(kBinarySize, options.max_bytes));
    if (binaries.empty()) std::printf("binaries skipped: no ELF files found\n");
    for (Input& binary : binaries) inputs.push_back(std::move(binary));
  }
  const uint64_t generated_size = std::min(kGeneratedSize, options.max_bytes);
  if (Wanted(options.inputs, "random")) {
    inputs.push_back(RandomInput(generated_size));
  }
  if (Wanted(options.inputs, "runs")) {
    inputs.push_back(RunsInput(generated_size));
  }
  return inputs;
}

// Measures one setting on one input and puts any failure into the row instead of stopping the run,
// so the caller gets a row for every setting. `ok` becomes true once both directions have
// succeeded; until then `error` tells which one failed.
Row MeasureRow(const CodecSetting& setting, const Input& input,
               const MeasureOptions& options,
               std::vector<uint8_t>* stream = nullptr) {
  Row row;
  row.codec = setting.codec;
  row.level = setting.level;
  row.threads = setting.threads;
  row.input = input.name;
  row.input_size = input.data.size();
  std::fprintf(stderr, "  %-16s x%-2d on %-10s compress...",
               setting.Label().c_str(), setting.threads, input.name.c_str());
  CompressResult compressed = MeasureCompress(setting, input.data, options);
  if (!compressed.ok) {
    std::fprintf(stderr, " failed: %s\n", compressed.error.c_str());
    row.error = "compress: " + compressed.error;
    return row;
  }
  std::fprintf(stderr, " decompress...");
  // Decompression runs on the stream just produced, so it can't be measured when compression
  // failed, and a row with only one direction timed counts as failed.
  const DecompressResult decompressed =
      MeasureDecompress(setting, compressed.stream, input.data, options);
  if (!decompressed.ok) {
    std::fprintf(stderr, " failed: %s\n", decompressed.error.c_str());
    row.error = "decompress: " + decompressed.error;
    return row;
  }
  std::fprintf(stderr, " done\n");
  row.ok = true;
  row.compressed_size = compressed.stream.size();
  row.compress_seconds = compressed.timing.median_seconds;
  row.compress_repetitions = compressed.timing.repetitions;
  row.compress_peak_bytes = compressed.timing.peak_bytes;
  row.decompress_seconds = decompressed.timing.median_seconds;
  row.decompress_repetitions = decompressed.timing.repetitions;
  row.decompress_peak_bytes = decompressed.timing.peak_bytes;
  // Moved out last, because the compressed size above is read from the same vector. After a
  // failure the caller's vector is left untouched.
  if (stream != nullptr) *stream = std::move(compressed.stream);
  return row;
}

// Times `norix` and `zstd` compressing `input` in `rounds` rounds of one
// measurement each, back to back, norix first in even rounds and zstd first
// in odd ones, so that a round's two figures come from the same phase of a
// machine whose speed drifts and neither side always runs first.
void MeasureHeadToHead(const CodecSetting& norix, const CodecSetting& zstd,
                       const Input& input, int rounds,
                       const MeasureOptions& options, HeadToHead& result) {
  std::fprintf(stderr, "  %s vs %s on %-10s %d rounds...",
               norix.Label().c_str(), zstd.Label().c_str(),
               input.name.c_str(), rounds);
  for (int round = 0; round < rounds; ++round) {
    // The two values are always opposite, so both sides run once per round: round 0 gives true,
    // false (norix, then zstd) and round 1 gives false, true.
    for (const bool norix_turn : {round % 2 == 0, round % 2 != 0}) {
      const CodecSetting& setting = norix_turn ? norix : zstd;
      const CompressResult compressed =
          MeasureCompress(setting, input.data, options);
      if (!compressed.ok) {
        // The figures of earlier turns stay in `result`. If the second side of a round fails, the
        // first has one figure more, which PrintHeadToHead evens out by taking the shorter length.
        result.error = setting.Label() + ": " + compressed.error;
        std::fprintf(stderr, " failed: %s\n", result.error.c_str());
        return;
      }
      (norix_turn ? result.norix_seconds : result.zstd_seconds)
          .push_back(compressed.timing.median_seconds);
    }
  }
  std::fprintf(stderr, " done\n");
}

// Head-to-head rounds for every norix level of `rows` (measured from
// `settings`, in order) that some zstd setting matches in ratio.
void RunHeadToHead(const std::vector<CodecSetting>& settings,
                   const std::vector<Row>& rows, const Input& input,
                   const Options& options) {
  MeasureOptions per_round = options.measure;
  // The cap never raises the user's choice: 5 repetitions become 3, but 1 stays 1.
  per_round.repetitions = std::min(kCallsPerRound, per_round.repetitions);
  std::vector<HeadToHead> levels;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].codec != "norix" || !rows[i].ok) continue;
    HeadToHead& level = levels.emplace_back();
    // Points into `rows`, as does `zstd` below, so `rows` must neither grow nor go away before
    // PrintHeadToHead has run.
    level.norix = &rows[i];
    level.zstd = FastestCompressorAtLeast(rows, rows[i].Ratio(), true);
    // The entry stays in `levels` without any timings, and PrintHeadToHead reports that no zstd
    // setting reaches the ratio.
    if (level.zstd == nullptr) continue;
    // Row i was measured from setting i, so the offset of the peer's row is also the index of its
    // setting. This holds as long as Run adds one row per setting, failed ones included.
    const CodecSetting& zstd = settings[level.zstd - rows.data()];
    MeasureHeadToHead(settings[i], zstd, input, options.rounds, per_round,
                      level);
  }
  PrintHeadToHead(input.name, per_round.repetitions, levels);
}

// The corpus concatenated and repeated to `size` bytes, and as many random
// bytes.
std::vector<Input> BuildScalingInputs(const Options& options) {
  std::vector<Input> inputs;
  std::string error;
  const std::vector<Input> files = LoadCorpus(options.corpus_dir, UINT64_MAX, error);
  if (files.empty()) {
    std::printf("corpus skipped: %s (set --corpus=DIR)\n", error.c_str());
  } else {
    const Input once = Concatenate(files, UINT64_MAX, kConcatName);
    Input repeated{"corpus-repeated", {}};
    // Copies whole corpora and then a part to hit the size exactly: a corpus of 100 MiB reaches
    // 256 MiB as 100, 100 and 56. The source is a separate vector because a vector may not insert
    // a range of its own elements.
    while (repeated.data.size() < options.scaling_bytes) {
      const uint64_t take =
          std::min<uint64_t>(once.data.size(), options.scaling_bytes - repeated.data.size());
      repeated.data.insert(repeated.data.end(), once.data.begin(),
                           once.data.begin() + static_cast<std::ptrdiff_t>(take));
    }
    inputs.push_back(std::move(repeated));
  }
  inputs.push_back(RandomInput(options.scaling_bytes));
  return inputs;
}

// Compression at each thread count; each norix stream is checked against
// the one-thread stream, byte for byte.
int RunScaling(const Options& options) {
  KeepParentHeapSmall();
  std::vector<CodecSetting> settings;
  for (CodecSetting& setting : ThreadSettings(options.threads)) {
    if (Wanted(options.codecs, setting.codec)) settings.push_back(std::move(setting));
  }
  std::printf("norix_bench_peers --threads: %zu codec settings\n", settings.size());
  std::vector<std::vector<Row>> all_rows;
  for (const Input& input : BuildScalingInputs(options)) {
    std::fprintf(stderr, "%s (%zu bytes)\n", input.name.c_str(), input.data.size());
    std::vector<Row> rows;
    // Created anew for each input, so streams of different inputs are never compared.
    std::map<std::string, std::vector<uint8_t>> one_thread_streams;  // by level
    for (const CodecSetting& setting : settings) {
      std::vector<uint8_t> stream;
      rows.push_back(MeasureRow(setting, input, options.measure, &stream));
      if (setting.codec != "norix" || !rows.back().ok) continue;
      // The reference must come first: a threaded stream is compared only if the one-thread stream
      // of its level is already stored. That ties the check to the order of the settings.
      if (setting.threads == 1) {
        one_thread_streams[setting.level] = std::move(stream);
      } else if (one_thread_streams.count(setting.level) != 0) {
        rows.back().same_as_one_thread = stream == one_thread_streams[setting.level];
      }
    }
    PrintScaling(input.name, input.data.size(), rows);
    all_rows.push_back(std::move(rows));
  }
  // Two entries mean that the corpus was found, which puts it at index 0 and the random data at
  // index 1. Without a corpus only the random input is there and the aims are skipped.
  if (all_rows.size() == 2) PrintScalingTargets(all_rows[0], all_rows[1]);
  if (options.plot) {
    // Switching the default name keeps a thread run from overwriting the plot files of a normal
    // run in the same folder.
    WriteScalingPlot(all_rows, options.plot_prefix == "norix_peers"
                                   ? "norix_threads"
                                   : options.plot_prefix);
  }
  return EXIT_SUCCESS;
}

int Run(const Options& options) {
  KeepParentHeapSmall();
  std::vector<CodecSetting> settings;
  for (CodecSetting& setting : AllSettings()) {
    if (Wanted(options.codecs, setting.codec)) {
      settings.push_back(std::move(setting));
    }
  }
  const std::string left_out = PeersLeftOut();
  // The joined string is a temporary that lives until the end of the full expression, so its
  // c_str() remains valid during the printf call.
  std::printf("norix_bench_peers: %zu codec settings; %s\n", settings.size(),
              left_out.empty()
                  ? "every peer built in"
                  : ("left out (package missing at build time): " + left_out)
                        .c_str());
  std::printf("each measurement in its own forked child; speeds are the "
              "median of the timed calls, each call obtaining and faulting in "
              "its own memory;\npeak memory is the growth of resident memory "
              "during the calls (VmHWM after minus VmRSS before);\n"
              "instructions per byte are not counted here (hardware counters "
              "are missing in virtual machines): valgrind --tool=callgrind "
              "counts them\n");

  const std::vector<Input> inputs = BuildInputs(options);
  if (inputs.empty() || settings.empty()) {
    std::printf("nothing to measure\n");
    return EXIT_SUCCESS;
  }

  // Copies that outlive the loop, for the reports after it. They stay empty if their input was not
  // selected, and the functions below then print and draw nothing.
  std::vector<Row> concat_rows;
  std::vector<Row> random_rows;
  for (const Input& input : inputs) {
    // Progress goes to stderr and results to stdout, so redirecting stdout gives the tables alone.
    std::fprintf(stderr, "%s (%zu bytes)\n", input.name.c_str(),
                 input.data.size());
    std::vector<Row> rows;
    for (const CodecSetting& setting : settings) {
      rows.push_back(MeasureRow(setting, input, options.measure));
    }
    PrintTable(input.name, input.data.size(), rows);
    // Binaries are what the format does worst on next to noise: each gets
    // its own comparison at equal ratio.
    if (input.name.rfind("elf-", 0) == 0) PrintComparison(rows);
    if (options.rounds > 0) RunHeadToHead(settings, rows, input, options);
    if (input.name == kConcatName) concat_rows = rows;
    if (input.name == "random") random_rows = rows;
  }

  PrintComparison(concat_rows);
  PrintIncompressible(random_rows, concat_rows);
  if (options.plot) WritePlot(concat_rows, options.plot_prefix);
  return EXIT_SUCCESS;
}

}  // namespace
}  // namespace tavik::norix::bench

int main(int argc, char** argv) {
  tavik::norix::bench::Options options;
  int exit_status = EXIT_SUCCESS;
  if (!tavik::norix::bench::ParseOptions(argc, argv, options, exit_status)) {
    return exit_status;
  }
  // A codec that fails does not change the exit status: both modes return success and show the
  // failure in their tables.
  return options.threads.empty() ? tavik::norix::bench::Run(options)
                                 : tavik::norix::bench::RunScaling(options);
}
