/*
 * Runs the blocking Encode on a thread of its own, so that a caller can feed and drain it piece by
 * piece. Compress lends the caller's input to Source and copies out the write that Sink is
 * holding. Both sides share their state under mutex_ and wait on the one condition variable
 * changed_. No data is queued between them: the input pointer is valid only during a Compress
 * call, the output pointer only while a write waits.
 */
#include "encode_handoff.h"

#include <algorithm>
#include <cstring>

#include "stream_input.h"

namespace tavik::norix {

// What Encode reads: the caller's input on offer, waited for while there
// is none, until the caller says that it has ended or the call stops.
class EncodeHandoff::Source final : public Inputter {
 public:
  explicit Source(EncodeHandoff& handoff) : h_(handoff) {}

  // May return less than asked: with 30 bytes left, a read of 100 gets 30 and the next read waits
  // for more. A nonzero read returns 0 only at the end of the input or on a stop.
  uint64_t ReadBytes(uint8_t* buffer, uint64_t size) override {
    std::unique_lock lock(h_.mutex_);
    WaitForInput(lock);
    const size_t count = static_cast<size_t>(std::min<uint64_t>(size, h_.input_left_));
    if (count != 0) std::memcpy(buffer, h_.input_, count);
    h_.input_ += count;
    h_.input_left_ -= count;
    if (h_.input_left_ == 0) h_.changed_.notify_all();
    return count;
  }
  bool AtEnd() override {
    std::unique_lock lock(h_.mutex_);
    WaitForInput(lock);
    return h_.input_left_ == 0;
  }
  bool HasError() override {
    std::lock_guard lock(h_.mutex_);
    return h_.stopping_;
  }

 private:
  void WaitForInput(std::unique_lock<std::mutex>& lock) {
    // Tells Compress that Encode has come back for input, which is its cue to return once the
    // current piece is used up.
    h_.wants_input_ = true;
    h_.changed_.notify_all();
    h_.changed_.wait(lock, [&] {
      return h_.input_left_ != 0 || h_.input_ended_ || h_.stopping_;
    });
    h_.wants_input_ = false;
  }

  EncodeHandoff& h_;
};

// Where Encode writes: each write waits until the caller's outputs have
// taken all of it, or the call stops.
class EncodeHandoff::Sink final : public Outputter {
 public:
  explicit Sink(EncodeHandoff& handoff) : h_(handoff) {}

  // Publishes Encode's own buffer without a copy, so it must not return while Compress may still
  // read from it. A stop cuts the write short: 4 of 10 bytes left gives 6.
  uint64_t WriteBytes(const uint8_t* buffer, uint64_t size) override {
    std::unique_lock lock(h_.mutex_);
    h_.output_ = buffer;
    h_.output_left_ = static_cast<size_t>(size);
    h_.changed_.notify_all();
    h_.changed_.wait(lock, [&] { return h_.output_left_ == 0 || h_.stopping_; });
    const uint64_t taken = size - h_.output_left_;
    h_.output_ = nullptr;
    h_.output_left_ = 0;
    return taken;
  }
  bool HasError() override {
    std::lock_guard lock(h_.mutex_);
    return h_.stopping_;
  }

 private:
  EncodeHandoff& h_;
};

// Run may start before this constructor ends, so the members it uses must be declared ahead of
// thread_.
EncodeHandoff::EncodeHandoff(int level, int threads)
    : thread_(&EncodeHandoff::Run, this, level, threads) {}

// The lock is released before the join because Run needs it to finish.
EncodeHandoff::~EncodeHandoff() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void EncodeHandoff::Run(int level, int threads) {
  Source in(*this);
  Sink out(*this);
  QuietHandler handler;
  std::exception_ptr failure;
  try {
    Encode(in, out, handler, EncodeOptions{.level = level, .threads = threads});
  } catch (...) {
    // An exception leaving the thread's function would end the program, so it is kept for Compress
    // to rethrow.
    failure = std::current_exception();
  }
  std::lock_guard lock(mutex_);
  failure_ = failure;
  done_ = true;
  changed_.notify_all();
}

size_t EncodeHandoff::Compress(StreamOutput& output, StreamInput& input, bool end) {
  std::unique_lock lock(mutex_);
  CheckNoInputAfterEnd(input_ended_, input, "tavik::norix::StreamEncoder::Compress()");
  input_ = input.bytes.data() + input.pos;
  input_left_ = input.bytes.size() - input.pos;
  changed_.notify_all();
  for (;;) {
    const size_t room = output.bytes.size() - output.pos;
    if (output_left_ != 0 && room != 0) {
      const size_t count = std::min(room, output_left_);
      std::memcpy(output.bytes.data() + output.pos, output_, count);
      output_ += count;
      output_left_ -= count;
      output.pos += count;
      if (output_left_ == 0) changed_.notify_all();
      continue;
    }
    // The end is declared only once Encode has taken the whole last piece. If the output fills up
    // first, a later call declares it.
    if (end && input_left_ == 0 && !input_ended_) {
      input_ended_ = true;
      changed_.notify_all();
    }
    // Output still waiting here means that the caller's room is used up, since the copy above
    // would otherwise have gone on.
    if (done_ || output_left_ != 0) break;
    // An empty input alone is not enough to return, as Encode may still be working on what it
    // took. After the end, only done_ or waiting output stops the loop.
    if (wants_input_ && input_left_ == 0 && !input_ended_) break;
    changed_.wait(lock);
  }
  // Encode never reads the caller's buffer once the call has returned.
  input.pos = input.bytes.size() - input_left_;
  input_ = nullptr;
  input_left_ = 0;
  // Thrown after input.pos is set, so the caller still learns what was taken. failure_ is not
  // cleared, so later calls that get this far throw it again.
  if (done_ && failure_) std::rethrow_exception(failure_);
  return output_left_;
}

}  // namespace tavik::norix
