// Fault injection over a stream of two blocks, the first of two chunks:
// sources and sinks that move 1 to 7 bytes per call; sources and sinks that
// fail after N bytes, for N at and just inside every field of the stream
// (chunk flags, the three counts, payloads, block terminators) and around
// every block write; and cuts at the same places. Each case checks the
// result, the handler calls, the bytes written and, where it is fixed, how
// far the input was read, on one thread and on the threaded drivers, which
// must end as one thread does (they may read further ahead).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec_support.h"
#include "decode_errors.h"

namespace tavik::norix {
namespace {

using testing::AwkwardInputter;
using testing::BlockInfo;
using testing::FailingOutputter;
using testing::ParseStream;
using testing::RecordingHandler;

constexpr uint64_t kBlock = uint64_t{1} << 24;
constexpr uint64_t kNever = UINT64_MAX;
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
  // Encode at level 1 and Decode, checked to have run on the threads asked
  // for (the report is set before anything is read, so a throw tells too).
  int EncodeCall(Inputter& in, Outputter& out, ActionHandler& handler) {
    ExpectThreaded expect(report_, Threads());
    return testing::EncodeWith(in, out, handler, 1, Threads(), &report_);
  }
  int DecodeCall(Inputter& in, Outputter& out, ActionHandler& handler) {
    ExpectThreaded expect(report_, Threads());
    return testing::DecodeWith(in, out, handler, Threads(), &report_);
  }
  struct ExpectThreaded {
    ExpectThreaded(const DispatchReport& report, int threads)
        : report(report), threads(threads) {}
    ~ExpectThreaded() { EXPECT_EQ(report.threaded, threads > 1); }
    const DispatchReport& report;
    const int threads;
  };
  DispatchReport report_;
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
    AwkwardInputter in(s.data, step);
    FailingOutputter out(kNever, step);
    RecordingHandler handler;
    ASSERT_EQ(EncodeCall(in, out, handler), 0);
    EXPECT_TRUE(out.bytes == s.stream);
    EXPECT_EQ(handler.calls, complete);

    AwkwardInputter stream_in(s.stream, step);
    FailingOutputter restored(kNever, step);
    RecordingHandler decode_handler;
    ASSERT_EQ(DecodeCall(stream_in, restored, decode_handler), 0);
    EXPECT_TRUE(restored.bytes == s.data);
    EXPECT_EQ(decode_handler.calls, complete);
  }
}

// The stream up to the failure is written; a block is reported once its
// terminator is out; the input is read no further than the failing block.
TEST_P(CodecFaults, EncodeSinkFailingAtEveryField) {
  for (const Place& place : FieldPlaces(s.blocks)) {
    const size_t n = place.offset;
    SCOPED_TRACE("fail after " + std::to_string(n));
    MemoryInputter in(s.data);
    FailingOutputter out(n);
    RecordingHandler handler;
    EXPECT_EQ(EncodeCall(in, out, handler), -1);
    EXPECT_TRUE(out.bytes == StreamPrefix(n));
    EXPECT_EQ(handler.calls, Calls(place.block, std::nullopt, true));
    if (ReadsAreExact()) {
      EXPECT_EQ(in.byte_count, s.data_ends[place.block]);
    }
  }
  MemoryInputter in(s.data);
  FailingOutputter out(s.stream.size());  // room for exactly the stream
  RecordingHandler handler;
  EXPECT_EQ(EncodeCall(in, out, handler), 0);
  EXPECT_EQ(handler.calls, Calls(2, std::nullopt, true));
}

// A block is coded only once it was read whole; a failing read drops it.
TEST_P(CodecFaults, EncodeSourceFailingAroundEveryBlock) {
  const uint64_t size = s.data.size();
  for (uint64_t n : {uint64_t{0}, uint64_t{1}, kBlock - 1, kBlock, kBlock + 1, size - 1, size}) {
    SCOPED_TRACE("fail after " + std::to_string(n));
    AwkwardInputter in(s.data, kLargeReads, n);
    FailingOutputter out(kNever);
    RecordingHandler handler;
    const size_t coded = n == size ? 2 : n / kBlock;
    EXPECT_EQ(EncodeCall(in, out, handler), n == size ? 0 : -1);
    EXPECT_TRUE(out.bytes == StreamPrefix(coded == 0 ? 0 : s.blocks[coded - 1].end));
    EXPECT_EQ(handler.calls, Calls(coded, std::nullopt, true));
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
    AwkwardInputter in(s.stream, kLargeReads, n);
    FailingOutputter out(kNever);
    RecordingHandler handler;
    EXPECT_EQ(DecodeCall(in, out, handler), -1);
    const bool at_flag = place.field == Field::kFlag || place.field == Field::kTerminator;
    const uint64_t restored = DecodedInBlock(s.blocks[place.block], place.chunk);
    if (at_flag) {
      EXPECT_TRUE(out.bytes == DataPrefix(DataStart(place.block) + restored));
      EXPECT_EQ(handler.calls, Calls(place.block, restored, true));
    } else {
      EXPECT_TRUE(out.bytes == DataPrefix(DataStart(place.block)));
      EXPECT_EQ(handler.calls, Calls(place.block, std::nullopt, true));
    }
  }
}

// A block goes out in whole once its terminator is read; a failing write
// stops the call before anything more is read.
TEST_P(CodecFaults, DecodeSinkFailingAroundEveryBlockWrite) {
  const uint64_t first = s.data_ends[0], size = s.data.size();
  for (uint64_t n : {uint64_t{0}, uint64_t{1}, first - 1, first, first + 1, size - 1, size}) {
    SCOPED_TRACE("fail after " + std::to_string(n));
    MemoryInputter in(s.stream);
    FailingOutputter out(n);
    RecordingHandler handler;
    EXPECT_EQ(DecodeCall(in, out, handler), n == size ? 0 : -1);
    EXPECT_TRUE(out.bytes == DataPrefix(n));
    const size_t written = n == size ? 2 : n < first ? 0 : 1;  // whole blocks
    EXPECT_EQ(handler.calls, Calls(written, std::nullopt, true));
    if (ReadsAreExact()) {
      EXPECT_EQ(in.byte_count, s.blocks[std::min<size_t>(written, 1)].end);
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
    const auto cut = StreamPrefix(n);
    MemoryInputter in(cut);
    FailingOutputter out(kNever);
    RecordingHandler handler;
    const bool clean = place.field == Field::kFlag || place.field == Field::kTerminator;
    const uint64_t restored = DecodedInBlock(s.blocks[place.block], place.chunk);
    if (clean) {
      EXPECT_EQ(DecodeCall(in, out, handler), 0);
      EXPECT_TRUE(out.bytes == DataPrefix(DataStart(place.block) + restored));
      const bool block_started = place.chunk > 0;
      EXPECT_EQ(handler.calls, Calls(place.block, block_started ? std::optional(restored)
                                                                : std::nullopt,
                                     true));
    } else {
      try {
        DecodeCall(in, out, handler);
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), kTruncatedStream);
      }
      EXPECT_TRUE(out.bytes == DataPrefix(DataStart(place.block)));
      EXPECT_EQ(handler.calls, Calls(place.block, std::nullopt, false));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, CodecFaults, ::testing::Values(1, 2, 4),
                         [](const auto& info) {
                           return std::to_string(info.param) + "_threads";
                         });

}  // namespace
}  // namespace tavik::norix
