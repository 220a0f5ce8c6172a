// Throughput of the coding stages, in MB/s of uncompressed input: the ROLZ
// match finder on the first block of each corpus file, of the machine's
// largest binaries and a tar of them (8 MiB each) and of 16 MiB of noise,
// the Huffman stage on the chunks of that block, whole-stream Encode and
// Decode, and the same streams through
// StreamEncoder and StreamDecoder in 64 KiB pieces, per level. Everything
// runs in memory.
//
//   norix_bench_stages [--corpus=DIR] [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bench_inputs.h"
#include "chunk_encoder.h"
#include "norix_codec.h"
#include "rolz_encode.h"
#include "rolz_tables.h"
#include "stream_format.h"
#include "work_areas.h"

namespace tavik::norix::bench {
namespace {

// Google Benchmark prints bytes_per_second in binary units; this counter is
// the same rate in MB (10^6 bytes), shown as MB=<rate>/s.
void ReportInputRate(benchmark::State& state, int64_t bytes) {
  state.SetBytesProcessed(bytes);
  state.counters["MB"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_RolzEncode(benchmark::State& state, const Input* file, int level) {
  const int block_length =
      static_cast<int>(std::min<size_t>(file->data.size(), kBlockSize));
  // Allocated as Encode's work areas are, huge pages included: with 4 KiB
  // pages the tables' scattered reads miss the TLB and the stage runs at
  // about half the speed it has inside Encode.
  const WorkArea<uint8_t> block_area =
      AllocateWorkArea<uint8_t>(BlockCapacity(block_length));
  uint8_t* const block = block_area.get();
  std::fill_n(block, BlockCapacity(block_length), 0);
  std::copy_n(file->data.begin(), block_length, block);
  const WorkArea<EncoderTables> table_area = AllocateWorkArea<EncoderTables>();
  EncoderTables* const tables = table_area.get();
  std::memset(tables, 0, sizeof *tables);
  std::vector<uint16_t> slots(SymbolCapacity(block_length));

  int64_t slot_total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetMatchTables(*tables);
    InitLiteralRanking(*tables);
    state.ResumeTiming();
    int position = 0;
    while (position < block_length) {
      const int before = position;
      slot_total += RolzEncode(*tables, block, slots.data(),
                               block_length, position, level);
      benchmark::DoNotOptimize(slots.data());
      if (position <= before) {
        state.SkipWithError("RolzEncode made no progress");
        break;
      }
    }
    if (state.error_occurred()) break;
  }
  if (state.error_occurred()) return;
  const int64_t bytes = state.iterations() * int64_t{block_length};
  ReportInputRate(state, bytes);
  state.counters["slots/byte"] =
      static_cast<double>(slot_total) / static_cast<double>(bytes);
}

// The Huffman stage on the chunks of the first 16 MiB block: each chunk's
// slots and counts from RolzEncode, made once and not timed, coded with
// WriteChunkPayload (code lengths, codes, header and bit stream).
void BM_ChunkPayload(benchmark::State& state, const Input* file, int level) {
  struct Chunk {
    std::vector<uint16_t> slots;
    SlotCounts counts;
  };
  const int block_length =
      static_cast<int>(std::min<size_t>(file->data.size(), kBlockSize));
  std::vector<uint8_t> block(BlockCapacity(block_length));
  std::copy_n(file->data.begin(), block_length, block.begin());
  const WorkArea<EncoderTables> table_area = AllocateWorkArea<EncoderTables>();
  std::memset(table_area.get(), 0, sizeof *table_area);
  ResetMatchTables(*table_area);
  InitLiteralRanking(*table_area);
  std::vector<uint16_t> slots(SymbolCapacity(block_length));
  std::vector<Chunk> chunks;
  for (int position = 0; position < block_length;) {
    Chunk& chunk = chunks.emplace_back();
    const int count = RolzEncode(*table_area, block.data(), slots.data(),
                                 block_length, position, level, chunk.counts);
    chunk.slots.assign(slots.begin(), slots.begin() + count);
  }
  std::vector<uint8_t> payload(EncoderPayloadCapacity(block_length));
  int64_t payload_bytes = 0;
  for (auto _ : state) {
    for (const Chunk& chunk : chunks) {
      payload_bytes += WriteChunkPayload(chunk.slots.data(),
                                         static_cast<int>(chunk.slots.size()),
                                         chunk.counts, payload.data());
      benchmark::DoNotOptimize(payload.data());
    }
  }
  const int64_t bytes = state.iterations() * int64_t{block_length};
  ReportInputRate(state, bytes);
  state.counters["ratio"] =
      static_cast<double>(bytes) / static_cast<double>(payload_bytes);
}

// Runs Encode over `input`; returns false with `error` set when it fails.
bool EncodeOnce(const std::vector<uint8_t>& input, int level,
                std::vector<uint8_t>& out, uint64_t& out_size,
                std::string& error) {
  MemoryInputter source({input.data(), input.size()});
  BufferOutputter sink({out.data(), out.size()});
  QuietHandler handler;
  try {
    if (Encode(source, sink, handler, level) != 0) {
      error = "Encode returned -1";
      return false;
    }
  } catch (const std::exception& e) {
    // An exception becomes an error text, so a failing input skips its own benchmark and the
    // others still run.
    error = std::string("Encode threw: ") + e.what();
    return false;
  }
  // `out` keeps its full size; only its first `out_size` bytes are the stream. The value is set on
  // success alone.
  out_size = sink.byte_count;
  return true;
}

void BM_Encode(benchmark::State& state, const Input* file, int level) {
  // Allocated once outside the timed loop, so the figures leave out the cost of the output buffer.
  std::vector<uint8_t> out(CompressBound(file->data.size()));
  uint64_t compressed = 0;
  std::string error;
  for (auto _ : state) {
    if (!EncodeOnce(file->data, level, out, compressed, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  if (state.error_occurred()) return;
  ReportInputRate(state, state.iterations() *
                             static_cast<int64_t>(file->data.size()));
  // Input over output, so higher is better: 1,000 bytes coded to 250 give 4.
  state.counters["ratio"] = static_cast<double>(file->data.size()) /
                            static_cast<double>(compressed);
}

// Streams for the Decode runs, made once per (file, level): Google Benchmark
// calls a benchmark function several times while it sizes the run.
std::map<std::pair<std::string, int>, std::vector<uint8_t>> stream_cache;

// The stream of `file` at `level`, or null after a SkipWithError.
const std::vector<uint8_t>* CachedStream(benchmark::State& state,
                                         const Input* file, int level) {
  std::vector<uint8_t>& stream = stream_cache[{file->name, level}];
  if (stream.empty()) {
    std::vector<uint8_t> out(CompressBound(file->data.size()));
    uint64_t size = 0;
    std::string error;
    if (!EncodeOnce(file->data, level, out, size, error)) {
      state.SkipWithError(error.c_str());
      return nullptr;
    }
    out.resize(size);
    stream = std::move(out);
  }
  return &stream;
}

void BM_Decode(benchmark::State& state, const Input* file, int level) {
  const std::vector<uint8_t>* cached = CachedStream(state, file, level);
  if (cached == nullptr) return;
  const std::vector<uint8_t>& stream = *cached;

  std::vector<uint8_t> restored(file->data.size());
  for (auto _ : state) {
    MemoryInputter source({stream.data(), stream.size()});
    BufferOutputter sink({restored.data(), restored.size()});
    QuietHandler handler;
    try {
      if (Decode(source, sink, handler) != 0 ||
          sink.byte_count != restored.size()) {
        state.SkipWithError("Decode failed or restored a different size");
        break;
      }
    } catch (const std::exception& e) {
      state.SkipWithError((std::string("Decode threw: ") + e.what()).c_str());
      break;
    }
  }
  if (state.error_occurred()) return;
  if (restored != file->data) {
    state.SkipWithError("Decode restored different bytes");
    return;
  }
  ReportInputRate(state, state.iterations() *
                             static_cast<int64_t>(file->data.size()));
}

// The streaming calls as a caller reading and writing a file would make
// them: 64 KiB of input per piece, 64 KiB of room for output per call, a
// fresh object per stream as Encode and Decode have fresh work areas.
constexpr size_t kPiece = 64 << 10;

// Streams `input` through `call` (a StreamEncoder's Compress or a
// StreamDecoder's Decompress) into `out`; returns the bytes written.
template <class Call>
size_t StreamOnce(const std::vector<uint8_t>& input, std::vector<uint8_t>& out,
                  Call call) {
  size_t written = 0;
  for (size_t fed = 0;;) {
    const size_t size = std::min(kPiece, input.size() - fed);
    const bool end = fed + size == input.size();
    StreamInput in{std::span(input).subspan(fed, size), 0};
    size_t pending;
    do {
      StreamOutput room{std::span(out).subspan(written, std::min(kPiece, out.size() - written)), 0};
      pending = call(room, in, end);
      written += room.pos;
    } while (in.pos < in.bytes.size() || pending != 0);
    fed += size;
    if (end) return written;
  }
}

void BM_StreamEncode(benchmark::State& state, const Input* file, int level) {
  std::vector<uint8_t> out(CompressBound(file->data.size()));
  size_t compressed = 0;
  for (auto _ : state) {
    StreamEncoder encoder(level);
    compressed = StreamOnce(file->data, out, [&](auto& room, auto& in, bool end) {
      return encoder.Compress(room, in, end);
    });
  }
  const std::vector<uint8_t>* expected = CachedStream(state, file, level);
  if (expected == nullptr) return;
  if (expected->size() != compressed ||
      !std::equal(expected->begin(), expected->end(), out.begin())) {
    state.SkipWithError("the streaming encoder wrote another stream than Encode");
    return;
  }
  ReportInputRate(state, state.iterations() *
                             static_cast<int64_t>(file->data.size()));
}

void BM_StreamDecode(benchmark::State& state, const Input* file, int level) {
  const std::vector<uint8_t>* stream = CachedStream(state, file, level);
  if (stream == nullptr) return;
  std::vector<uint8_t> restored(file->data.size());
  for (auto _ : state) {
    StreamDecoder decoder;
    try {
      StreamOnce(*stream, restored, [&](auto& room, auto& in, bool end) {
        return decoder.Decompress(room, in, end);
      });
    } catch (const std::exception& e) {
      state.SkipWithError((std::string("StreamDecoder threw: ") + e.what()).c_str());
      break;
    }
  }
  if (state.error_occurred()) return;
  if (restored != file->data) {
    state.SkipWithError("the streaming decoder restored different bytes");
    return;
  }
  ReportInputRate(state, state.iterations() *
                             static_cast<int64_t>(file->data.size()));
}

}  // namespace
}  // namespace tavik::norix::bench

int main(int argc, char** argv) {
  using namespace tavik::norix::bench;
  benchmark::Initialize(&argc, argv);

  std::string corpus_dir = NORIX_CORPUS_DIR;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--corpus=", 0) == 0) {
      corpus_dir = arg.substr(std::strlen("--corpus="));
    } else {
      std::fprintf(stderr,
                   "usage: %s [--corpus=DIR] [--benchmark_* flags]\n"
                   "unknown argument: %s\n",
                   argv[0], argv[i]);
      return 2;
    }
  }

  std::string error;
  static std::vector<Input> files = LoadCorpus(corpus_dir, UINT64_MAX, error);
  if (files.empty()) {
    std::printf("norix_bench_stages: %s; corpus skipped.\n", error.c_str());
  }
  // Beside the corpus: the machine's binaries and a block of noise, on
  // which the step loop meets few matches.
  constexpr uint64_t kOtherInputSize = uint64_t{8} << 20;
  for (Input& binary : BinaryInputs(4, kOtherInputSize)) {
    files.push_back(std::move(binary));
  }
  files.push_back(RandomInput(2 * kOtherInputSize));

  using Function = void (*)(benchmark::State&, const Input*, int);
  const std::pair<const char*, Function> stages[] = {
      {"RolzEncode", BM_RolzEncode},
      {"ChunkPayload", BM_ChunkPayload},
      {"Encode", BM_Encode},
      {"Decode", BM_Decode},
      {"StreamEncode", BM_StreamEncode},
      {"StreamDecode", BM_StreamDecode}};
  for (const auto& [stage, function] : stages) {
    for (const Input& file : files) {
      for (int level = 0; level <= tavik::norix::kMaxLevel; ++level) {
        const std::string name =
            std::string(stage) + "/" + file.name + "/" + std::to_string(level);
        benchmark::RegisterBenchmark(name.c_str(), function, &file, level)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
