// The threaded Decode against the single-threaded one. Every stream must end
// as on one thread, damaged and cut ones included: the same bytes written
// through the same write calls, the same result or exception, the same
// handler calls, each on the calling thread and each OnBlock seeing the
// same block bytes and the same output so far. The fault tables run at the
// harness's thread counts, the corpus and the sink with a limit at 2, 3 and
// 4 threads and at one per processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "chunk_decoder.h"
#include "codec_support.h"
#include "corpus.h"
#include "decode_errors.h"
#include "fault_harness.h"
#include "parallel_decode.h"
#include "stream_builder.h"

namespace tavik::norix {
namespace {

using testing::BlockInfo;
using testing::ParseStream;

// Every count above one runs the same two-thread driver; the corpus and the
// limit run at these, the per-processor count (0) among them, and the fault
// tables at the harness's counts.
constexpr int kThreadCounts[] = {2, 3, 4, 0};

using testing::Conditions;
using testing::Direction;
using testing::Outcome;

Outcome DecodeOutcome(std::span<const uint8_t> stream, int threads, const Conditions& c) {
  return testing::RunFaultCase(Direction::kDecode, stream, c, threads);
}

void ExpectSameOutcomeForEveryThreadCount(std::span<const uint8_t> stream,
                                          const Conditions& conditions = {}) {
  testing::ExpectSameOutcomeAsOneThread(Direction::kDecode, stream, conditions,
                                        testing::kFaultThreadCounts);
}

// Words from a small vocabulary: literals, pairs and matches of all kinds.
std::vector<uint8_t> Text(size_t size) {
  static const char* const kWords[] = {"slot ", "chunk ", "block ", "ring ", "rank ",
                                       "pair ", "match ", "index ", "code\n", "norix "};
  std::vector<uint8_t> text;
  uint32_t state = 7;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    for (const char* w = kWords[(state >> 16) % 10]; *w != '\0'; ++w) text.push_back(static_cast<uint8_t>(*w));
    if ((state >> 8) % 7 == 0) text.push_back(static_cast<uint8_t>(state >> 24));
  }
  text.resize(size);
  return text;
}

// Three blocks of 30,000 bytes in chunks of 1,500 bytes.
const std::vector<uint8_t>& SmallChunks() {
  static const std::vector<uint8_t> stream = testing::ChunkedStream(Text(90000), 30000, 1500, 2);
  return stream;
}

// 300,000 bytes of noise: one block, whose first chunk is a full chunk of
// literals, more than a ring of slot pieces, and whose second is the rest.
const std::vector<uint8_t>& OneBlockTwoChunks() {
  static const std::vector<uint8_t> stream = [] {
    std::vector<uint8_t> noise(300000);
    uint32_t state = 1;
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    return testing::Compress(noise, 0);
  }();
  return stream;
}

// A block of two chunks whose second holds 4,100 matches with the index
// 258, more slots than a piece holds. With `split` the first chunk is a
// single slot, so the second chunk's first match symbol is taken as the
// block's second raw byte: from there its indexes (258, a length of 4) are
// read as match symbols and its match symbols as indexes, a piece ends in
// the middle of a match, and the last index, read as a symbol, wants the
// slot after the chunk's last. Without `split` each match covers 46 bytes.
// The bits after the last index code symbol 65, or with `bad_end` nothing.
struct RawStart {
  bool split;
  bool bad_end;
  uint32_t end_position;  // of the second chunk
  uint32_t extra_slots;   // counted beyond the 8,200 written
};
constexpr uint32_t kSplitEnd = 2 + 4100 * 4;
constexpr uint32_t kAlignedEnd = 2 + 4100 * 46;

std::vector<uint8_t> RawStartStream(const RawStart& r) {
  constexpr int kMatchSymbol = 300;
  constexpr int kIndexBucket = 16;  // indexes 256 to 383
  auto payload = [&](int raw_slots, int matches) {
    testing::PayloadWriter w;
    w.SetLiteralLength(65, 1);
    w.SetLiteralLength(kMatchSymbol, 2);  // the code 11 stays free
    w.SetBucketLength(kIndexBucket, 1);
    for (int i = 0; i < raw_slots; ++i) w.PutLiteral(65);
    for (int i = 0; i < matches; ++i) {
      w.PutLiteral(kMatchSymbol);
      w.PutIndex(kIndexBucket, 258 - 256);
    }
    if (r.bad_end) w.PutBits(3, 2);
    return w.payload();
  };
  std::vector<uint8_t> stream;
  const uint32_t raw = r.split ? 1 : 2;
  testing::AppendChunk(stream, raw, raw, payload(static_cast<int>(raw), 0));
  testing::AppendChunk(stream, r.end_position, 2 * 4100 + r.extra_slots, payload(0, 4100));
  stream.push_back(kBlockEndFlag);
  return stream;
}

// OneBlockTwoChunks with its first chunk ending one byte late, which its
// ROLZ stage finds only at the chunk's end, and the second chunk's flag 2.
std::vector<uint8_t> LzFailureBeforeABadFlag() {
  std::vector<uint8_t> s = OneBlockTwoChunks();
  const auto chunks = ParseStream(s)[0].chunks;
  ++s[chunks[0].offset + 4];  // the low byte of end_position
  s[chunks[1].offset] = 2;
  return s;
}

// ---- Whole streams ----

struct NamedStream {
  const char* name;
  std::vector<uint8_t> stream;
};

void PrintTo(const NamedStream& s, std::ostream* os) { *os << s.name; }

class ParallelDecodeStreams : public ::testing::TestWithParam<NamedStream> {};

TEST_P(ParallelDecodeStreams, SameOutcomeAsOneThread) {
  ExpectSameOutcomeForEveryThreadCount(GetParam().stream);
}

INSTANTIATE_TEST_SUITE_P(
    Codec, ParallelDecodeStreams,
    ::testing::Values(
        NamedStream{"Empty", {}}, NamedStream{"EmptyBlocks", {0, 0, 0}},
        NamedStream{"OneBlockTwoChunks", OneBlockTwoChunks()},
        NamedStream{"ManySmallChunks", SmallChunks()},
        NamedStream{"RawStartAligned", RawStartStream({false, true, kAlignedEnd, 0})},
        NamedStream{"RawStartSplitsAMatch", RawStartStream({true, false, kSplitEnd, 0})},
        NamedStream{"RawStartSplitsAMatchBadEnd", RawStartStream({true, true, kSplitEnd, 0})},
        NamedStream{"LzFailureBeforeABadCodeOfTheSameChunk", RawStartStream({false, true, 3, 1})},
        NamedStream{"LzFailureBeforeABadFlag", LzFailureBeforeABadFlag()}),
    [](const auto& info) { return std::string(info.param.name); });

// The fixtures decode as meant, so that the cases built on them test what
// they say.
TEST(ParallelDecodeFixtures, AreWhatTheCasesAssume) {
  const auto blocks = ParseStream(SmallChunks());
  ASSERT_EQ(blocks.size(), 3u);
  for (const BlockInfo& block : blocks) EXPECT_EQ(block.chunks.size(), 20u);
  EXPECT_EQ(testing::Decompress(SmallChunks()), Text(90000));
  ASSERT_EQ(ParseStream(OneBlockTwoChunks()).size(), 1u);
  EXPECT_EQ(ParseStream(OneBlockTwoChunks())[0].chunks.size(), 2u);

  // A bad code in bits no one reads is no error; one that the ROLZ stage
  // reads, or that lies among the counted slots, is, even where the bytes
  // went wrong before it.
  const std::string prefix = std::string(typeid(DecodeError).name()) + ": ";
  const auto exception = [](const std::vector<uint8_t>& s) {
    const Outcome o = DecodeOutcome(s, 1, {});
    return o.exception_type.empty() ? o.exception : o.exception_type + ": " + o.exception;
  };
  EXPECT_EQ(exception(RawStartStream({false, true, kAlignedEnd, 0})), "");
  EXPECT_EQ(exception(RawStartStream({true, false, kSplitEnd, 0})), "");
  EXPECT_EQ(exception(RawStartStream({true, true, kSplitEnd, 0})), prefix + kBadLiteralCode);
  EXPECT_EQ(exception(RawStartStream({false, true, 3, 1})), prefix + kBadLiteralCode);
  EXPECT_EQ(exception(LzFailureBeforeABadFlag()), prefix + kLzDecodeFailed);
}

// ---- Damage, cuts and failing endpoints on the stream of small chunks ----

struct Case {
  std::string name;
  std::vector<uint8_t> stream;
  Conditions conditions;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> SmallChunkCases() {
  const std::vector<uint8_t>& s = SmallChunks();
  const auto blocks = ParseStream(s);
  std::vector<Case> cases;
  const char* const kWhich[] = {"First", "Middle", "Last"};
  for (size_t b = 0; b < 3; ++b) {
    const testing::ChunkInfo& c = blocks[b].chunks[10];
    auto damaged = [&](const char* what, size_t at, uint8_t value) {
      Case k{std::string(kWhich[b]) + "Block" + what, s, {}};
      k.stream[at] = value;
      cases.push_back(std::move(k));
    };
    damaged("Flag", c.offset, 2);
    damaged("SlotCount", c.offset + 8, static_cast<uint8_t>(s[c.offset + 8] + 1));
    damaged("Header", c.payload_offset() + 40, static_cast<uint8_t>(s[c.payload_offset() + 40] ^ 0x11));
    const size_t bits = c.payload_offset() + kHeaderSize;
    damaged("BitStream", bits + (c.end() - bits) / 2, static_cast<uint8_t>(~s[bits + (c.end() - bits) / 2]));
  }

  auto cut = [&](const std::string& name, size_t size) {
    cases.push_back({"CutAt" + name, {s.begin(), s.begin() + static_cast<ptrdiff_t>(size)}, {}});
  };
  cut("FirstBlockEnd", blocks[0].end);
  cut("MiddleBlockTerminator", blocks[1].end - 1);
  cut("ChunkEnd", blocks[1].chunks[5].end());
  cut("CountsOfMiddleBlock", blocks[1].chunks[5].offset + 6);
  for (size_t b = 0; b < 3; ++b) {
    const testing::ChunkInfo& c = blocks[b].chunks[10];
    cut(std::string("PayloadOf") + kWhich[b] + "Block", c.payload_offset() + c.payload_size / 2);
  }

  const uint64_t block = 30000, total = 90000;
  for (uint64_t n : {uint64_t{0}, uint64_t{1}, block - 1, block, block + 1, total - 1, total}) {
    cases.push_back({"SinkFailsAfter" + std::to_string(n), s, {.write_fails_after = n}});
  }
  cases.push_back({"SinkThrowsInTheSecondBlock", s,
                   {.write_fails_after = block + 1, .sink_throws_on_failure = true}});
  cases.push_back({"OnBlockThrowsAtTheSecond", s, {.handler_throws_at_block = 2}});
  // The middle block is damaged, but the sink fails first.
  Case late_damage = *std::find_if(cases.begin(), cases.end(),
                                   [](const Case& c) { return c.name == "MiddleBlockFlag"; });
  late_damage.name = "SinkFailsBefore" + late_damage.name;
  late_damage.conditions.write_fails_after = 1;
  cases.push_back(std::move(late_damage));

  for (const auto& [name, n] :
       {std::pair{"MiddlePayload", blocks[1].chunks[3].payload_offset() + 100},
        std::pair{"LastBlockCounts", blocks[2].chunks[0].offset + 3},
        std::pair{"LastBlockFirstFlag", blocks[2].chunks[0].offset}}) {
    cases.push_back({std::string("SourceFailsAt") + name, s, {.read_fails_after = n}});
  }
  for (uint64_t step : {1, 7}) {
    cases.push_back({"ReadsOf" + std::to_string(step) + "Bytes", s, {.read_step = step}});
  }
  return cases;
}

class ParallelDecodeCases : public ::testing::TestWithParam<Case> {};

TEST_P(ParallelDecodeCases, SameOutcomeAsOneThread) {
  ExpectSameOutcomeForEveryThreadCount(GetParam().stream, GetParam().conditions);
}

INSTANTIATE_TEST_SUITE_P(Codec, ParallelDecodeCases, ::testing::ValuesIn(SmallChunkCases()),
                         [](const auto& info) { return info.param.name; });

// ---- Blocks decoded on the calling thread among the ROLZ thread's ----

// Blocks of both routes in turn. A block whose first chunk holds more than
// a piece of slots goes to the ROLZ thread; an empty block, and one whose
// first chunk fits in a piece, is decoded on the calling thread once the
// blocks before it are out: here right after blocks of the other kind,
// before them, and after its own kind.
constexpr testing::BlockShape kMixedShapes[] = {
    {100000, 100000}, {0, 0}, {1, 1}, {6000, 1500}, {0, 0}, {100000, 100000},
    {100000, 100000}, {2, 2}, {0, 0}, {0, 0}, {60000, 60000}};
constexpr size_t kMixedBlockCount = std::size(kMixedShapes);

const std::vector<uint8_t>& MixedBlocks() {
  static const std::vector<uint8_t> stream = testing::ShapedStream(Text(366003), kMixedShapes, 1);
  return stream;
}

// The threads a handler sees while Decode runs.
class ThreadCountingHandler final : public ActionHandler {
 public:
  void OnStart() override {}
  void OnFinish() override {}
  void OnBlock(const uint8_t*, uint64_t) override {
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    most_threads = std::max(most_threads, std::distance(begin(tasks), end(tasks)));
  }
  std::ptrdiff_t most_threads = 0;
};

// The mixed stream takes both routes: its large blocks' first chunks do
// not fit in a piece, the others' do, and two threads really run.
TEST(ParallelDecodeFixtures, MixedBlocksTakeBothRoutes) {
  const auto blocks = ParseStream(MixedBlocks());
  ASSERT_EQ(blocks.size(), kMixedBlockCount);
  for (size_t b = 0; b < kMixedBlockCount; ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    if (kMixedShapes[b].size == 0) {
      EXPECT_TRUE(blocks[b].chunks.empty());
    } else {
      ASSERT_FALSE(blocks[b].chunks.empty());
      EXPECT_EQ(blocks[b].chunks[0].slot_count > static_cast<uint32_t>(kSlotPieceSize),
                kMixedShapes[b].size >= 60000);
    }
  }
  EXPECT_EQ(testing::Decompress(MixedBlocks()), Text(366003));
  if (!std::filesystem::exists("/proc/self/task")) GTEST_SKIP() << "no /proc/self/task here";
  MemoryInputter in(MixedBlocks());
  VectorOutputter out;
  ThreadCountingHandler handler;
  ASSERT_EQ(Decode(in, out, handler, DecodeOptions{.threads = 2}), 0);
  EXPECT_GE(handler.most_threads, 2);
}

std::vector<Case> MixedBlockCases() {
  const std::vector<uint8_t>& s = MixedBlocks();
  const auto blocks = ParseStream(s);
  std::vector<Case> cases = {{"Whole", s, {}}};
  for (uint64_t n : {uint64_t{100000}, uint64_t{100001}, uint64_t{106000}, uint64_t{306002}}) {
    cases.push_back({"SinkFailsAfter" + std::to_string(n), s, {.write_fails_after = n}});
  }
  // The first empty block, the six-chunk block and the pipeline block after it.
  for (int block : {2, 4, 6}) {
    cases.push_back({"OnBlockThrowsAt" + std::to_string(block), s, {.handler_throws_at_block = block}});
  }
  // In the block of four chunks decoded here, and the block of two bytes.
  const testing::ChunkInfo& third = blocks[3].chunks[2];
  const testing::ChunkInfo& tiny = blocks[7].chunks[0];
  auto damaged = [&](const char* what, size_t at, uint8_t value) {
    Case k{what, s, {}};
    k.stream[at] = value;
    cases.push_back(std::move(k));
  };
  damaged("FlagHere", third.offset, 2);
  damaged("EndPositionHere", third.offset + 4, static_cast<uint8_t>(s[third.offset + 4] + 1));
  damaged("BitStreamHere", third.payload_offset() + kHeaderSize + 5,
          static_cast<uint8_t>(~s[third.payload_offset() + kHeaderSize + 5]));
  damaged("TinyBlockAfterRolzBlocks", tiny.offset + 4, static_cast<uint8_t>(s[tiny.offset + 4] + 1));
  cases.push_back({"CutInABlockDecodedHere",
                   {s.begin(), s.begin() + static_cast<ptrdiff_t>(third.payload_offset() + 20)},
                   {}});
  cases.push_back({"SourceFailsInABlockDecodedHere", s, {.read_fails_after = third.offset + 6}});
  cases.push_back({"ReadsOf7Bytes", s, {.read_step = 7}});
  return cases;
}

class ParallelDecodeMixedBlocks : public ::testing::TestWithParam<Case> {};

TEST_P(ParallelDecodeMixedBlocks, SameOutcomeAsOneThread) {
  ExpectSameOutcomeForEveryThreadCount(GetParam().stream, GetParam().conditions);
}

INSTANTIATE_TEST_SUITE_P(Codec, ParallelDecodeMixedBlocks, ::testing::ValuesIn(MixedBlockCases()),
                         [](const auto& info) { return info.param.name; });

// ---- The corpus, and the one-shot call ----

struct CorpusCase {
  const char* file;
  int level;
};

void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.file << " at level " << c.level; }

class ParallelDecodeCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(ParallelDecodeCorpus, SameBytesAndCalls) {
  const std::vector<uint8_t> data = testing::ReadCorpusFile(GetParam().file);
  if (data.empty()) GTEST_SKIP() << "corpus not found";
  const std::vector<uint8_t> stream = testing::Compress(data, GetParam().level);
  const Outcome one = DecodeOutcome(stream, 1, {});
  ASSERT_TRUE(one.bytes == data);
  for (const int threads : kThreadCounts) {
    EXPECT_EQ(DecodeOutcome(stream, threads, {}), one) << threads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(Codec, ParallelDecodeCorpus,
                         ::testing::Values(CorpusCase{"dickens", 0}, CorpusCase{"nci", 0},
                                           CorpusCase{"ooffice", 0}, CorpusCase{"xml", 0},
                                           CorpusCase{"dickens", 3}, CorpusCase{"nci", 3},
                                           CorpusCase{"ooffice", 3}, CorpusCase{"xml", 3}),
                         [](const auto& info) {
                           return std::string(info.param.file) + "Level" +
                                  std::to_string(info.param.level);
                         });

// A sink with a limit, as the one-shot calls have: at the data's size the
// call restores everything, one byte below it ends as one thread ends,
// with the same bytes, result and handler calls.
TEST(ParallelDecodeLimit, SameBytesOrTheSameFailure) {
  const std::vector<uint8_t> data = Text(90000);
  const std::vector<uint8_t>& stream = SmallChunks();
  for (const uint64_t limit : {uint64_t{data.size()}, uint64_t{data.size() - 1}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    auto decode = [&](int threads) {
      MemoryInputter in(stream);
      VectorOutputter out(limit);
      testing::RecordingHandler handler;
      DispatchReport report;
      const int result = testing::DecodeWith(in, out, handler, threads, &report);
      EXPECT_EQ(report.threaded, DecodeThreadCount(threads) > 1);
      return std::tuple(result, std::move(out.bytes), std::move(handler.calls));
    };
    const auto one = decode(1);
    EXPECT_EQ(std::get<0>(one), limit == data.size() ? 0 : -1);
    for (const int threads : kThreadCounts) {
      EXPECT_TRUE(decode(threads) == one) << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace tavik::norix
