// What Encode and Decode do with their endpoints and handler: the handler's
// members and calls, and memory endpoints that overlap. The faults of
// endpoints are in codec_faults_test.cc.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "codec_support.h"
#include "format_numbers.h"
#include "test_inputs.h"

namespace tavik::norix {
namespace {

using testing::Compress;
using testing::Decompress;
using testing::RecordingHandler;

std::vector<uint8_t> SampleData() {
  std::vector<uint8_t> data;
  for (int i = 0; i < 5000; ++i) data.push_back(static_cast<uint8_t>("endpoints "[i % 10] ^ (i / 900)));
  return data;
}

TEST(CodecEndpoints, HandlerSeesItsMembersAndCallsInOrder) {
  const auto data = SampleData();
  MemoryInputter in(data);
  VectorOutputter out;
  RecordingHandler handler;
  ASSERT_EQ(Encode(in, out, handler, 1), 0);
  EXPECT_TRUE(handler.is_encode);
  EXPECT_EQ(handler.inputter, &in);
  EXPECT_EQ(handler.outputter, &out);
  EXPECT_EQ(handler.calls, (std::vector<std::string>{"start", "block 5000", "finish"}));

  MemoryInputter sin(out.bytes);
  VectorOutputter restored;
  RecordingHandler dh;
  ASSERT_EQ(Decode(sin, restored, dh), 0);
  EXPECT_FALSE(dh.is_encode);
  EXPECT_EQ(dh.calls, (std::vector<std::string>{"start", "block 5000", "finish"}));

  MemoryInputter none(std::span<const uint8_t>{});
  VectorOutputter nothing;
  RecordingHandler eh;
  ASSERT_EQ(Encode(none, nothing, eh, 0), 0);
  EXPECT_TRUE(nothing.bytes.empty());
  EXPECT_EQ(eh.calls, (std::vector<std::string>{"start", "finish"}));
}

// Encode codes a MemoryInputter's bytes where they lie, but a class derived
// from it may deliver other bytes than its span: those are what it codes.
TEST(CodecEndpoints, DerivedMemoryInputterIsReadThroughItsOwnReads) {
  class FlippingInputter : public MemoryInputter {
   public:
    using MemoryInputter::MemoryInputter;
    uint64_t ReadBytes(uint8_t* buffer, uint64_t size) override {
      const uint64_t count = MemoryInputter::ReadBytes(buffer, size);
      for (uint64_t i = 0; i < count; ++i) buffer[i] ^= 1;
      return count;
    }
  };
  const auto data = SampleData();
  std::vector<uint8_t> flipped = data;
  for (uint8_t& byte : flipped) byte ^= 1;
  FlippingInputter in(data);
  VectorOutputter out;
  QuietHandler handler;
  ASSERT_EQ(Encode(in, out, handler, 1), 0);
  EXPECT_EQ(out.bytes, Compress(flipped, 1));
}

// A MemoryInputter's bytes are coded where they lie, so the coder may read
// nothing past the input's end: each input here sits in a heap block of
// exactly its length, which the address sanitizer's build watches, at
// lengths on both sides of the search's tail (positions never searched)
// and of the first run of literals the steps can take, in noise and in
// text, at every level.
TEST(CodecEndpoints, MemoryInputIsReadNoFurtherThanItsEnd) {
  const std::vector<uint8_t> noise = testing::RandomBytes(70000, 21);
  const std::vector<uint8_t> text = testing::Words(70000, 22);
  const size_t tail = kTailLength;
  for (const size_t length :
       {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, tail - 1, tail,
        tail + 1, tail + 2, tail + 34, tail + 35, tail + 100, size_t{5000},
        size_t{70000}}) {
    for (const auto* source : {&noise, &text}) {
      const std::unique_ptr<uint8_t[]> exact(new uint8_t[length]);
      std::copy_n(source->begin(), length, exact.get());
      const std::span<const uint8_t> input(exact.get(), length);
      const std::vector<uint8_t> expected(input.begin(), input.end());
      for (int level = 0; level <= kMaxLevel; ++level) {
        EXPECT_TRUE(Decompress(Compress(input, level)) == expected)
            << length << " bytes of " << (source == &noise ? "noise" : "text")
            << ", level " << level;
      }
    }
  }
}

// Memory endpoints that share a byte are refused before any handler call,
// on every thread count: the output would overwrite input not yet read
// (compressed in place, a stream above one block decoded to other bytes).
// Spans that only touch are fine.
TEST(CodecEndpoints, OverlappingMemoryEndpointsAreRefused) {
  const auto data = SampleData();
  const auto stream = Compress(data, 1);
  struct Direction {
    const char* call;
    const std::vector<uint8_t>& input;
    const std::vector<uint8_t>& output;
  };
  const Direction kDirections[] = {{"Encode", data, stream}, {"Decode", stream, data}};
  for (const Direction& d : kDirections) {
    const size_t room = std::max(data.size(), stream.size());
    // The input at `room`, with room for the output on either side.
    for (const auto& [name, output_at, refused] :
         {std::tuple{"in place", room, true},
          std::tuple{"output from the input's last byte", room + d.input.size() - 1, true},
          std::tuple{"output up to the input's first byte", size_t{1}, true},
          std::tuple{"output right after the input", room + d.input.size(), false},
          std::tuple{"output right before the input", size_t{0}, false}}) {
      for (const int threads : {1, 2}) {
        SCOPED_TRACE(std::string(d.call) + ", " + name + ", " + std::to_string(threads) +
                     " threads");
        std::vector<uint8_t> memory(3 * room, 0);
        std::copy(d.input.begin(), d.input.end(), memory.begin() + static_cast<ptrdiff_t>(room));
        const std::vector<uint8_t> before = memory;
        MemoryInputter in({memory.data() + room, d.input.size()});
        BufferOutputter out({memory.data() + output_at, room});
        RecordingHandler handler;
        const auto call = [&] {
          return d.call[0] == 'E' ? Encode(in, out, handler, {.level = 1, .threads = threads})
                                  : Decode(in, out, handler, {.threads = threads});
        };
        if (refused) {
          try {
            call();
            ADD_FAILURE() << "no OverlapError";
          } catch (const OverlapError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("tavik::norix::") + d.call +
                                                 "(): the source and the destination overlap.");
          }
          EXPECT_TRUE(handler.calls.empty());
          EXPECT_TRUE(memory == before);
        } else {
          EXPECT_EQ(call(), 0);
          EXPECT_TRUE(std::equal(d.output.begin(), d.output.end(),
                                 memory.begin() + static_cast<ptrdiff_t>(output_at)));
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavik::norix
