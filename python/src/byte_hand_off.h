// A rendezvous for bytes between two threads: the producer offers a span of
// its own memory and waits until the consumer has copied all of it out.
// Nothing is buffered in between, so a stream that passes through holds no
// more memory than the two sides' own buffers, and each byte is copied once.
#ifndef NORIX_PYTHON_BYTE_HAND_OFF_H
#define NORIX_PYTHON_BYTE_HAND_OFF_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

namespace norix_python {

class ByteHandOff {
 public:
  // Producer: offers `data` and waits until the consumer has taken every
  // byte. False when the consumer stopped first; the rest is dropped.
  bool Put(std::span<const uint8_t> data);
  // Producer: no more bytes will come.
  void Close();

  // Consumer: copies up to `size` bytes of the current offer into `buffer`,
  // waiting for one; returns 0 once the producer has closed.
  size_t Take(uint8_t* buffer, size_t size);
  // Consumer: waits for an offer or the close; true at the close.
  bool AtEnd();
  // Consumer: takes nothing more, so Put returns false from now on.
  void Stop();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::span<const uint8_t> offer_;
  bool closed_ = false;
  bool stopped_ = false;
};

}  // namespace norix_python

#endif  // NORIX_PYTHON_BYTE_HAND_OFF_H
