// The meeting point of a Python thread and the worker thread that runs one
// Encode or Decode call for it. Bytes go both ways as offers of memory that
// the offering side owns: the Python thread offers the worker's input, the
// worker offers its output, and either side copies out of the other's offer
// while that side waits. Nothing is buffered in between.
//
// The worker never touches Python: every call of the file object is made by
// the Python thread, which waits here (without the GIL) for the worker's
// next need and serves it.
#ifndef NORIX_PYTHON_WORKER_LINK_H
#define NORIX_PYTHON_WORKER_LINK_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

namespace norix_python {

class WorkerLink {
 public:
  // The worker's side. TakeInput copies up to `size` bytes of the current
  // input offer, waiting for one; 0 once the input is closed or the link
  // stopped. InputAtEnd waits likewise and consumes nothing. PutOutput
  // offers `data` and waits until all of it was taken; false when the link
  // stopped first. Done is the worker's last call.
  size_t TakeInput(uint8_t* buffer, size_t size);
  bool InputAtEnd();
  bool PutOutput(std::span<const uint8_t> data);
  bool Stopped();
  void Done();

  // The Python thread's side, each without the GIL.
  enum class Event {
    kOutput,      // the worker offers output (see Output)
    kInputTaken,  // every byte offered as input has been taken
    kDone,        // the worker has ended
  };
  // Waits for the next event, in the order above.
  Event Wait();
  // Offers `data` as input; it must stay valid until kInputTaken.
  void OfferInput(std::span<const uint8_t> data);
  // No more input.
  void CloseInput();
  // The part of the worker's offer not taken yet, which stays valid and
  // unchanged until Release takes the last of it.
  std::span<const uint8_t> Output();
  void Release(size_t count);
  // Ends the link for good: the worker gets no more input, and its output
  // is refused, so its call ends with an endpoint error.
  void Stop();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::span<const uint8_t> input_;
  std::span<const uint8_t> output_;
  bool input_closed_ = false;
  bool stopped_ = false;
  bool done_ = false;
};

}  // namespace norix_python

#endif  // NORIX_PYTHON_WORKER_LINK_H
