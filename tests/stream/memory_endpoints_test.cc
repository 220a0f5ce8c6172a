// The memory endpoints: a span read in pieces, and the two sinks with a
// size limit (VectorOutputter's limit, BufferOutputter's buffer), which
// store what fits, set a sticky error and never write past the end, also
// when Encode or Decode is the writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "codec_support.h"
#include "norix_codec.h"
#include "norix_stream.h"

namespace tavik::norix {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Iota(size_t size) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), uint8_t{1});
  return bytes;
}

TEST(MemoryInputter, DeliversTheSpanInPiecesAndThenNothing) {
  const Bytes data = Iota(10);
  MemoryInputter in(data);
  EXPECT_FALSE(in.AtEnd());
  EXPECT_FALSE(in.AtEnd());  // asking does not consume

  Bytes got(16, 0);
  EXPECT_EQ(in.ReadBytes(got.data(), 4), 4u);
  EXPECT_EQ(in.byte_count, 4u);
  EXPECT_EQ(in.ReadBytes(got.data() + 4, 100), 6u);  // short count at the end
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(in.ReadBytes(got.data() + 10, 5), 0u);
  EXPECT_EQ(in.byte_count, 10u);
  EXPECT_FALSE(in.HasError());
  got.resize(10);
  EXPECT_EQ(got, data);
}

TEST(MemoryInputter, EmptySpanIsAtItsEnd) {
  MemoryInputter in(std::span<const uint8_t>{});
  uint8_t byte = 0x5A;
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(in.ReadBytes(&byte, 1), 0u);
  EXPECT_EQ(byte, 0x5A);
  EXPECT_FALSE(in.HasError());
}

// The two bounded sinks behind one face, so that one table drives both.
class BoundedSink {
 public:
  virtual ~BoundedSink() = default;
  virtual Outputter& outputter() = 0;
  virtual Bytes Stored() = 0;
  // True when nothing changed behind the capacity.
  virtual bool GuardIntact() = 0;
};

// A VectorOutputter with a limit.
class VectorSink : public BoundedSink {
 public:
  explicit VectorSink(uint64_t limit) : out_(limit) {}
  Outputter& outputter() override { return out_; }
  Bytes Stored() override { return out_.bytes; }
  bool GuardIntact() override { return true; }

 private:
  VectorOutputter out_;
};

// A BufferOutputter over the first `capacity` bytes of a larger array whose
// rest is a guard of known bytes.
class BufferSink : public BoundedSink {
 public:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kGuardByte = 0xA5;
  explicit BufferSink(size_t capacity)
      : array_(capacity + kGuard, kGuardByte),
        capacity_(capacity),
        out_(std::span<uint8_t>(array_.data(), capacity)) {}
  Outputter& outputter() override { return out_; }
  Bytes Stored() override {
    return Bytes(array_.begin(), array_.begin() + out_.byte_count);
  }
  bool GuardIntact() override {
    return std::all_of(array_.begin() + capacity_, array_.end(),
                       [](uint8_t b) { return b == kGuardByte; });
  }

 private:
  Bytes array_;
  size_t capacity_;
  BufferOutputter out_;
};

enum class SinkKind { kVector, kBuffer };

std::unique_ptr<BoundedSink> MakeSink(SinkKind kind, size_t capacity) {
  if (kind == SinkKind::kVector) return std::make_unique<VectorSink>(capacity);
  return std::make_unique<BufferSink>(capacity);
}

struct WriteCase {
  const char* name;
  size_t capacity;
  std::vector<size_t> writes;    // sizes, taken in turn from Iota(...)
  std::vector<uint64_t> counts;  // what each WriteBytes returns
  size_t stored;                 // bytes kept, a prefix of what was offered
  bool error;
};

const WriteCase kWriteCases[] = {
    {"fills_exactly", 10, {4, 6}, {4, 6}, 10, false},
    {"empty_writes_into_a_full_sink", 3, {3, 0, 0}, {3, 0, 0}, 3, false},
    {"one_byte_too_many", 10, {4, 7}, {4, 6}, 10, true},
    {"error_stays_and_nothing_more_is_kept", 5, {6, 1, 2}, {5, 0, 0}, 5, true},
    {"a_zero_capacity_takes_nothing", 0, {0, 1}, {0, 0}, 0, true},
    {"room_left", 100, {1, 2, 3}, {1, 2, 3}, 6, false},
};

class BoundedSinkWrites
    : public ::testing::TestWithParam<std::tuple<WriteCase, SinkKind>> {};

TEST_P(BoundedSinkWrites, StoreWhatFitsAndFlagTheRest) {
  const auto& [c, kind] = GetParam();
  auto sink = MakeSink(kind, c.capacity);
  size_t total = 0;
  for (size_t w : c.writes) total += w;
  const Bytes offered = Iota(total);

  size_t at = 0;
  for (size_t i = 0; i < c.writes.size(); ++i) {
    EXPECT_EQ(sink->outputter().WriteBytes(offered.data() + at, c.writes[i]),
              c.counts[i])
        << "write " << i;
    at += c.writes[i];
  }
  EXPECT_EQ(sink->outputter().HasError(), c.error);
  EXPECT_EQ(sink->Stored(), Bytes(offered.begin(), offered.begin() + c.stored));
  EXPECT_TRUE(sink->GuardIntact());
}

INSTANTIATE_TEST_SUITE_P(
    MemoryEndpoints, BoundedSinkWrites,
    ::testing::Combine(::testing::ValuesIn(kWriteCases),
                       ::testing::Values(SinkKind::kVector, SinkKind::kBuffer)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == SinkKind::kVector ? "_vector"
                                                           : "_buffer");
    });

// Encode and Decode into a sink of exactly the right size succeed; one byte
// less makes the call return -1 with the sink holding a prefix of the right
// output and nothing past its end. The data spans two blocks, so Decode's
// second block write is the one that overflows.
class BoundedSinkCodec : public ::testing::TestWithParam<SinkKind> {};

TEST_P(BoundedSinkCodec, ExactSizeFitsAndOneByteLessFails) {
  Bytes data((1 << 24) + 300);
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<uint8_t>(i % 251 == 0 ? i >> 9 : i % 7);
  }
  const Bytes stream = testing::Compress(data, 1);
  for (size_t shortfall : {0, 1}) {
    SCOPED_TRACE("shortfall " + std::to_string(shortfall));
    {
      auto sink = MakeSink(GetParam(), stream.size() - shortfall);
      MemoryInputter in(data);
      testing::RecordingHandler handler;
      EXPECT_EQ(Encode(in, sink->outputter(), handler, 1),
                shortfall == 0 ? 0 : -1);
      EXPECT_TRUE(sink->Stored() ==
                  Bytes(stream.begin(), stream.end() - shortfall));
      EXPECT_TRUE(sink->GuardIntact());
    }
    {
      auto sink = MakeSink(GetParam(), data.size() - shortfall);
      MemoryInputter in(stream);
      testing::RecordingHandler handler;
      EXPECT_EQ(Decode(in, sink->outputter(), handler),
                shortfall == 0 ? 0 : -1);
      EXPECT_TRUE(sink->Stored() ==
                  Bytes(data.begin(), data.end() - shortfall));
      EXPECT_TRUE(sink->GuardIntact());
      // Without an exception OnFinish still runs; the block that did not
      // fit is not reported.
      EXPECT_EQ(handler.calls.back(), "finish");
      EXPECT_EQ(handler.calls.size(), shortfall == 0 ? 4u : 3u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(MemoryEndpoints, BoundedSinkCodec,
                         ::testing::Values(SinkKind::kVector,
                                           SinkKind::kBuffer),
                         [](const auto& info) {
                           return info.param == SinkKind::kVector ? "vector"
                                                                  : "buffer";
                         });

}  // namespace
}  // namespace tavik::norix
