// Helpers of the codec tests: whole-buffer round trips, a handler that
// records its calls, endpoints that misbehave on purpose, a parser of the
// chunk structure of a compressed stream, and the printing of error codes.
#ifndef NORIX_TESTS_CODEC_SUPPORT_H
#define NORIX_TESTS_CODEC_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "decode_errors.h"
#include "dispatch.h"
#include "norix_codec.h"
#include "norix_stream.h"

namespace tavik::norix {

// Failed expectations name a code by its message.
inline void PrintTo(DecodeErrorCode code, std::ostream* os) {
  *os << DecodeMessage(code);
}

}  // namespace tavik::norix

namespace tavik::norix::testing {

// Records the handler calls as "start", "block N", "finish".
class RecordingHandler : public ActionHandler {
 public:
  void OnStart() override { calls.push_back("start"); }
  void OnFinish() override { calls.push_back("finish"); }
  void OnBlock(const uint8_t*, uint64_t size) override {
    calls.push_back("block " + std::to_string(size));
  }
  std::vector<std::string> calls;
};

// Whole-buffer round trips through Encode and Decode on the calling thread
// over memory endpoints: the stream and the bytes that every other path
// must give.
inline std::vector<uint8_t> Compress(std::span<const uint8_t> data, int level) {
  MemoryInputter in(data);
  VectorOutputter out;
  QuietHandler handler;
  EXPECT_EQ(Encode(in, out, handler, level), 0);
  return std::move(out.bytes);
}

inline std::vector<uint8_t> Decompress(std::span<const uint8_t> stream) {
  MemoryInputter in(stream);
  VectorOutputter out;
  QuietHandler handler;
  EXPECT_EQ(Decode(in, out, handler), 0);
  return std::move(out.bytes);
}

// Encode and Decode with a thread count, through the dispatch that the
// public calls with options take, which takes the count as given (the
// one-shot calls code one block's worth on the calling thread); `report`
// says how the call ran.
inline int EncodeWith(Inputter& in, Outputter& out, ActionHandler& handler,
                      int level, int threads, DispatchReport* report = nullptr) {
  std::unique_ptr<EncoderBuffers> buffers;
  return EncodeCall(buffers, in, out, handler,
                    {.level = level, .threads = threads}, report);
}

inline int DecodeWith(Inputter& in, Outputter& out, ActionHandler& handler,
                      int threads, DispatchReport* report = nullptr) {
  std::unique_ptr<DecoderBuffers> buffers;
  return DecodeCall(buffers, in, out, handler, {.threads = threads}, report);
}

// The same over memory, with the report checked: a call with more than one
// thread must have run on the threaded driver.
inline std::vector<uint8_t> CompressWith(std::span<const uint8_t> data,
                                         int level, int threads) {
  MemoryInputter in(data);
  VectorOutputter out;
  RecordingHandler handler;
  DispatchReport report;
  EXPECT_EQ(EncodeWith(in, out, handler, level, threads, &report), 0);
  EXPECT_EQ(report.threaded, threads != 1);
  return std::move(out.bytes);
}

// A source that hands out at most `step` bytes per read, fails (sticky)
// once `fail_after` bytes have been read, and throws std::runtime_error on a
// read that would deliver byte `throw_at`.
class AwkwardInputter : public Inputter {
 public:
  AwkwardInputter(std::span<const uint8_t> data, uint64_t step,
                  uint64_t fail_after = UINT64_MAX,
                  uint64_t throw_at = UINT64_MAX)
      : data_(data), step_(step), fail_after_(fail_after), throw_at_(throw_at) {}
  uint64_t ReadBytes(uint8_t* buffer, uint64_t size) override {
    if (error_) return 0;
    if (position_ >= throw_at_) throw std::runtime_error("source threw");
    uint64_t count = std::min({size, step_, data_.size() - position_});
    if (position_ + count > fail_after_) {
      count = fail_after_ - position_;
      error_ = true;
    }
    std::copy_n(data_.data() + position_, count, buffer);
    position_ += count;
    return count;
  }
  bool AtEnd() override { return error_ || position_ == data_.size(); }
  bool HasError() override { return error_; }
  uint64_t bytes_read() const { return position_; }

 private:
  std::span<const uint8_t> data_;
  uint64_t step_;
  uint64_t fail_after_;
  uint64_t throw_at_;
  uint64_t position_ = 0;
  bool error_ = false;
};

// A sink that takes at most `step` bytes per write, fails (sticky) once
// `fail_after` bytes have been written, and throws std::runtime_error on a
// write that would store byte `throw_at`; with `throws_on_failure` the
// write that fails throws std::length_error once it has stored what fits,
// and so does every write after it.
// It keeps the size asked for in every write.
class FailingOutputter : public Outputter {
 public:
  explicit FailingOutputter(uint64_t fail_after, uint64_t step = UINT64_MAX,
                            uint64_t throw_at = UINT64_MAX, bool throws_on_failure = false)
      : fail_after_(fail_after),
        step_(step),
        throw_at_(throw_at),
        throws_on_failure_(throws_on_failure) {}
  uint64_t WriteBytes(const uint8_t* buffer, uint64_t size) override {
    writes.push_back(size);
    if (error_) {
      if (throws_on_failure_) throw std::length_error("the sink is full");
      return 0;
    }
    if (bytes.size() + std::min(size, step_) > throw_at_) {
      throw std::runtime_error("sink threw");
    }
    uint64_t count = std::min(size, step_);
    if (bytes.size() + count > fail_after_) {
      count = fail_after_ - bytes.size();
      error_ = true;
    }
    bytes.insert(bytes.end(), buffer, buffer + count);
    if (error_ && throws_on_failure_) throw std::length_error("the sink is full");
    return count;
  }
  bool HasError() override { return error_; }
  std::vector<uint8_t> bytes;
  std::vector<uint64_t> writes;

 private:
  uint64_t fail_after_;
  uint64_t step_;
  uint64_t throw_at_;
  bool throws_on_failure_;
  bool error_ = false;
};

// One chunk of a stream as parsed from its counts.
struct ChunkInfo {
  size_t offset;  // of its flag byte in the stream
  uint32_t end_position, slot_count, payload_size;
  size_t payload_offset() const { return offset + 13; }
  size_t end() const { return payload_offset() + payload_size; }
};

struct BlockInfo {
  std::vector<ChunkInfo> chunks;
  size_t end;  // offset just past the block's closing flag
};

inline uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Parses a well-formed stream into its blocks and chunks.
inline std::vector<BlockInfo> ParseStream(std::span<const uint8_t> s) {
  std::vector<BlockInfo> blocks;
  size_t at = 0;
  while (at < s.size()) {
    BlockInfo block;
    while (s[at] == 1) {
      ChunkInfo c{at, BigEndian32(&s[at + 1]), BigEndian32(&s[at + 5]),
                  BigEndian32(&s[at + 9])};
      block.chunks.push_back(c);
      at = c.end();
    }
    block.end = ++at;
    blocks.push_back(block);
  }
  return blocks;
}

}  // namespace tavik::norix::testing

#endif  // NORIX_TESTS_CODEC_SUPPORT_H
