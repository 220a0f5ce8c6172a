// Fault injection over a stream of two blocks, the first of two chunks, and
// over a small stream of one block. On the two blocks:
// sources and sinks that move 1 to 7 bytes per call; sources and sinks that
// fail after N bytes, for N at and just inside every field of the stream
// (chunk flags, the three counts, payloads, block terminators) and around
// every block write; and cuts at the same places. Each case checks the
// result, the handler calls, the bytes written and, where it is fixed, how
// far the input was read, on one thread and on the threaded drivers, which
// must end as one thread does (they may read further ahead). On the small
// stream, on one thread, for N across all of it: short reads, and sources
// and sinks that fail after N bytes; each such call returns -1 without
// throwing, calls OnFinish once, and gives no OnBlock to a block it could
// not finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "codec_support.h"
#include "decode_errors.h"
#include "fault_harness.h"

namespace tavik::norix {
namespace {

using testing::BlockInfo;
using testing::Conditions;
using testing::Direction;
using testing::Outcome;
using testing::ParseStream;

constexpr uint64_t kBlock = uint64_t{1} << 24;
constexpr uint64_t kLargeReads = uint64_t{1} << 20;

struct Sample {
  std::vector<uint8_t> data;
  std::vector<uint8_t> stream;
  std::vector<BlockInfo> blocks;
  std::vector<uint64_t> data_ends;  // uncompressed offset after each block
};

// 300,000 bytes of noise, then zeros, fill the first block: the noise gives
// a full chunk of literal slots, its rest and the zeros a second chunk. The
// second block is 5,000 bytes of text. Level 1, so that the noisy chunk
// sends the next one to level 0 and the zeros bring level 1 back.
const Sample& TwoBlocks() {
  static const Sample sample = [] {
    Sample s;
    s.data.assign(kBlock + 5000, 0);
    uint32_t state = 1;
    for (int i = 0; i < 300000; ++i) {
      state = state * 1103515245u + 12345u;
      s.data[i] = static_cast<uint8_t>(state >> 24);
    }
    for (int i = 0; i < 5000; ++i) {
      s.data[kBlock + i] = static_cast<uint8_t>("second block, "[i % 14] + i / 1000);
    }
    s.stream = testing::Compress(s.data, 1);
    s.blocks = ParseStream(s.stream);
    uint64_t end = 0;
    for (const BlockInfo& block : s.blocks) {
      end += block.chunks.back().end_position;
      s.data_ends.push_back(end);
    }
    return s;
  }();
  return sample;
}

class CodecFaults : public ::testing::TestWithParam<int> {
 protected:
  int Threads() const { return GetParam(); }
  // Encode at level 1 or Decode under `c`, checked by the harness to have
  // run on the threads asked for.
  Outcome Run(Direction d, std::span<const uint8_t> input, const Conditions& c) const {
    return testing::RunFaultCase(d, input, c, Threads());
  }
  // How far the input was read is fixed on one thread alone.
  bool ReadsAreExact() const { return Threads() == 1; }

  void SetUp() override {
    ASSERT_EQ(s.blocks.size(), 2u);
    ASSERT_EQ(s.blocks[0].chunks.size(), 2u);
    ASSERT_EQ(s.blocks[1].chunks.size(), 1u);
    ASSERT_EQ(s.data_ends.back(), s.data.size());
  }

  // Offset in the data where block `b` starts.
  uint64_t DataStart(size_t b) const { return b == 0 ? 0 : s.data_ends[b - 1]; }

  std::vector<uint8_t> DataPrefix(uint64_t size) const {
    return {s.data.begin(), s.data.begin() + static_cast<ptrdiff_t>(size)};
  }
  std::vector<uint8_t> StreamPrefix(uint64_t size) const {
    return {s.stream.begin(), s.stream.begin() + static_cast<ptrdiff_t>(size)};
  }

  // "start", the sizes of the first `whole` blocks, then optionally one more
  // block of `partial` bytes, then "finish" if `finish`.
  std::vector<std::string> Calls(size_t whole, std::optional<uint64_t> partial,
                                 bool finish) const {
    std::vector<std::string> calls = {"start"};
    for (size_t b = 0; b < whole; ++b) {
      calls.push_back("block " + std::to_string(s.data_ends[b] - DataStart(b)));
    }
    if (partial) calls.push_back("block " + std::to_string(*partial));
    if (finish) calls.push_back("finish");
    return calls;
  }

  const Sample& s = TwoBlocks();
};

enum class Field { kFlag, kCount, kPayload, kTerminator };

// A stream offset at which a fault strikes: the first byte that cannot be
// read or written, in block `block`, chunk `chunk` (the block's chunk count
// for its terminator).
struct Place {
  size_t offset;
  Field field;
  size_t block;
  size_t chunk;
};

// The first, second and last byte of every field, in stream order.
std::vector<Place> FieldPlaces(const std::vector<BlockInfo>& blocks) {
  std::vector<Place> places;
  auto add = [&](size_t begin, size_t end, Field field, size_t b, size_t c) {
    for (size_t at : {begin, begin + 1, end - 1}) {
      if (at < end && (places.empty() || places.back().offset < at)) {
        places.push_back({at, field, b, c});
      }
    }
  };
  for (size_t b = 0; b < blocks.size(); ++b) {
    const auto& chunks = blocks[b].chunks;
    for (size_t c = 0; c < chunks.size(); ++c) {
      const size_t at = chunks[c].offset;
      add(at, at + 1, Field::kFlag, b, c);
      for (size_t count = 0; count < 3; ++count) {
        add(at + 1 + 4 * count, at + 5 + 4 * count, Field::kCount, b, c);
      }
      add(chunks[c].payload_offset(), chunks[c].end(), Field::kPayload, b, c);
    }
    add(blocks[b].end - 1, blocks[b].end, Field::kTerminator, b, chunks.size());
  }
  return places;
}

// Bytes of block `b` restored before the chunk `c` (or its terminator).
uint64_t DecodedInBlock(const BlockInfo& block, size_t c) {
  return c == 0 ? 0 : block.chunks[c - 1].end_position;
}

TEST_P(CodecFaults, OneToSevenBytesPerCallGiveTheSameStreamAndData) {
  const auto complete = Calls(2, std::nullopt, true);
  for (uint64_t step = 1; step <= 7; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const Conditions steps{.read_step = step, .write_step = step};
    const Outcome encoded = Run(Direction::kEncode, s.data, steps);
    ASSERT_EQ(encoded.exception, "");
    ASSERT_EQ(encoded.result, 0);
    EXPECT_TRUE(encoded.bytes == s.stream);
    EXPECT_EQ(encoded.calls, complete);

    const Outcome decoded = Run(Direction::kDecode, s.stream, steps);
    ASSERT_EQ(decoded.exception, "");
    ASSERT_EQ(decoded.result, 0);
    EXPECT_TRUE(decoded.bytes == s.data);
    EXPECT_EQ(decoded.calls, complete);
  }
}

// The stream up to the failure is written; a block is reported once its
// terminator is out; the input is read no further than the failing block.
TEST_P(CodecFaults, EncodeSinkFailingAtEveryField) {
  for (const Place& place : FieldPlaces(s.blocks)) {
    const size_t n = place.offset;
    SCOPED_TRACE("fail after " + std::to_string(n));
    const Outcome o =
        Run(Direction::kEncode, s.data, {.memory_source = true, .write_fails_after = n});
    EXPECT_EQ(o.exception, "");
    EXPECT_EQ(o.result, -1);
    EXPECT_TRUE(o.bytes == StreamPrefix(n));
    EXPECT_EQ(o.calls, Calls(place.block, std::nullopt, true));
    if (ReadsAreExact()) {
      EXPECT_EQ(o.bytes_read, s.data_ends[place.block]);
    }
  }
  // Room for exactly the stream.
  const Outcome o = Run(Direction::kEncode, s.data,
                        {.memory_source = true, .write_fails_after = s.stream.size()});
  EXPECT_EQ(o.exception, "");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.calls, Calls(2, std::nullopt, true));
}

// A block is coded only once it was read whole; a failing read drops it.
TEST_P(CodecFaults, EncodeSourceFailingAroundEveryBlock) {
  const uint64_t size = s.data.size();
  for (uint64_t n : {uint64_t{0}, uint64_t{1}, kBlock - 1, kBlock, kBlock + 1, size - 1, size}) {
    SCOPED_TRACE("fail after " + std::to_string(n));
    const Outcome o =
        Run(Direction::kEncode, s.data, {.read_step = kLargeReads, .read_fails_after = n});
    const size_t coded = n == size ? 2 : n / kBlock;
    EXPECT_EQ(o.exception, "");
    EXPECT_EQ(o.result, n == size ? 0 : -1);
    EXPECT_TRUE(o.bytes == StreamPrefix(coded == 0 ? 0 : s.blocks[coded - 1].end));
    EXPECT_EQ(o.calls, Calls(coded, std::nullopt, true));
  }
}

// Counts and payloads test the source after reading: the chunk is dropped
// with its block. The flag read does not look at the source, so a failure
// there ends the block as a flag 0 would: what was restored of it is
// written and reported (an empty block where the failure hits a block's
// first flag), and then the call reports the error.
TEST_P(CodecFaults, DecodeSourceFailingAtEveryField) {
  for (const Place& place : FieldPlaces(s.blocks)) {
    const size_t n = place.offset;
    SCOPED_TRACE("fail after " + std::to_string(n));
    const Outcome o =
        Run(Direction::kDecode, s.stream, {.read_step = kLargeReads, .read_fails_after = n});
    EXPECT_EQ(o.exception, "");
    EXPECT_EQ(o.result, -1);
    const bool at_flag = place.field == Field::kFlag || place.field == Field::kTerminator;
    const uint64_t restored = DecodedInBlock(s.blocks[place.block], place.chunk);
    if (at_flag) {
      EXPECT_TRUE(o.bytes == DataPrefix(DataStart(place.block) + restored));
      EXPECT_EQ(o.calls, Calls(place.block, restored, true));
    } else {
      EXPECT_TRUE(o.bytes == DataPrefix(DataStart(place.block)));
      EXPECT_EQ(o.calls, Calls(place.block, std::nullopt, true));
    }
  }
}

// A block goes out in whole once its terminator is read; a failing write
// stops the call before anything more is read.
TEST_P(CodecFaults, DecodeSinkFailingAroundEveryBlockWrite) {
  const uint64_t first = s.data_ends[0], size = s.data.size();
  for (uint64_t n : {uint64_t{0}, uint64_t{1}, first - 1, first, first + 1, size - 1, size}) {
    SCOPED_TRACE("fail after " + std::to_string(n));
    const Outcome o =
        Run(Direction::kDecode, s.stream, {.memory_source = true, .write_fails_after = n});
    EXPECT_EQ(o.exception, "");
    EXPECT_EQ(o.result, n == size ? 0 : -1);
    EXPECT_TRUE(o.bytes == DataPrefix(n));
    const size_t written = n == size ? 2 : n < first ? 0 : 1;  // whole blocks
    EXPECT_EQ(o.calls, Calls(written, std::nullopt, true));
    if (ReadsAreExact()) {
      EXPECT_EQ(o.bytes_read, s.blocks[std::min<size_t>(written, 1)].end);
    }
  }
}

// A cut right before a chunk flag or a terminator looks like the end of the
// block, and a cut before a block's first flag like the end of the stream;
// anywhere else the stream is cut inside a chunk and reported. Blocks before
// the cut are written and reported either way.
TEST_P(CodecFaults, CutAtEveryField) {
  for (const Place& place : FieldPlaces(s.blocks)) {
    const size_t n = place.offset;
    SCOPED_TRACE("cut at " + std::to_string(n));
    const Outcome o = Run(Direction::kDecode, StreamPrefix(n), {.memory_source = true});
    const bool clean = place.field == Field::kFlag || place.field == Field::kTerminator;
    const uint64_t restored = DecodedInBlock(s.blocks[place.block], place.chunk);
    if (clean) {
      EXPECT_EQ(o.exception, "");
      EXPECT_EQ(o.result, 0);
      EXPECT_TRUE(o.bytes == DataPrefix(DataStart(place.block) + restored));
      const bool block_started = place.chunk > 0;
      EXPECT_EQ(o.calls, Calls(place.block, block_started ? std::optional(restored)
                                                          : std::nullopt,
                               true));
    } else {
      EXPECT_EQ(o.exception_type, typeid(DecodeError).name()) << "no DecodeError";
      EXPECT_EQ(o.exception, kTruncatedStream);
      EXPECT_TRUE(o.bytes == DataPrefix(DataStart(place.block)));
      EXPECT_EQ(o.calls, Calls(place.block, std::nullopt, false));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, CodecFaults, ::testing::ValuesIn(testing::kFaultThreadCounts),
                         [](const auto& info) {
                           return std::to_string(info.param) + "_threads";
                         });

// ---- One small block, on one thread ----

std::vector<uint8_t> SmallSample() {
  std::vector<uint8_t> data;
  for (int i = 0; i < 5000; ++i) data.push_back(static_cast<uint8_t>("endpoints "[i % 10] ^ (i / 900)));
  return data;
}

Outcome RunOnOneThread(Direction d, std::span<const uint8_t> input, const Conditions& c,
                       int level) {
  return testing::RunFaultCase(d, input, c, 1, level);
}

TEST(CodecEndpoints, ShortReadsGiveTheSameStreamAndData) {
  const auto data = SmallSample();
  const auto stream = testing::Compress(data, 3);
  for (uint64_t step = 1; step <= 7; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const Outcome encoded = RunOnOneThread(Direction::kEncode, data, {.read_step = step}, 3);
    ASSERT_EQ(encoded.exception, "");
    ASSERT_EQ(encoded.result, 0);
    EXPECT_EQ(encoded.bytes, stream);

    const Outcome decoded = RunOnOneThread(Direction::kDecode, stream, {.read_step = step}, 3);
    ASSERT_EQ(decoded.exception, "");
    ASSERT_EQ(decoded.result, 0);
    EXPECT_EQ(decoded.bytes, data);
  }
}

const std::vector<std::string> kFailed = {"start", "finish"};

TEST(CodecEndpoints, InputFailingAfterNBytes) {
  const auto data = SmallSample();
  const auto stream = testing::Compress(data, 2);
  for (uint64_t n = 0; n < data.size(); n += 97) {
    SCOPED_TRACE("encode, source fails after " + std::to_string(n));
    const Outcome o = RunOnOneThread(Direction::kEncode, data,
                                     {.read_step = 1000, .read_fails_after = n}, 2);
    EXPECT_EQ(o.exception, "");
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.calls, kFailed);
    EXPECT_TRUE(o.bytes.empty());  // the partial block is dropped
  }
  // The flag read does not look at the input's state: a source failing
  // there ends the block as a flag 0 would, and what was decoded goes out
  // before the call reports the error.
  for (uint64_t n = 0; n < stream.size(); ++n) {
    SCOPED_TRACE("decode, source fails after " + std::to_string(n));
    const Outcome o = RunOnOneThread(Direction::kDecode, stream,
                                     {.read_step = 1000, .read_fails_after = n}, 2);
    EXPECT_EQ(o.exception, "");
    EXPECT_EQ(o.result, -1);
    ASSERT_FALSE(o.calls.empty());
    EXPECT_EQ(o.calls.front(), "start");
    EXPECT_EQ(o.calls.back(), "finish");
    EXPECT_LE(o.calls.size(), 3u);
    EXPECT_TRUE(std::equal(o.bytes.begin(), o.bytes.end(), data.begin()));
  }
}

TEST(CodecEndpoints, OutputFailingAfterNBytes) {
  const auto data = SmallSample();
  const auto stream = testing::Compress(data, 2);
  for (uint64_t n = 0; n < stream.size(); ++n) {
    SCOPED_TRACE("encode, sink fails after " + std::to_string(n));
    const Outcome o = RunOnOneThread(Direction::kEncode, data,
                                     {.memory_source = true, .write_fails_after = n}, 2);
    EXPECT_EQ(o.exception, "");
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.calls, kFailed);
    EXPECT_TRUE(std::equal(o.bytes.begin(), o.bytes.end(), stream.begin()));
  }
  for (uint64_t n : {uint64_t{0}, uint64_t{1}, uint64_t{4999}}) {
    SCOPED_TRACE("decode, sink fails after " + std::to_string(n));
    const Outcome o = RunOnOneThread(Direction::kDecode, stream,
                                     {.memory_source = true, .write_fails_after = n}, 2);
    EXPECT_EQ(o.exception, "");
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.calls, kFailed);
  }
}

}  // namespace
}  // namespace tavik::norix
