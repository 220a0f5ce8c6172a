// The one-shot calls of both interfaces: CompressBytes and norix_compress
// write Encode's stream at every level, DecompressBytes and
// norix_decompress restore the data, the output limit holds at its edges,
// and a damaged stream fails the documented way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_inputs.h"
#include "codec_support.h"
#include "decode_errors.h"
#include "norix.h"
#include "norix_codec.h"
#include "stream_format.h"

namespace tavik::norix {
namespace {

using testing::Bytes;
using testing::RandomBytes;
using testing::Words;

struct Input {
  const char* name;
  std::function<Bytes()> make;
};

void PrintTo(const Input& input, std::ostream* os) { *os << input.name; }

const Input kInputs[] = {
    {"empty", [] { return Bytes{}; }},
    {"one_byte", [] { return Bytes{0x41}; }},
    {"random_70k", [] { return RandomBytes(70000, 1); }},
    {"words_300k", [] { return Words(300000, 2); }},
};

// Sizes around the block make the calls cross from one block to two. The
// codec's tests cover the block's edges at every level; two levels suffice
// here.
const Input kBlockInputs[] = {
    {"block_minus_one", [] { return Words(kBlockSize - 1, 3); }},
    {"block", [] { return Words(kBlockSize, 4); }},
    {"block_plus_one", [] { return Words(kBlockSize + 1, 5); }},
};

class OneShotRoundTrip
    : public ::testing::TestWithParam<std::tuple<Input, int>> {};

TEST_P(OneShotRoundTrip, BothInterfacesWriteOneStreamAndRestoreTheData) {
  const auto& [input, level] = GetParam();
  const Bytes data = input.make();

  const Bytes stream = CompressBytes(data, level);
  EXPECT_LE(stream.size(), CompressBound(data.size()));

  Bytes c_stream(norix_compress_bound(data.size()));
  size_t c_size = 12345;
  ASSERT_EQ(norix_compress(data.data(), data.size(), c_stream.data(),
                           c_stream.size(), &c_size, level),
            NORIX_OK);
  c_stream.resize(c_size);
  EXPECT_TRUE(c_stream == stream);

  const Bytes one_shot = DecompressBytes(stream, data.size());
  EXPECT_TRUE(one_shot == data);
  // Reserved at the size its chunk counts add up to: it never had to grow.
  EXPECT_EQ(one_shot.capacity(), data.size());

  Bytes restored(data.size());
  size_t restored_size = 12345;
  ASSERT_EQ(norix_decompress(stream.data(), stream.size(), restored.data(),
                             restored.size(), &restored_size),
            NORIX_OK);
  EXPECT_EQ(restored_size, data.size());
  EXPECT_TRUE(restored == data);
}

std::string InputAndLevel(
    const ::testing::TestParamInfo<std::tuple<Input, int>>& info) {
  return std::string(std::get<0>(info.param).name) + "_level" +
         std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(InputsAndLevels, OneShotRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kInputs),
                                            ::testing::Range(0, 5)),
                         InputAndLevel);
INSTANTIATE_TEST_SUITE_P(BlocksAndLevels, OneShotRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kBlockInputs),
                                            ::testing::Values(0, 4)),
                         InputAndLevel);

// The level reaches the encoder: each gives Encode's stream for that level,
// and levels outside 0 to 4 give level 0's.
TEST(OneShot, EachLevelGivesEncodesStream) {
  const Bytes data = Words(200000, 6);
  std::vector<Bytes> streams;
  for (int level = 0; level <= 4; ++level) {
    streams.push_back(CompressBytes(data, level));
    EXPECT_TRUE(streams.back() == testing::Compress(data, level))
        << "level " << level;
  }
  EXPECT_NE(streams[0], streams[4]);
  EXPECT_TRUE(CompressBytes(data, -1) == streams[0]);
  EXPECT_TRUE(CompressBytes(data, 5) == streams[0]);
  EXPECT_TRUE(CompressBytes(data) == streams[0]);
}

// Streams of the limit tests, made once per binary.
struct Sample {
  Bytes data;
  Bytes stream;
};

const Sample& GetSample(const std::string& name) {
  static std::map<std::string, Sample> samples;
  auto it = samples.find(name);
  if (it == samples.end()) {
    Bytes data = name == "one_byte"     ? Bytes{0x7F}
                 : name == "words_100k" ? Words(100000, 7)
                                        : Words(kBlockSize + 1, 8);
    Bytes stream = CompressBytes(data, 2);
    it =
        samples.emplace(name, Sample{std::move(data), std::move(stream)}).first;
  }
  return it->second;
}

class DecompressionLimit
    : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

// A limit of the data's size or more restores it; one byte less fails, in
// C++ with std::length_error, in C with NORIX_ERROR_OUTPUT_FULL and nothing
// written past the buffer. For the two-block sample the first block fits
// and the second does not.
TEST_P(DecompressionLimit, AtOneBelowAndOneAboveTheSize) {
  const auto& [name, delta] = GetParam();
  const Sample& sample = GetSample(name);
  const size_t limit = sample.data.size() + delta;

  if (delta < 0) {
    try {
      DecompressBytes(sample.stream, limit);
      ADD_FAILURE() << "no exception";
    } catch (const std::length_error& error) {
      EXPECT_EQ(std::string(error.what())
                    .rfind("tavik::norix::DecompressBytes(): ", 0),
                0u)
          << error.what();
    }
  } else {
    EXPECT_TRUE(DecompressBytes(sample.stream, limit) == sample.data);
  }

  constexpr size_t kGuard = 32;
  Bytes buffer(limit + kGuard, 0xA5);
  size_t size = 12345;
  const int status = norix_decompress(
      sample.stream.data(), sample.stream.size(), buffer.data(), limit, &size);
  EXPECT_TRUE(std::all_of(buffer.begin() + limit, buffer.end(),
                          [](uint8_t b) { return b == 0xA5; }));
  if (delta < 0) {
    EXPECT_EQ(status, NORIX_ERROR_OUTPUT_FULL);
    EXPECT_EQ(size, 0u);
  } else {
    ASSERT_EQ(status, NORIX_OK);
    EXPECT_EQ(size, sample.data.size());
    EXPECT_TRUE(
        std::equal(sample.data.begin(), sample.data.end(), buffer.begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(OneShot, DecompressionLimit,
                         ::testing::Combine(::testing::Values(std::string("one_byte"),
                                                              std::string("words_100k"),
                                                              std::string("two_blocks")),
                                            ::testing::Values(-1, 0, 1)),
                         [](const auto& info) {
                           const int delta = std::get<1>(info.param);
                           return std::get<0>(info.param) +
                                  (delta < 0    ? "_below"
                                   : delta == 0 ? "_exact"
                                                : "_above");
                         });

TEST(OneShot, EmptyStreamFitsAZeroLimit) {
  EXPECT_TRUE(DecompressBytes({}, 0).empty());
  EXPECT_THROW(DecompressBytes(GetSample("one_byte").stream, 0),
               std::length_error);
}

// A damaged stream: DecompressBytes passes Decode's exception on unchanged,
// norix_decompress reports NORIX_ERROR_DAMAGED_STREAM, whatever the limit.
TEST(OneShot, DamagedStreamsFailWithDecodesError) {
  const Sample& sample = GetSample("words_100k");
  struct Damage {
    const char* name;
    std::function<void(Bytes&)> apply;
    DecodeErrorCode code;
  };
  const Damage kDamages[] = {
      {"flag_2", [](Bytes& s) { s[0] = 2; }, DecodeErrorCode::kInvalidFlag},
      {"huge_slot_count", [](Bytes& s) { std::fill_n(s.begin() + 5, 4, 0xFF); },
       DecodeErrorCode::kInvalidBlockSize},
      {"no_literal_codes",
       [](Bytes& s) { std::fill_n(s.begin() + 13, 257, 0); },
       DecodeErrorCode::kBadLiteralCode},
      {"cut_in_payload", [](Bytes& s) { s.resize(13 + 500); },
       DecodeErrorCode::kTruncatedStream},
  };
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    Bytes stream = sample.stream;
    damage.apply(stream);
    for (size_t limit : {size_t{0}, sample.data.size() * 2}) {
      try {
        DecompressBytes(stream, limit);
        ADD_FAILURE() << "no exception";
      } catch (const std::length_error&) {
        ADD_FAILURE() << "limit reported instead of the damage";
      } catch (const DecodeError& error) {
        EXPECT_EQ(error.code(), damage.code);
        EXPECT_STREQ(error.what(), DecodeMessage(damage.code));
      }
      Bytes out(limit);
      size_t size = 12345;
      EXPECT_EQ(norix_decompress(stream.data(), stream.size(), out.data(),
                                 out.size(), &size),
                NORIX_ERROR_DAMAGED_STREAM);
      EXPECT_EQ(size, 0u);
    }
  }
}

// Chunk counts that claim full blocks which the chunks cannot restore: the
// size the stream names is only a hint, and the damage is what fails.
TEST(OneShot, StreamClaimingMoreThanItRestoresFailsAsDamaged) {
  Bytes stream;
  for (int block = 0; block < 100; ++block) {
    stream.push_back(kChunkFlag);
    for (uint32_t count : {uint32_t{kBlockSize}, 0u, uint32_t{kHeaderSize}}) {
      for (int shift = 24; shift >= 0; shift -= 8) {
        stream.push_back(static_cast<uint8_t>(count >> shift));
      }
    }
    stream.insert(stream.end(), kHeaderSize, 0);
    stream.push_back(kBlockEndFlag);
  }
  for (size_t cut : {stream.size(), size_t{7}}) {
    const Bytes head(stream.begin(), stream.begin() + cut);
    try {
      DecompressBytes(head, UINT64_MAX);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), cut == 7
                                     ? "tavik::norix::Decode(): truncated stream."
                                     : "tavik::norix::Decode(): lzdecode failed.");
    }
  }
}

}  // namespace
}  // namespace tavik::norix
