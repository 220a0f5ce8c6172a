// The cost of one call on small and medium inputs: the first 1 B, 1,000 B,
// 64 KiB and 1 MiB of a corpus file, compressed and decompressed by norix
// (one-shot calls and reused contexts) and by zstd -5, lz4 and libdeflate
// (fresh and reused), in one process on one core. This is what a database,
// a message queue or a cache pays per record.
//
// Each round runs every setting's calls back to back, so that drift on a
// shared machine spreads over all of them; the figure is the median over
// the rounds of the mean time per call within a round. Freed memory goes
// back to the C library's heap as it would in a long-running program.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../bench_inputs.h"
#include "call_settings.h"

namespace tavik::norix::bench {
namespace {

struct Options {
  std::string corpus_dir = NORIX_CORPUS_DIR;
  std::string file = "dickens";
  std::vector<uint64_t> sizes = {1, 1000, 65536, 1048576};
  std::vector<int> levels = {0, 2, 4};
  int rounds = 7;
  int max_calls = 200;       // per setting and round
  double round_seconds = 0.04;  // per setting and round, roughly
};

void PrintUsage(const char* program) {
  std::printf(
      "usage: %s [options]\n"
      "  --corpus=DIR       corpus folder (default: %s)\n"
      "  --file=NAME        corpus file whose first bytes are the inputs "
      "(default dickens)\n"
      "  --sizes=A,B,...    input sizes in bytes (default "
      "1,1000,65536,1048576)\n"
      "  --levels=A,B,...   norix levels (default 0,2,4)\n"
      "  --rounds=N         rounds, median reported (default 7)\n"
      "  --calls=N          most calls per setting and round (default 200)\n",
      program, NORIX_CORPUS_DIR);
}

template <class T>
std::vector<T> SplitNumbers(const std::string& text) {
  std::vector<T> numbers;
  std::stringstream stream(text);
  for (std::string item; std::getline(stream, item, ',');) {
    if (!item.empty()) numbers.push_back(static_cast<T>(std::stoll(item)));
  }
  return numbers;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name) -> const char* {
      const std::string prefix = std::string(name) + "=";
      return arg.rfind(prefix, 0) == 0 ? argv[i] + prefix.size() : nullptr;
    };
    if (const char* v = value("--corpus")) {
      options.corpus_dir = v;
    } else if (const char* v = value("--file")) {
      options.file = v;
    } else if (const char* v = value("--sizes")) {
      options.sizes = SplitNumbers<uint64_t>(v);
    } else if (const char* v = value("--levels")) {
      options.levels = SplitNumbers<int>(v);
    } else if (const char* v = value("--rounds")) {
      options.rounds = std::max(1, std::atoi(v));
    } else if (const char* v = value("--calls")) {
      options.max_calls = std::max(1, std::atoi(v));
    } else {
      PrintUsage(argv[0]);
      return false;
    }
  }
  return true;
}

}  // namespace

CodecSetting FreshSetting(void (*add)(std::vector<CodecSetting>&),
                          const std::string& level) {
  std::vector<CodecSetting> settings;
  add(settings);
  for (const CodecSetting& setting : settings) {
    if (setting.level == level) return setting;
  }
  std::fprintf(stderr, "norix_bench_calls: no %s setting %s\n",
               settings.empty() ? "?" : settings[0].codec.c_str(), level.c_str());
  std::exit(EXIT_FAILURE);
}

namespace {

using Clock = std::chrono::steady_clock;

// Mean seconds per call over `calls` calls.
double TimeCalls(const std::function<void()>& call, int calls) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < calls; ++i) call();
  return std::chrono::duration<double>(Clock::now() - start).count() / calls;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One setting on one input: its stream, the calls a round makes and the
// round means.
struct Cell {
  bool ok = false;
  std::vector<uint8_t> stream;
  int calls = 1;
  std::vector<double> compress_rounds;
  std::vector<double> decompress_rounds;
};

// Compresses and restores once to check the setting and to get its stream,
// then sizes a round from the slower direction of a warmed-up call.
Cell Prepare(const CodecSetting& setting, const std::vector<uint8_t>& input,
             const Options& options) {
  Cell cell;
  std::vector<uint8_t> out(setting.bound(input.size()));
  const size_t n =
      setting.compress(input.data(), input.size(), out.data(), out.size());
  if (n == 0 && !input.empty()) return cell;
  out.resize(n);
  std::vector<uint8_t> back(input.size());
  if (!setting.decompress(out.data(), out.size(), back.data(), back.size()) ||
      back != input) {
    return cell;
  }
  cell.ok = true;
  cell.stream = std::move(out);
  std::vector<uint8_t> scratch(setting.bound(input.size()));
  auto compress = [&] {
    setting.compress(input.data(), input.size(), scratch.data(),
                     scratch.size());
  };
  TimeCalls(compress, 3);
  const double once = TimeCalls(compress, 3);
  cell.calls = static_cast<int>(std::clamp(
      options.round_seconds / std::max(once, 1e-9), 3.0,
      static_cast<double>(options.max_calls)));
  return cell;
}

void RunRound(const CodecSetting& setting, const std::vector<uint8_t>& input,
              Cell& cell) {
  std::vector<uint8_t> scratch(setting.bound(input.size()));
  cell.compress_rounds.push_back(TimeCalls(
      [&] {
        setting.compress(input.data(), input.size(), scratch.data(),
                         scratch.size());
      },
      cell.calls));
  std::vector<uint8_t> back(input.size());
  cell.decompress_rounds.push_back(TimeCalls(
      [&] {
        setting.decompress(cell.stream.data(), cell.stream.size(), back.data(),
                           back.size());
      },
      cell.calls));
}

std::string SizeLabel(uint64_t size) {
  if (size >= 1048576 && size % 1048576 == 0) {
    return std::to_string(size / 1048576) + " MiB";
  }
  if (size >= 1024 && size % 1024 == 0) {
    return std::to_string(size / 1024) + " KiB";
  }
  const std::string digits = std::to_string(size);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped + " B";
}

// Microseconds with three significant digits.
std::string Micros(double seconds) {
  const double us = seconds * 1e6;
  char text[32];
  if (us >= 100) {
    std::snprintf(text, sizeof text, "%.0f", us);
  } else if (us >= 10) {
    std::snprintf(text, sizeof text, "%.1f", us);
  } else {
    std::snprintf(text, sizeof text, "%.2f", us);
  }
  return text;
}

using Grid = std::vector<std::vector<Cell>>;  // [setting][size]

double CompressMedian(const Cell& c) { return Median(c.compress_rounds); }
double DecompressMedian(const Cell& c) { return Median(c.decompress_rounds); }

void PrintTable(const char* title, const std::vector<CodecSetting>& settings,
                const Options& options, const Grid& grid,
                double (*median)(const Cell&)) {
  std::printf("\n%s, microseconds per call (median of %d rounds):\n\n| call |",
              title, options.rounds);
  for (uint64_t size : options.sizes) std::printf(" %s |", SizeLabel(size).c_str());
  std::printf("\n|---|");
  for (size_t i = 0; i < options.sizes.size(); ++i) std::printf("---|");
  std::printf("\n");
  for (size_t s = 0; s < settings.size(); ++s) {
    std::printf("| %s |", settings[s].Label().c_str());
    for (const Cell& cell : grid[s]) {
      std::printf(" %s |", cell.ok ? Micros(median(cell)).c_str() : "failed");
    }
    std::printf("\n");
  }
}

// The ratios the small-input targets name, at 1,000 bytes: norix's reused
// contexts against zstd's reused ones (at most 3x to compress, 5x to
// decompress), its one-shot calls against zstd's fresh ones (5x and 8x).
void PrintTargets(const std::vector<CodecSetting>& settings,
                  const Options& options, const Grid& grid) {
  const auto size_at = std::find(options.sizes.begin(), options.sizes.end(), 1000);
  if (size_at == options.sizes.end()) return;
  const size_t z = static_cast<size_t>(size_at - options.sizes.begin());
  auto find = [&](const std::string& label) -> const Cell* {
    for (size_t s = 0; s < settings.size(); ++s) {
      if (settings[s].Label() == label && grid[s][z].ok) return &grid[s][z];
    }
    return nullptr;
  };
  const Cell* zstd_fresh = find("zstd 5 fresh");
  const Cell* zstd_reused = find("zstd 5 reused");
  if (zstd_fresh == nullptr || zstd_reused == nullptr) return;
  std::printf(
      "\nAt 1,000 B, norix time / zstd -5 time (target in brackets):\n\n"
      "| norix level | reused compress (3x) | reused decompress (5x) | "
      "fresh compress (5x) | fresh decompress (8x) |\n|---|---|---|---|---|\n");
  for (int level : options.levels) {
    const Cell* fresh = find("norix " + std::to_string(level) + " fresh");
    const Cell* reused = find("norix " + std::to_string(level) + " reused");
    if (fresh == nullptr || reused == nullptr) continue;
    std::printf("| %d | %.2fx | %.2fx | %.2fx | %.2fx |\n", level,
                CompressMedian(*reused) / CompressMedian(*zstd_reused),
                DecompressMedian(*reused) / DecompressMedian(*zstd_reused),
                CompressMedian(*fresh) / CompressMedian(*zstd_fresh),
                DecompressMedian(*fresh) / DecompressMedian(*zstd_fresh));
  }
}

int Run(const Options& options) {
  std::string error;
  const std::vector<Input> files = LoadCorpus(options.corpus_dir, UINT64_MAX, error);
  const auto file = std::find_if(files.begin(), files.end(), [&](const Input& f) {
    return f.name == options.file;
  });
  if (file == files.end()) {
    std::printf("norix_bench_calls: no %s in %s%s%s; nothing to measure.\n",
                options.file.c_str(), options.corpus_dir.c_str(),
                error.empty() ? "" : ": ", error.c_str());
    return EXIT_SUCCESS;
  }

  std::vector<CodecSetting> settings;
  AddNorixCallSettings(options.levels, settings);
#ifdef NORIX_BENCH_HAVE_ZSTD
  AddZstdCallSettings(settings);
#endif
#ifdef NORIX_BENCH_HAVE_LZ4
  AddLz4CallSettings(settings);
#endif
#ifdef NORIX_BENCH_HAVE_LIBDEFLATE
  AddLibdeflateCallSettings(settings);
#endif

  std::vector<std::vector<uint8_t>> inputs;
  for (uint64_t size : options.sizes) {
    const uint64_t take = std::min<uint64_t>(size, file->data.size());
    inputs.emplace_back(file->data.begin(),
                        file->data.begin() + static_cast<std::ptrdiff_t>(take));
  }
  Grid grid(settings.size());
  for (size_t s = 0; s < settings.size(); ++s) {
    for (const std::vector<uint8_t>& input : inputs) {
      grid[s].push_back(Prepare(settings[s], input, options));
    }
  }
  for (int round = 0; round < options.rounds; ++round) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      for (size_t s = 0; s < settings.size(); ++s) {
        if (grid[s][i].ok) RunRound(settings[s], inputs[i], grid[s][i]);
      }
    }
  }

  std::printf("Inputs: the first bytes of %s.\n", options.file.c_str());
  PrintTable("Compression", settings, options, grid, CompressMedian);
  PrintTable("Decompression", settings, options, grid, DecompressMedian);
  PrintTargets(settings, options, grid);
  return EXIT_SUCCESS;
}

}  // namespace
}  // namespace tavik::norix::bench

int main(int argc, char** argv) {
  tavik::norix::bench::Options options;
  if (!tavik::norix::bench::ParseOptions(argc, argv, options)) return EXIT_FAILURE;
  return tavik::norix::bench::Run(options);
}
