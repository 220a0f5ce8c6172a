// The fault harness of the codec and thread tests: the conditions of one
// case (a source and a sink that move few bytes per call, fail or throw at
// a given byte, a handler that throws at a given block), the outcome of a
// call as the caller, its endpoints and its handler see it, and the runner
// that makes one Encode or Decode call under those conditions at a thread
// count, through the dispatch that takes the count as given, and checks
// that the call ran on the driver that count asks for.
#ifndef NORIX_TESTS_FAULT_HARNESS_H
#define NORIX_TESTS_FAULT_HARNESS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "codec_support.h"
#include "dispatch.h"
#include "norix_stream.h"
#include "parallel_decode.h"
#include "parallel_encode.h"

namespace tavik::norix::testing {

constexpr uint64_t kNever = UINT64_MAX;

// The thread counts the fault tables of the threaded drivers run at.
constexpr int kFaultThreadCounts[] = {1, 2, 4};

enum class Direction { kEncode, kDecode };

// How a case's endpoints and handler behave. With `memory_source` the input
// is a MemoryInputter, which the calls read in place (the read fields below
// then do not apply); else an AwkwardInputter.
struct Conditions {
  bool memory_source = false;
  uint64_t read_step = kNever;         // most bytes per ReadBytes
  uint64_t read_fails_after = kNever;  // the source fails after this many
  uint64_t read_throws_at = kNever;    // a read that would deliver this byte throws
  uint64_t write_step = kNever;        // most bytes per WriteBytes
  uint64_t write_fails_after = kNever; // the sink fails after this many
  uint64_t write_throws_at = kNever;   // a write that would store this byte throws
  bool sink_throws_on_failure = false; // the write that fails also throws
  int handler_throws_at_block = 0;     // the OnBlock call (from 1) that throws; 0 for none
};

// FNV-1a over 8-byte words, then the last bytes: blocks of 16 MiB are
// hashed in every call of the tables.
inline uint64_t BlockHash(const uint8_t* data, uint64_t size) {
  uint64_t h = 14695981039346656037u;
  uint64_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    h = (h ^ word) * 1099511628211u;
  }
  for (; i < size; ++i) h = (h ^ data[i]) * 1099511628211u;
  return h;
}

// Records the calls as RecordingHandler does, and beside them what a
// progress reporter would see: the block's bytes and how much the sink
// holds (read while the call runs, so a write beside it would show, to
// ThreadSanitizer as well), and whether the call came off the calling
// thread. Throws from the OnBlock call `throwing_block`.
class FaultHandler final : public RecordingHandler {
 public:
  FaultHandler(const FailingOutputter& out, int throwing_block)
      : out_(out), throwing_block_(throwing_block) {}
  void OnStart() override {
    RecordingHandler::OnStart();
    Watch("start");
  }
  void OnFinish() override {
    RecordingHandler::OnFinish();
    Watch("finish");
  }
  void OnBlock(const uint8_t* data, uint64_t size) override {
    RecordingHandler::OnBlock(data, size);
    Watch("block of " + std::to_string(size) + ", hash " + std::to_string(BlockHash(data, size)) +
          ", output " + std::to_string(out_.bytes.size()));
    if (++blocks_ == throwing_block_) throw std::logic_error("the handler stops");
  }
  std::vector<std::string> watched;

 private:
  void Watch(std::string call) {
    if (std::this_thread::get_id() != caller_) call += ", off the calling thread";
    watched.push_back(std::move(call));
  }
  const FailingOutputter& out_;
  const int throwing_block_;
  int blocks_ = 0;
  const std::thread::id caller_ = std::this_thread::get_id();
};

// Everything a caller, its endpoints and its handler can see of one call.
struct Outcome {
  int result = 0;
  std::string exception_type;  // of what left the call, if anything
  std::string exception;       // its what()
  std::vector<uint8_t> bytes;
  std::vector<uint64_t> writes;      // the size asked for in every write
  std::vector<std::string> calls;    // as RecordingHandler records them
  std::vector<std::string> watched;  // as FaultHandler watches them
  // How far the input was read: fixed on one thread alone (the threaded
  // drivers may read further ahead), so not part of the comparison.
  uint64_t bytes_read = 0;

  bool operator==(const Outcome& o) const {
    return result == o.result && exception_type == o.exception_type &&
           exception == o.exception && bytes == o.bytes && writes == o.writes &&
           calls == o.calls && watched == o.watched;
  }
};

inline void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "result " << o.result << ", exception " << o.exception_type << " \"" << o.exception
      << "\", " << o.bytes.size() << " bytes written (hash " << BlockHash(o.bytes.data(), o.bytes.size())
      << ") in " << o.writes.size() << " writes, calls:";
  for (const std::string& call : o.watched) *os << " [" << call << "]";
}

// Whether a call at `threads` must run on the threaded driver.
inline bool RunsThreaded(Direction d, int threads) {
  return d == Direction::kEncode ? EncodeWorkerCount(threads) > 1
                                 : DecodeThreadCount(threads) > 1;
}

// One Encode (at `level`) or Decode of `input` under `c` at `threads`,
// checked to have run on the driver the count asks for (the report is set
// before anything is read, so a call that throws tells too).
inline Outcome RunFaultCase(Direction d, std::span<const uint8_t> input, const Conditions& c,
                            int threads, int level = 1) {
  std::optional<MemoryInputter> memory;
  std::optional<AwkwardInputter> awkward;
  Inputter* in;
  if (c.memory_source) {
    in = &memory.emplace(input);
  } else {
    in = &awkward.emplace(input, c.read_step, c.read_fails_after, c.read_throws_at);
  }
  FailingOutputter out(c.write_fails_after, c.write_step, c.write_throws_at,
                       c.sink_throws_on_failure);
  FaultHandler handler(out, c.handler_throws_at_block);
  Outcome outcome;
  DispatchReport report;
  try {
    outcome.result = d == Direction::kEncode
                         ? EncodeWith(*in, out, handler, level, threads, &report)
                         : DecodeWith(*in, out, handler, threads, &report);
  } catch (const std::exception& e) {
    outcome.exception_type = typeid(e).name();
    outcome.exception = e.what();
  }
  EXPECT_EQ(report.threaded, RunsThreaded(d, threads)) << threads << " threads";
  outcome.bytes = std::move(out.bytes);
  outcome.writes = std::move(out.writes);
  outcome.calls = std::move(handler.calls);
  outcome.watched = std::move(handler.watched);
  outcome.bytes_read = memory ? memory->byte_count : awkward->bytes_read();
  return outcome;
}

// The case at every count of `threads` ends as it does on one thread.
inline void ExpectSameOutcomeAsOneThread(Direction d, std::span<const uint8_t> input,
                                         const Conditions& c, std::span<const int> threads,
                                         int level = 1) {
  const Outcome one = RunFaultCase(d, input, c, 1, level);
  for (const int count : threads) {
    if (count == 1) continue;
    EXPECT_EQ(RunFaultCase(d, input, c, count, level), one) << count << " threads";
  }
}

}  // namespace tavik::norix::testing

#endif  // NORIX_TESTS_FAULT_HARNESS_H
