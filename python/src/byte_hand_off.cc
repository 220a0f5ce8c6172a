/*
 * Passes a producer's span to a consumer under one mutex and one condition variable, with an
 * emptied offer_ as the signal that lets Put return.
 */
#include "byte_hand_off.h"

#include <algorithm>
#include <cstring>

namespace norix_python {

bool ByteHandOff::Put(std::span<const uint8_t> data) {
  std::unique_lock lock(mutex_);
  offer_ = data;
  changed_.notify_all();
  changed_.wait(lock, [this] { return offer_.empty() || stopped_; });
  // After a stop some of the offer may remain; dropping it leaves no pointer into memory that the
  // caller may free.
  offer_ = {};
  return !stopped_;
}

void ByteHandOff::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

size_t ByteHandOff::Take(uint8_t* buffer, size_t size) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !offer_.empty() || closed_; });
  const size_t count = std::min(size, offer_.size());
  if (count == 0) return 0;
  std::memcpy(buffer, offer_.data(), count);
  offer_ = offer_.subspan(count);
  // Put is woken only for the last byte: 10 bytes taken 4 at a time go as 4, 4 and 2.
  if (offer_.empty()) changed_.notify_all();
  return count;
}

bool ByteHandOff::AtEnd() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !offer_.empty() || closed_; });
  return offer_.empty();
}

void ByteHandOff::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

}  // namespace norix_python
