// Reused contexts, C++ and C: each call writes or restores exactly what a
// fresh one-shot call does, whatever the context coded before: a large
// input, another level, a call that failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "codec_support.h"
#include "decode_errors.h"
#include "norix.h"
#include "norix_codec.h"
#include "stream_builder.h"
#include "stream_format.h"
#include "test_inputs.h"

namespace tavik::norix {
namespace {

using testing::Bytes;
using testing::Words;

struct Size {
  const char* name;
  size_t bytes;
};

void PrintTo(const Size& size, std::ostream* os) { *os << size.name; }

// From the empty input through the sizes that take the short table reset
// to the whole block and the one byte more that starts a second block.
const Size kSizes[] = {{"empty", 0},           {"one_byte", 1},
                       {"two_bytes", 2},       {"words_1000", 1000},
                       {"words_64k", 65536},   {"block", kBlockSize},
                       {"block_plus_one", kBlockSize + 1}};

// What each context codes before the call under test: a larger input at
// another level, so that its tables are full of other positions.
const Bytes& Previous() {
  static const Bytes previous = Words(1 << 20, 99);
  return previous;
}

// A stream the decoder rejects after filling its payload: the previous
// input's stream, its first chunk cut short.
Bytes DamagedStream() {
  Bytes stream = CompressBytes(Previous(), 4);
  stream.resize(stream.size() / 2);
  return stream;
}

class ReusedContext : public ::testing::TestWithParam<std::tuple<Size, int>> {
 protected:
  Bytes Data() const {
    return Words(std::get<0>(GetParam()).bytes, 7);
  }
  int Level() const { return std::get<1>(GetParam()); }
};

TEST_P(ReusedContext, CompressesAsAFreshCall) {
  const Bytes data = Data();
  const Bytes fresh = CompressBytes(data, Level());

  Encoder encoder;
  encoder.Compress(Previous(), 4 - Level());
  EXPECT_TRUE(encoder.Compress(data, Level()) == fresh) << "after a larger input";
  EXPECT_TRUE(encoder.Compress(data, Level()) == fresh) << "call after call";
  // A call that fails: the output is full at the first chunk's counts.
  if (!data.empty()) {
    MemoryInputter in(data);
    Bytes room(3);
    BufferOutputter out(room);
    QuietHandler handler;
    EXPECT_EQ(encoder.Encode(in, out, handler, Level()), -1);
  }
  EXPECT_TRUE(encoder.Compress(data, Level()) == fresh) << "after a failed call";

  norix_cctx* cctx = norix_cctx_create();
  ASSERT_NE(cctx, nullptr);
  Bytes c_stream(norix_compress_bound(std::max(Previous().size(), data.size())));
  size_t size = 0;
  for (const Bytes* input : {&Previous(), &data}) {
    ASSERT_EQ(norix_compress_cctx(cctx, input->data(), input->size(),
                                  c_stream.data(), c_stream.size(), &size,
                                  Level()),
              NORIX_OK);
  }
  norix_cctx_free(cctx);
  EXPECT_TRUE(Bytes(c_stream.begin(), c_stream.begin() + size) == fresh);
}

TEST_P(ReusedContext, DecompressesAsAFreshCall) {
  const Bytes data = Data();
  const Bytes stream = CompressBytes(data, Level());

  Decoder decoder;
  EXPECT_TRUE(decoder.Decompress(CompressBytes(Previous(), 4 - Level()),
                                 Previous().size()) == Previous());
  EXPECT_TRUE(decoder.Decompress(stream, data.size()) == data)
      << "after another stream";
  EXPECT_THROW(decoder.Decompress(DamagedStream(), UINT64_MAX), DecodeError);
  EXPECT_TRUE(decoder.Decompress(stream, data.size()) == data)
      << "after a damaged stream";
  if (!data.empty()) {
    EXPECT_THROW(decoder.Decompress(stream, data.size() - 1), std::length_error);
  }
  EXPECT_TRUE(decoder.Decompress(stream, data.size()) == data)
      << "after a full output";

  norix_dctx* dctx = norix_dctx_create();
  ASSERT_NE(dctx, nullptr);
  const Bytes damaged = DamagedStream();
  Bytes restored(data.size());
  size_t size = 0;
  EXPECT_EQ(norix_decompress_dctx(dctx, damaged.data(), damaged.size(),
                                  restored.data(), restored.size(), &size),
            NORIX_ERROR_DAMAGED_STREAM);
  EXPECT_EQ(norix_decompress_dctx(dctx, stream.data(), stream.size(),
                                  restored.data(), restored.size(), &size),
            NORIX_OK);
  norix_dctx_free(dctx);
  EXPECT_EQ(size, data.size());
  EXPECT_TRUE(restored == data);
}

// The whole blocks at two levels only: the codec's tests cover their edges.
INSTANTIATE_TEST_SUITE_P(
    SmallInputs, ReusedContext,
    ::testing::Combine(::testing::ValuesIn(kSizes, kSizes + 5),
                       ::testing::Range(0, 5)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_level" +
             std::to_string(std::get<1>(info.param));
    });
INSTANTIATE_TEST_SUITE_P(
    WholeBlocks, ReusedContext,
    ::testing::Combine(::testing::ValuesIn(kSizes + 5, std::end(kSizes)),
                       ::testing::Values(0, 4)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_level" +
             std::to_string(std::get<1>(info.param));
    });

// Short calls after short calls: a reused context resets only the
// rankings that earlier calls may have moved, so each earlier input here
// is short enough to be tracked context by context: text in the contexts
// of the input under test, random bytes in nearly all. The damaged stream
// fails in the middle of its chunk, after its literals moved rankings.
TEST(ReusedContext, ShortInputsAfterShortInputs) {
  const Bytes data = Words(1000, 7);
  const Bytes earlier[] = {Words(3000, 5), testing::RandomBytes(3000, 5)};
  for (int level : {0, 4}) {
    const Bytes stream = CompressBytes(data, level);
    for (const Bytes& before : earlier) {
      SCOPED_TRACE("level " + std::to_string(level) + ", " +
                   (&before == &earlier[0] ? "text" : "random bytes") + " before");
      Encoder encoder;
      encoder.Compress(before, level);
      EXPECT_TRUE(encoder.Compress(data, level) == stream);

      Bytes damaged = CompressBytes(before, level);
      damaged[3] = 0x02;  // the first chunk's end position, 3000, to 512
      damaged[4] = 0x00;
      Decoder decoder;
      EXPECT_TRUE(decoder.Decompress(CompressBytes(before, level), before.size()) == before);
      EXPECT_TRUE(decoder.Decompress(stream, data.size()) == data) << "after a stream";
      EXPECT_THROW(decoder.Decompress(damaged, UINT64_MAX), DecodeError);
      EXPECT_TRUE(decoder.Decompress(stream, data.size()) == data)
          << "after a chunk that failed half-way";
    }
  }
}

// One chunk: flag, the three counts, then `payload`.
Bytes Chunk(uint32_t end_position, uint32_t slot_count, const Bytes& payload) {
  Bytes chunk;
  testing::AppendChunk(chunk, end_position, slot_count, payload);
  return chunk;
}

// A chunk that throws half-way, at a code that matches nothing, has moved
// rankings by then: the reused context resets them before the next call.
// Symbols 1 and 32 have the codes 00 and 01, so a first bit 1 is no code:
// two raw spaces, rank 1 after a space ('e', which moves to the front)
// and rank 1 after 'e' (moving it behind the space), then the bad code.
TEST(ReusedContext, ChunkThatThrowsHalfWayLeavesNoMovedRanking) {
  Bytes header(kHeaderSize, 0);
  header[0] = 0x02;   // symbol 1, length 2
  header[16] = 0x20;  // symbol 32, length 2
  Bytes payload = header;
  payload.push_back(0x0A);  // 0,1 0,1 0,0 0,0 from bit 0 on
  payload.push_back(0x01);  // then 1
  const Bytes whole = Chunk(4, 4, payload);
  ASSERT_TRUE(DecompressBytes(whole, 4) == Bytes({' ', ' ', 'e', 'e'}));
  const Bytes bad = Chunk(5, 5, payload);

  const Bytes data = Words(1000, 7);
  for (int level : {0, 4}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const Bytes stream = CompressBytes(data, level);
    Decoder decoder;
    EXPECT_TRUE(decoder.Decompress(stream, data.size()) == data);
    try {
      decoder.Decompress(bad, UINT64_MAX);
      ADD_FAILURE() << "no error";
    } catch (const DecodeError& e) {
      EXPECT_EQ(e.code(), DecodeErrorCode::kBadLiteralCode);
    }
    EXPECT_TRUE(decoder.Decompress(stream, data.size()) == data);
  }
}

// Decode over memory endpoints, which takes the thread count as given
// (the one-shot calls decode streams this short on the calling thread).
Bytes DecodeWith(Decoder& decoder, const Bytes& stream, int threads) {
  MemoryInputter in(stream);
  VectorOutputter out;
  QuietHandler handler;
  EXPECT_EQ(decoder.Decode(in, out, handler, {.threads = threads}), 0);
  return out.bytes;
}

// One decoder, streams of every level in turn, twice over, on one thread
// and on two by turns, so that each stream meets each thread count.
TEST(ReusedDecoder, StreamsOfEveryLevelInTurn) {
  const Bytes data = Words(200000, 3);
  std::vector<Bytes> streams;
  for (int level = 0; level <= 4; ++level) streams.push_back(CompressBytes(data, level));
  Decoder decoder;
  int call = 0;
  for (int round = 0; round < 2; ++round) {
    for (const Bytes& stream : streams) {
      EXPECT_TRUE(DecodeWith(decoder, stream, 1 + call++ % 2) == data);
    }
  }
}

// A chunk whose payload is its code-length header alone is decoded from
// the zeros beyond what arrived. A context whose payload held other bytes
// before must read zeros there too, whichever thread count each call has.
TEST(ReusedDecoder, ReadsZerosBeyondAShortPayload) {
  // No slots, a payload of 1000 bytes 0xFF: an empty block, restored.
  Bytes ones = Chunk(0, 0, Bytes(1000, 0xFF));
  ones.push_back(kBlockEndFlag);
  // Symbol 65 alone has a code, 0, of one bit: three zero bits give two
  // raw bytes 'A' and the byte at rank 65 of a fresh ranking; a one bit
  // would match no code.
  Bytes header(kHeaderSize, 0);
  header[32] = 0x01;
  const Bytes stream = Chunk(3, 3, header);
  const Bytes expected = DecompressBytes(stream, 3);
  ASSERT_EQ(expected.size(), 3u);

  for (const int threads : {1, 2}) {
    SCOPED_TRACE(std::to_string(threads) + " threads, then " +
                 std::to_string(3 - threads));
    Decoder decoder;
    EXPECT_TRUE(DecodeWith(decoder, ones, threads).empty());
    EXPECT_TRUE(DecodeWith(decoder, stream, 3 - threads) == expected);
  }
}

// A moved-from context holds nothing and works again.
TEST(ReusedContext, MovedFromContextsWorkAgain) {
  const Bytes data = Words(5000, 8);
  const Bytes stream = CompressBytes(data, 3);
  Encoder encoder;
  Decoder decoder;
  encoder.Compress(Previous(), 1);
  decoder.Decompress(stream, data.size());
  Encoder moved_encoder = std::move(encoder);
  Decoder moved_decoder = std::move(decoder);
  EXPECT_TRUE(moved_encoder.Compress(data, 3) == stream);
  EXPECT_TRUE(encoder.Compress(data, 3) == stream);
  EXPECT_TRUE(moved_decoder.Decompress(stream, data.size()) == data);
  EXPECT_TRUE(decoder.Decompress(stream, data.size()) == data);
}

TEST(ContextsInC, NullContextsAreRejectedAndFreed) {
  uint8_t buffer[300] = {};
  size_t size = 1;
  EXPECT_EQ(norix_compress_cctx(nullptr, buffer, 1, buffer, sizeof buffer, &size, 0),
            NORIX_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(size, 0u);
  size = 1;
  EXPECT_EQ(norix_decompress_dctx(nullptr, buffer, 1, buffer, sizeof buffer, &size),
            NORIX_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(size, 0u);
  norix_cctx_free(nullptr);
  norix_dctx_free(nullptr);
}

}  // namespace
}  // namespace tavik::norix
