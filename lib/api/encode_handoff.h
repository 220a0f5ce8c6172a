// StreamEncoder on several threads: the threaded Encode, run on a thread of
// its own over endpoints that hand it the caller's pieces and hand its
// output back. So the stream is the threaded Encode's, which is the
// one-thread stream byte for byte, in the memory that Encode's thread count
// takes. Only the threads of that one call exist: the caller's thread waits
// while they read its input or fill its output, and they never touch the
// caller's buffers once a call has returned.
#ifndef NORIX_ENCODE_HANDOFF_H
#define NORIX_ENCODE_HANDOFF_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "norix_codec.h"

namespace tavik::norix {

class EncodeHandoff {
 public:
  // Starts Encode at `level` with `threads` (as EncodeOptions::threads).
  // Throws std::system_error when the thread cannot be started.
  EncodeHandoff(int level, int threads);
  // Stops the call, whatever it was doing, and waits for its threads.
  ~EncodeHandoff();
  EncodeHandoff(const EncodeHandoff&) = delete;
  EncodeHandoff& operator=(const EncodeHandoff&) = delete;

  // As StreamEncoder::Compress. Returns the rest of the write that the
  // call waits in; with `end`, 0 only once the stream is complete.
  size_t Compress(StreamOutput& output, StreamInput& input, bool end);

 private:
  class Source;
  class Sink;

  void Run(int level, int threads);

  std::mutex mutex_;
  std::condition_variable changed_;
  // The caller's input on offer during a call.
  const uint8_t* input_ = nullptr;
  size_t input_left_ = 0;
  bool input_ended_ = false;
  bool wants_input_ = false;  // Encode waits for input
  // The write that Encode waits in.
  const uint8_t* output_ = nullptr;
  size_t output_left_ = 0;
  bool done_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace tavik::norix

#endif  // NORIX_ENCODE_HANDOFF_H
