// Decode's time with 1 to N threads beside the times of its two stages
// alone (decode_stages.h) and the floor that the ring traffic of its ROLZ
// stage sets (ring_floor.h), per input and level: every corpus file and
// their concatenation. Everything runs in memory: the stream from a
// MemoryInputter into a buffer whose pages were touched before. Each round
// times every thread count and the floor, one after another, and the table
// gives the medians. A thread count's time is the second of two calls in a
// row: how much of a call's memory comes back warm from the C library
// depends on the call before, and a program calls with one thread count.
//
// Then streams of many blocks, where a thread hand-off per block would
// cost far more than the bytes: 1,000,000 empty blocks (as many zero
// bytes) and 100,000 blocks of one byte, Decode's time with 1 to N threads
// and each over one thread's.
//
//   norix_bench_decode [--corpus=DIR] [--levels=0,4] [--rounds=9] [--threads=4]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "decode_stages.h"
#include "norix_codec.h"
#include "ring_floor.h"

namespace tavik::norix::bench {
namespace {

struct Settings {
  std::string corpus_dir = NORIX_CORPUS_DIR;
  std::vector<int> levels = {0, 4};
  int rounds = 9;
  int max_threads = 4;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One Decode of `stream` into `restored`; the seconds it took, or a
// negative value when it did not restore `restored.size()` bytes.
double TimeDecode(const std::vector<uint8_t>& stream, std::vector<uint8_t>& restored,
                  int threads) {
  MemoryInputter in({stream.data(), stream.size()});
  BufferOutputter out({restored.data(), restored.size()});
  QuietHandler handler;
  const auto start = std::chrono::steady_clock::now();
  const int result = Decode(in, out, handler, DecodeOptions{threads});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result == 0 && out.byte_count == restored.size() ? seconds : -1;
}

// Measures one input at one level and prints its row; false on a failure.
bool MeasureRow(const Input& input, int level, const Settings& settings) {
  const std::vector<uint8_t> stream = CompressBytes(input.data, level);
  const std::vector<StreamChunk> chunks = ReadChunks(stream);
  const std::vector<BlockRingTraffic> traffic = TraceRingTraffic(chunks, input.data);
  std::vector<uint8_t> restored(input.data.size(), 1);
  std::vector<std::vector<double>> decode(settings.max_threads);
  std::vector<double> huffman, rolz, floor;
  for (int round = 0; round < settings.rounds; ++round) {
    for (int threads = 1; threads <= settings.max_threads; ++threads) {
      TimeDecode(stream, restored, threads);
      const double seconds = TimeDecode(stream, restored, threads);
      if (seconds < 0 || (round == 0 && restored != input.data)) {
        std::printf("%s level %d: Decode with %d threads failed\n", input.name.c_str(),
                    level, threads);
        return false;
      }
      decode[threads - 1].push_back(seconds);
    }
    huffman.push_back(HuffmanStageSeconds(chunks));
    rolz.push_back(RolzStageSeconds(chunks));
    floor.push_back(RingFloorSeconds(traffic));
  }

  const double mb = static_cast<double>(input.data.size()) / 1e6;
  const double one = Median(decode[0]);
  const double ring_floor = Median(floor);
  double best = one;
  std::printf("%-8s %5d %6.1f %7.1f %6.0f", input.name.c_str(), level, mb, one * 1e3,
              mb / one);
  for (int threads = 2; threads <= settings.max_threads; ++threads) {
    const double t = Median(decode[threads - 1]);
    best = std::min(best, t);
    std::printf(" %7.1f %5.2fx", t * 1e3, one / t);
  }
  std::printf(" %7.1f %7.1f %7.1f %6.0f %6.2f %6.2f\n", Median(huffman) * 1e3,
              Median(rolz) * 1e3, ring_floor * 1e3, mb / ring_floor, best / ring_floor,
              Median(rolz) / ring_floor);
  return true;
}

// Times Decode of `stream`, which restores to `size` bytes, with every
// thread count and prints its row; false on a failure.
bool MeasureManyBlocks(const char* name, const std::vector<uint8_t>& stream, uint64_t size,
                       const Settings& settings) {
  std::vector<uint8_t> restored(size, 1);
  std::vector<std::vector<double>> decode(settings.max_threads);
  for (int round = 0; round < settings.rounds; ++round) {
    for (int threads = 1; threads <= settings.max_threads; ++threads) {
      TimeDecode(stream, restored, threads);
      const double seconds = TimeDecode(stream, restored, threads);
      if (seconds < 0) {
        std::printf("%s: Decode with %d threads failed\n", name, threads);
        return false;
      }
      decode[threads - 1].push_back(seconds);
    }
  }
  const double one = Median(decode[0]);
  std::printf("%-24s %9.2f", name, one * 1e3);
  for (int threads = 2; threads <= settings.max_threads; ++threads) {
    const double t = Median(decode[threads - 1]);
    std::printf(" %9.2f %6.2fx", t * 1e3, t / one);
  }
  std::printf("\n");
  return true;
}

bool MeasureManyBlockStreams(const Settings& settings) {
  std::printf("\nStreams of many blocks: Decode in ms with 1 thread, in ms and over one\n"
              "thread's time with more. Medians of %d rounds.\n\n",
              settings.rounds);
  std::printf("%-24s %9s", "stream", "1 thr");
  for (int threads = 2; threads <= settings.max_threads; ++threads) {
    std::printf(" %9s %7s", (std::to_string(threads) + " thr").c_str(), "");
  }
  std::printf("\n");
  // Every zero byte of a stream is a block of no chunk.
  const std::vector<uint8_t> empty_blocks(1000000, 0);
  // The stream of one byte, 100,000 times: a block of one chunk each.
  const uint8_t byte = 'x';
  const std::vector<uint8_t> one_byte = CompressBytes({&byte, 1}, 0);
  std::vector<uint8_t> tiny_blocks;
  for (int i = 0; i < 100000; ++i) {
    tiny_blocks.insert(tiny_blocks.end(), one_byte.begin(), one_byte.end());
  }
  const bool empty_ok = MeasureManyBlocks("1,000,000 empty blocks", empty_blocks, 0, settings);
  return MeasureManyBlocks("100,000 one-byte blocks", tiny_blocks, 100000, settings) &&
         empty_ok;
}

bool ParseArguments(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](const char* name) -> const char* {
      const size_t n = std::strlen(name);
      return arg.compare(0, n, name) == 0 ? argv[i] + n : nullptr;
    };
    if (const char* v = value("--corpus=")) {
      settings.corpus_dir = v;
    } else if (const char* v = value("--levels=")) {
      settings.levels.clear();
      for (const char* p = v; *p != '\0'; p += *p == ',' ? 1 : 0) {
        char* end = nullptr;
        settings.levels.push_back(static_cast<int>(std::strtol(p, &end, 10)));
        if (end == p) return false;
        p = end;
      }
    } else if (const char* v = value("--rounds=")) {
      settings.rounds = std::max(1, std::atoi(v));
    } else if (const char* v = value("--threads=")) {
      settings.max_threads = std::max(1, std::atoi(v));
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace tavik::norix::bench

int main(int argc, char** argv) {
  using namespace tavik::norix::bench;
  Settings settings;
  if (!ParseArguments(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: %s [--corpus=DIR] [--levels=0,4] [--rounds=9] [--threads=4]\n",
                 argv[0]);
    return 2;
  }
  std::string error;
  std::vector<Input> inputs = LoadCorpus(settings.corpus_dir, UINT64_MAX, error);
  if (inputs.empty()) {
    std::printf("norix_bench_decode: %s; only the streams of many blocks.\n", error.c_str());
    return MeasureManyBlockStreams(settings) ? 0 : 1;
  }
  inputs.push_back(Concatenate(inputs, UINT64_MAX, "concat"));

  std::printf("Decode in ms and MB/s with 1 thread, in ms and speed-up with more;\n"
              "the Huffman and the ROLZ stage alone in ms; the ring traffic's floor in ms\n"
              "and MB/s; the best Decode time and the ROLZ stage's over the floor.\n"
              "Medians of %d rounds.\n\n",
              settings.rounds);
  std::printf("%-8s %5s %6s %7s %6s", "input", "level", "MB", "1 thr", "MB/s");
  for (int threads = 2; threads <= settings.max_threads; ++threads) {
    std::printf(" %7s %6s", (std::to_string(threads) + " thr").c_str(), "");
  }
  std::printf(" %7s %7s %7s %6s %6s %6s\n", "Huffman", "ROLZ", "floor", "MB/s", "best/f",
              "ROLZ/f");
  bool ok = true;
  for (const int level : settings.levels) {
    for (const Input& input : inputs) ok = MeasureRow(input, level, settings) && ok;
  }
  ok = MeasureManyBlockStreams(settings) && ok;
  return ok ? 0 : 1;
}
