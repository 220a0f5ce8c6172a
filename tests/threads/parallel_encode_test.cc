// Encode on worker threads against the single-threaded Encode. Every input,
// level and thread count must give the single-threaded stream, byte for
// byte. Where an endpoint or the handler fails or throws, the outputter
// must get the same bytes through the same write calls, the handler the
// same calls, and the caller the same result or exception, with no thread
// left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "available_processors.h"
#include "codec_support.h"
#include "corpus.h"
#include "corpus_digests.h"
#include "fault_harness.h"
#include "norix_codec.h"
#include "memory_budget.h"
#include "parallel_encode.h"
#include "sha256.h"

namespace tavik::norix {
namespace {

using testing::BlockInfo;
using testing::ParseStream;
using testing::RecordingHandler;

constexpr uint64_t kBlock = uint64_t{1} << 24;
constexpr int kThreadCounts[] = {2, 3, 4, 8};

// Through the path that takes the thread count as given, checked to have
// run on the workers.
std::vector<uint8_t> Threaded(std::span<const uint8_t> data, int level,
                              int threads) {
  return testing::CompressWith(data, level, threads);
}

// The threads of this process, where the system says.
int ThreadsRunning() {
#if defined(__linux__)
  int count = 0;
  for ([[maybe_unused]] const auto& task :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
#else
  return 0;
#endif
}

class CorpusDigestThreaded
    : public ::testing::TestWithParam<std::tuple<testing::Digest, int>> {};

TEST_P(CorpusDigestThreaded, StreamMatches) {
  const auto& [d, threads] = GetParam();
  const std::vector<uint8_t> data = testing::ReadCorpusFile(d.file);
  if (data.empty()) GTEST_SKIP() << "corpus not found at " << NORIX_CORPUS_DIR;
  const std::vector<uint8_t> stream = Threaded(data, d.level, threads);
  EXPECT_EQ(stream.size(), d.size);
  EXPECT_EQ(testing::Sha256Hex(stream), d.sha256);
}

INSTANTIATE_TEST_SUITE_P(
    AllFilesAndLevels, CorpusDigestThreaded,
    ::testing::Combine(::testing::ValuesIn(testing::kCorpusDigests),
                       ::testing::Values(1, 2, 3, 4, 8)),
    [](const auto& info) {
      const testing::Digest& d = std::get<0>(info.param);
      return std::string(d.file) + "_level" + std::to_string(d.level) +
             "_threads" + std::to_string(std::get<1>(info.param));
    });

// Text over byte values that fresh rankings rank badly (the letters of a
// small word list moved up by 0x60), with seeded random bytes mixed in, a
// share `share(x)` of them at offset x. Only the engine's raw output is
// used, so the bytes are the same everywhere.
template <class Share>
std::vector<uint8_t> MixedText(size_t size, Share share) {
  static const char* const kWords[] = {
      "the ", "of ", "and ", "to ", "in ", "a ", "is ", "that ", "for ",
      "it ", "as ", "was ", "with ", "be ", "by ", "on ", "not ", "he ",
      "this ", "are ", "or ", "his ", "from ", "at ", "which ", "but ",
      "have ", "an ", "had ", "they ", "you ", "were ", "their ", "one. "};
  constexpr uint32_t kWordCount = std::size(kWords);
  constexpr int kShift = 0x60;
  std::mt19937 rng(12345);
  std::vector<uint8_t> data;
  data.reserve(size);
  const char* word = "";
  while (data.size() < size) {
    if (rng() < share(data.size()) * 4294967296.0) {
      data.push_back(static_cast<uint8_t>(rng() >> 24));
      continue;
    }
    if (*word == '\0') {
      // Skewed towards the first words, as in text.
      const uint32_t r = rng();
      word = kWords[(r % kWordCount) * ((r >> 16) % kWordCount) / kWordCount];
    }
    data.push_back(static_cast<uint8_t>(*word++ + kShift));
  }
  return data;
}

std::vector<uint8_t> MixedText(size_t size, double share) {
  return MixedText(size, [share](size_t) { return share; });
}

// Three blocks of MixedText whose share of noise rises from 30% to 100%
// and falls back over every 4,000,000 bytes. Chunks then sit above and
// below the fallback threshold by a few percent, and the phase puts the
// first block's end among the poor chunks and the second block's at a
// return. Workers guess the levels of the second and third blocks from
// fresh rankings, which price this text higher than the stream's: some of
// their guesses miss, at a block's first chunk and later.
std::vector<uint8_t> MakeThresholdData() {
  return MixedText(34'000'000, [](size_t offset) {
    constexpr double kPeriod = 4'000'000, kPhase = 0.34;
    double x = static_cast<double>(offset) / kPeriod + kPhase;
    x -= static_cast<double>(static_cast<uint64_t>(x));
    const double rise = x < 0.5 ? 2 * x : 2 - 2 * x;
    return 0.3 + 0.7 * rise;
  });
}

std::vector<uint8_t> RandomData(size_t size) {
  std::mt19937 rng(777);
  std::vector<uint8_t> data(size);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(rng() >> 24);
  return data;
}

std::vector<uint8_t> TextData(size_t size) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) {
    data[i] = static_cast<uint8_t>("block boundaries, "[i % 18] + i / 100000 % 3);
  }
  return data;
}

// Two blocks: the first is text over the bytes of the threshold data,
// zeros, and 300,000 bytes of noise at its end; the second starts with
// 400,000 bytes of that text with 60% noise, just good enough to bring the
// level back, then zeros. A worker parsing the second block before the
// first is ranked takes its first chunk for a sample of the first block's
// end, and misses: the first chunk's guess goes wrong.
std::vector<uint8_t> GoodStartAfterPoorEnd() {
  std::vector<uint8_t> data(kBlock + kBlock / 2, 0);
  const std::vector<uint8_t> text = MixedText(2'000'000, 0.0);
  std::copy(text.begin(), text.end(), data.begin());
  const std::vector<uint8_t> noise = MixedText(300'000, 1.0);
  std::copy(noise.begin(), noise.end(), data.begin() + kBlock - 300'000);
  const std::vector<uint8_t> mixed = MixedText(400'000, 0.6);
  std::copy(mixed.begin(), mixed.end(), data.begin() + kBlock);
  return data;
}

struct Input {
  const char* name;
  std::vector<uint8_t> (*make)();
};

// Built once each: the large ones take a moment.
const std::vector<uint8_t>& InputData(const Input& input) {
  static std::map<std::string, std::vector<uint8_t>> made;
  auto [at, fresh] = made.try_emplace(input.name);
  if (fresh) at->second = input.make();
  return at->second;
}

const Input kInputs[] = {
    // Chunks past the fallback ratio: the first at the level asked for, the
    // others at level 0.
    {"incompressible", [] { return RandomData(kBlock / 16); }},
    {"good_start_after_poor_end", GoodStartAfterPoorEnd},
    {"one_block", [] { return TextData(kBlock); }},
    {"block_and_one_byte", [] { return TextData(kBlock + 1); }},
    {"empty", [] { return std::vector<uint8_t>{}; }},
    {"one_byte", [] { return std::vector<uint8_t>{0x41}; }},
};

class ThreadedInputs
    : public ::testing::TestWithParam<std::tuple<Input, int>> {};

TEST_P(ThreadedInputs, SameStreamAsOneThread) {
  const auto& [input, level] = GetParam();
  const std::vector<uint8_t>& data = InputData(input);
  const std::vector<uint8_t> stream = CompressBytes(data, level);
  for (int threads : kThreadCounts) {
    EXPECT_TRUE(Threaded(data, level, threads) == stream)
        << threads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(
    InputsAndLevels, ThreadedInputs,
    ::testing::Combine(::testing::ValuesIn(kInputs), ::testing::Range(0, 5)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_level" +
             std::to_string(std::get<1>(info.param));
    });

// The payload of a chunk against the bytes it covers plus one: above 0.95,
// the next chunk is coded at level 0.
double Ratio(const BlockInfo& block, size_t c) {
  const uint32_t start = c == 0 ? 0 : block.chunks[c - 1].end_position;
  return static_cast<double>(block.chunks[c].payload_size) /
         (block.chunks[c].end_position - start + 1);
}

class ThresholdData : public ::testing::TestWithParam<int> {};

// The threshold data gives the single-threaded stream at every thread
// count, and does what it is built for at every level that can fall back:
// inside blocks the level falls back and returns; the first block ends on
// a chunk that sends the second block's first chunk to level 0, the second
// ends on one that brings the third back; and the workers' guesses miss,
// both at a block's first chunk and later in a block.
TEST_P(ThresholdData, SameStreamAsOneThread) {
  const int level = GetParam();
  static const std::vector<uint8_t> data = MakeThresholdData();
  const std::vector<uint8_t> stream = CompressBytes(data, level);
  for (int threads : kThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    MemoryInputter in(data);
    VectorOutputter out;
    RecordingHandler handler;
    DispatchReport report;
    ASSERT_EQ(testing::EncodeWith(in, out, handler, level, threads, &report), 0);
    EXPECT_TRUE(out.bytes == stream);
    EXPECT_EQ(report.encode.blocks, 3);
    if (level > 0) {
      EXPECT_GT(report.encode.missed_first_levels, 0);
      EXPECT_GT(report.encode.missed_levels, report.encode.missed_first_levels);
    }
  }
  if (level == 0) return;
  const std::vector<BlockInfo> blocks = ParseStream(stream);
  ASSERT_EQ(blocks.size(), 3u);
  bool falls_back = false, returns = false;
  for (const BlockInfo& block : blocks) {
    for (size_t c = 1; c + 1 < block.chunks.size(); ++c) {
      const bool poor = Ratio(block, c - 1) > 0.95;
      falls_back |= !poor && Ratio(block, c) > 0.95;
      returns |= poor && Ratio(block, c) <= 0.95;
    }
  }
  EXPECT_TRUE(falls_back);
  EXPECT_TRUE(returns);
  const size_t last0 = blocks[0].chunks.size() - 1;
  const size_t last1 = blocks[1].chunks.size() - 1;
  EXPECT_GT(Ratio(blocks[0], last0), 0.95);
  EXPECT_GT(Ratio(blocks[1], last1 - 1), 0.95);
  EXPECT_LE(Ratio(blocks[1], last1), 0.95);
}

INSTANTIATE_TEST_SUITE_P(Levels, ThresholdData, ::testing::Range(0, 5),
                         [](const auto& info) {
                           return "level" + std::to_string(info.param);
                         });


TEST(ThreadedGuesses, FirstChunkMissedAtAGoodStartAfterAPoorEnd) {
  const std::vector<uint8_t>& data = InputData(kInputs[1]);
  for (int level = 1; level <= 4; ++level) {
    MemoryInputter in(data);
    VectorOutputter out;
    RecordingHandler handler;
    DispatchReport report;
    ASSERT_EQ(testing::EncodeWith(in, out, handler, level, 2, &report), 0);
    EXPECT_TRUE(out.bytes == CompressBytes(data, level)) << "level " << level;
    EXPECT_EQ(report.encode.missed_first_levels, 1) << "level " << level;
    EXPECT_EQ(report.encode.missed_levels, 1) << "level " << level;
  }
}

TEST(ThreadedOptions, ThreadCounts) {
  EXPECT_EQ(EncodeWorkerCount(1), 1);
  EXPECT_EQ(EncodeWorkerCount(-3), 1);
  EXPECT_EQ(EncodeWorkerCount(5), 5);
  EXPECT_EQ(EncodeWorkerCount(0), AvailableProcessors());
  EXPECT_EQ(EncodeWorkerCount(1 << 20), kMaxEncodeThreads);
  EXPECT_GE(AvailableProcessors(), 1);
}

// Workers and blocks in flight within the memory budget: as many as asked
// for with two blocks each when the budget allows, fewer blocks and then
// fewer workers as it shrinks, one of each whatever it is; never more bytes
// than the budget once it holds one of each.
TEST(ThreadedOptions, PlanWithinTheBudget) {
  const EncodePlan one{1, 1};
  const uint64_t one_bytes = PlannedBytes(one);
  const uint64_t block = PlannedBytes({1, 2}) - one_bytes;
  const uint64_t worker = PlannedBytes({2, 1}) - one_bytes;
  const struct {
    int workers;
    uint64_t budget;
    EncodePlan plan;
  } kCases[] = {
      {2, UINT64_MAX, {2, 4}},
      {256, UINT64_MAX, {256, 512}},
      {8, 0, {1, 1}},
      {8, one_bytes - 1, {1, 1}},
      {8, one_bytes, {1, 1}},
      {8, one_bytes + block - 1, {1, 1}},
      {8, one_bytes + block, {1, 2}},
      {8, PlannedBytes({3, 3}) - 1, {2, 3}},
      {8, PlannedBytes({3, 3}), {3, 3}},
      {3, PlannedBytes({3, 6}) - 1, {3, 5}},
      {3, PlannedBytes({3, 6}), {3, 6}},
      {3, PlannedBytes({3, 6}) + worker + block, {3, 6}},
      {0, UINT64_MAX, {1, 2}},
  };
  for (const auto& c : kCases) {
    const EncodePlan plan = PlanEncode(c.workers, c.budget);
    EXPECT_EQ(plan.workers, c.plan.workers) << c.workers << " workers, " << c.budget;
    EXPECT_EQ(plan.blocks, c.plan.blocks) << c.workers << " workers, " << c.budget;
  }
  const uint64_t budget = DefaultEncodeMemoryBudget();
  EXPECT_LE(budget, uint64_t{1} << 30);
  if (PhysicalMemory() != 0) {
    EXPECT_LE(budget, PhysicalMemory() / 2);
  }
  const EncodePlan most = PlanEncode(kMaxEncodeThreads, budget);
  if (budget >= one_bytes) {
    EXPECT_LE(PlannedBytes(most), budget);
  }
  EXPECT_GE(most.blocks, most.workers);
}

// A control group's quota in processors, rounded up, as the quota and the
// period of cpu.max (version 2) or cpu.cfs_quota_us and cpu.cfs_period_us
// (version 1) state them.
TEST(ThreadedOptions, QuotaProcessors) {
  const struct {
    const char* quota;
    const char* period;
    int processors;
  } kCases[] = {
      {"max", "100000", 0},    {"-1", "100000", 0},      {"", "", 0},
      {"100000", "0", 0},      {"1", "100000", 1},       {"100000", "100000", 1},
      {"100001", "100000", 2}, {"150000", "100000", 2},  {"800000", "100000", 8},
      {"50000", "100000", 1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(QuotaProcessors(c.quota, c.period), c.processors)
        << '"' << c.quota << "\" \"" << c.period << '"';
  }
}

// One worker per block up to the thread count, and block areas for no more
// blocks than twice the workers.
TEST(ThreadedOptions, WorkersAndBlocksInFlight) {
  const std::vector<uint8_t> data = TextData(3 * kBlock + 10);
  for (int threads : {2, 8}) {
    MemoryInputter in(data);
    VectorOutputter out;
    RecordingHandler handler;
    DispatchReport report;
    ASSERT_EQ(testing::EncodeWith(in, out, handler, 0, threads, &report), 0);
    EXPECT_EQ(report.encode.workers, std::min(threads, 4));
    EXPECT_EQ(report.encode.blocks_in_flight, std::min(2 * threads, 4));
    EXPECT_TRUE(report.threaded);
  }
}

// ---- Endpoints and handlers that fail or throw ----

// Three blocks at level 1, mostly zeros, which code fast: 300,000 bytes of
// noise, then zeros, fill the first, which so has two chunks and falls back
// to level 0 in between; the second is zeros, then text that goes on into
// the third, of 5,000 bytes.
const std::vector<uint8_t>& ThreeBlocks() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(2 * kBlock + 5000, 0);
    const std::vector<uint8_t> noise = RandomData(300000);
    std::copy(noise.begin(), noise.end(), d.begin());
    const std::vector<uint8_t> text = TextData(100000);
    std::copy(text.begin(), text.end(), d.end() - static_cast<ptrdiff_t>(text.size()));
    return d;
  }();
  return data;
}

// Faults at the places of the stream and the input where one thread stops:
// the flag and the payload of every chunk, every terminator, the block
// boundaries of the input; throws of both endpoints and of the handler.
struct Faults {
  std::string name;
  testing::Conditions conditions;
};

std::vector<Faults> FaultTable(std::span<const uint8_t> stream, uint64_t size) {
  std::vector<Faults> table = {{"none", {}}, {"reads of 7 bytes", {.read_step = 7}}};
  const std::vector<BlockInfo> blocks = ParseStream(stream);
  for (uint64_t b = 0; b < blocks.size(); ++b) {
    const std::string block = "block " + std::to_string(b);
    for (uint64_t c = 0; c < blocks[b].chunks.size(); ++c) {
      const testing::ChunkInfo& chunk = blocks[b].chunks[c];
      const std::string at = block + " chunk " + std::to_string(c);
      table.push_back({"sink fails at the flag of " + at, {.write_fails_after = chunk.offset}});
      table.push_back({"sink fails in the payload of " + at,
                       {.write_fails_after = chunk.payload_offset() + chunk.payload_size / 2}});
    }
    table.push_back({"sink fails at the terminator of " + block,
                     {.write_fails_after = blocks[b].end - 1}});
    table.push_back({"sink throws in the payload of " + block,
                     {.write_throws_at = blocks[b].chunks[0].payload_offset() + 1}});
    table.push_back({"handler throws at " + block,
                     {.handler_throws_at_block = static_cast<int>(b + 1)}});
  }
  for (uint64_t n : {uint64_t{0}, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock + 1, size}) {
    table.push_back({"source fails after " + std::to_string(n), {.read_fails_after = n}});
  }
  for (uint64_t n : {uint64_t{0}, kBlock, kBlock + 1, size - 1}) {
    table.push_back({"source throws at " + std::to_string(n), {.read_throws_at = n}});
  }
  return table;
}

TEST(ThreadedFaults, SameOutcomeAsOneThread) {
  const std::vector<uint8_t>& data = ThreeBlocks();
  const std::vector<uint8_t> stream = CompressBytes(data, 1);
  ASSERT_EQ(ParseStream(stream).size(), 3u);
  ASSERT_EQ(ParseStream(stream)[0].chunks.size(), 2u);
  // A first threaded call starts whatever the runtime starts once.
  Threaded(TextData(1000), 0, 2);
  const int threads_before = ThreadsRunning();
  for (const Faults& f : FaultTable(stream, data.size())) {
    SCOPED_TRACE(f.name);
    const testing::Outcome alone =
        testing::RunFaultCase(testing::Direction::kEncode, data, f.conditions, 1);
    for (int threads : testing::kFaultThreadCounts) {
      if (threads == 1) continue;
      EXPECT_EQ(testing::RunFaultCase(testing::Direction::kEncode, data, f.conditions, threads),
                alone)
          << threads << " threads";
      EXPECT_EQ(ThreadsRunning(), threads_before) << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace tavik::norix
