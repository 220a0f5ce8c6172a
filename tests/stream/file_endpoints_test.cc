// The file endpoints and the big-endian count helpers, over real temporary
// files: peek without consuming, byte counting, count byte order, the value
// of a count cut by the end of input, error flags that stay set, and no
// endpoint over a null FILE*.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "norix_stream.h"

namespace tavik::norix {
namespace {

using Bytes = std::vector<uint8_t>;

// An anonymous temporary file holding `contents`, positioned at its start.
std::FILE* TempFileWith(const Bytes& contents) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return nullptr;
  if (!contents.empty() &&
      std::fwrite(contents.data(), 1, contents.size(), file) !=
          contents.size()) {
    std::fclose(file);
    return nullptr;
  }
  std::rewind(file);
  return file;
}

// Everything in `file` from its start.
Bytes ContentsOf(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  Bytes contents;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    contents.push_back(static_cast<uint8_t>(c));
  }
  return contents;
}

// A named temporary file, removed with the object.
class NamedTempFile {
 public:
  NamedTempFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
            "/norix_endpoint_XXXXXX";
    const int fd = mkstemp(path_.data());
    if (fd < 0) {
      path_.clear();
    } else {
      close(fd);
    }
  }
  ~NamedTempFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  NamedTempFile(const NamedTempFile&) = delete;
  NamedTempFile& operator=(const NamedTempFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct PeekCase {
  const char* name;
  Bytes contents;
  bool at_end;
};

class FileEndpointsPeek : public testing::TestWithParam<PeekCase> {};

// AtEnd answers the same however often it is asked, counts nothing, and
// leaves every byte (0xFF included) for the next ReadBytes.
TEST_P(FileEndpointsPeek, AtEndConsumesNothing) {
  const PeekCase& c = GetParam();
  std::FILE* file = TempFileWith(c.contents);
  ASSERT_NE(file, nullptr);
  FileInputter in(file);

  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(in.AtEnd(), c.at_end) << "call " << i;
    EXPECT_EQ(in.byte_count, 0u);
  }

  uint8_t buffer[10] = {};
  ASSERT_EQ(in.ReadBytes(buffer, sizeof buffer), c.contents.size());
  EXPECT_EQ(Bytes(buffer, buffer + c.contents.size()), c.contents);
  EXPECT_EQ(in.byte_count, c.contents.size());
  EXPECT_TRUE(in.AtEnd());
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(in.byte_count, c.contents.size());
  EXPECT_FALSE(in.HasError());
  std::fclose(file);
}

INSTANTIATE_TEST_SUITE_P(
    FileEndpoints, FileEndpointsPeek,
    testing::Values(PeekCase{"Empty", {}, true},
                    PeekCase{"OneByte", {0x41}, false},
                    PeekCase{"NextByteFF", {0xFF}, false},
                    PeekCase{"FFThenMore", {0xFF, 0x00, 0xFF}, false}),
    [](const testing::TestParamInfo<PeekCase>& info) {
      return std::string(info.param.name);
    });

struct ReadCountCase {
  const char* name;
  Bytes contents;
  uint32_t value;
};

class FileEndpointsReadCount : public testing::TestWithParam<ReadCountCase> {
};

// First byte most significant; bytes the input no longer has count as 0 and
// are no error, but `complete` tells; every byte delivered is counted.
TEST_P(FileEndpointsReadCount, ReadUint32) {
  const ReadCountCase& c = GetParam();
  std::FILE* file = TempFileWith(c.contents);
  ASSERT_NE(file, nullptr);
  FileInputter in(file);

  bool complete = c.contents.size() < 4;  // the opposite of what is expected
  EXPECT_EQ(ReadUint32(in, &complete), c.value);
  EXPECT_EQ(complete, c.contents.size() >= 4);
  const uint64_t delivered = c.contents.size() < 4 ? c.contents.size() : 4;
  EXPECT_EQ(in.byte_count, delivered);
  EXPECT_FALSE(in.HasError());

  // What follows the count is left for the next read.
  uint8_t rest[8] = {};
  const uint64_t rest_size = in.ReadBytes(rest, sizeof rest);
  EXPECT_EQ(Bytes(rest, rest + rest_size),
            Bytes(c.contents.begin() + delivered, c.contents.end()));
  std::fclose(file);
}

INSTANTIATE_TEST_SUITE_P(
    FileEndpoints, FileEndpointsReadCount,
    testing::Values(
        ReadCountCase{"Value256", {0x00, 0x00, 0x01, 0x00}, 256},
        ReadCountCase{"AllButLowBit", {0xFF, 0xFF, 0xFF, 0xFE}, 4294967294u},
        ReadCountCase{"FollowedByMore", {0x12, 0x34, 0x56, 0x78, 0x9A},
                      0x12345678},
        ReadCountCase{"CutAfterTwo", {0x01, 0x02}, 0x01020000},
        ReadCountCase{"CutAfterThree", {0xAB, 0xCD, 0xEF}, 0xABCDEF00},
        ReadCountCase{"NothingLeft", {}, 0}),
    [](const testing::TestParamInfo<ReadCountCase>& info) {
      return std::string(info.param.name);
    });

TEST(FileEndpoints, WriteUint32MostSignificantFirstAndCounted) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  FileOutputter out(file);

  const uint8_t lead[] = {0xEE};
  ASSERT_EQ(out.WriteBytes(lead, 1), 1u);
  WriteUint32(out, 0x01020304);
  EXPECT_EQ(out.byte_count, 5u);
  WriteUint32(out, 0xFFFFFFFE);
  EXPECT_EQ(out.byte_count, 9u);
  EXPECT_FALSE(out.HasError());

  EXPECT_EQ(ContentsOf(file),
            (Bytes{0xEE, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFE}));
  std::fclose(file);
}

// Once a write has failed, HasError stays true through later writes, which
// is what the codec's final result and the progress line rely on.
TEST(FileEndpoints, WriteErrorStaysSet) {
  struct Sink {
    const char* name;
    std::string path;
    const char* mode;
  };
  NamedTempFile existing;
  ASSERT_FALSE(existing.path().empty());
  std::vector<Sink> sinks = {{"read-only stream", existing.path(), "rb"}};
  if (access("/dev/full", W_OK) == 0) {
    sinks.push_back({"/dev/full", "/dev/full", "wb"});
  }

  for (const Sink& sink : sinks) {
    SCOPED_TRACE(sink.name);
    std::FILE* file = std::fopen(sink.path.c_str(), sink.mode);
    ASSERT_NE(file, nullptr);
    FileOutputter out(file);
    EXPECT_FALSE(out.HasError());

    const uint8_t data[64] = {};
    out.WriteBytes(data, sizeof data);
    std::fflush(file);  // /dev/full fails only when stdio hands it the bytes
    EXPECT_TRUE(out.HasError());
    WriteUint32(out, 7);
    std::fflush(file);
    EXPECT_TRUE(out.HasError());
    EXPECT_TRUE(out.HasError());
    std::fclose(file);
  }
}

// A source that cannot be read is at its end and in error, and stays so.
TEST(FileEndpoints, ReadErrorEndsInputAndStaysSet) {
  NamedTempFile existing;
  ASSERT_FALSE(existing.path().empty());
  std::FILE* file = std::fopen(existing.path().c_str(), "wb");
  ASSERT_NE(file, nullptr);
  FileInputter in(file);

  EXPECT_TRUE(in.AtEnd());
  EXPECT_TRUE(in.HasError());
  uint8_t buffer[4] = {};
  EXPECT_EQ(in.ReadBytes(buffer, sizeof buffer), 0u);
  EXPECT_EQ(ReadUint32(in), 0u);
  EXPECT_EQ(in.byte_count, 0u);
  EXPECT_TRUE(in.HasError());
  std::fclose(file);
}

// A failed fopen's null is refused at once, not at the first read or write.
TEST(FileEndpoints, NullFileIsRefused) {
  EXPECT_THROW(FileInputter{nullptr}, std::invalid_argument);
  EXPECT_THROW(FileOutputter{nullptr}, std::invalid_argument);
}

}  // namespace
}  // namespace tavik::norix
