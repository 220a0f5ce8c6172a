// Endpoints over memory: a span to read, a vector or a fixed buffer to fill.
#include <algorithm>
#include <cstring>

#include "norix_stream.h"

namespace tavik::norix {

uint64_t MemoryInputter::ReadBytes(uint8_t* buffer, uint64_t size) {
  // byte_count is public and may lie past the end, where the subtraction below would wrap to a
  // huge count.
  if (byte_count >= data_.size()) return 0;
  const uint64_t count = std::min<uint64_t>(size, data_.size() - byte_count);
  if (count != 0) std::memcpy(buffer, data_.data() + byte_count, count);
  byte_count += count;
  return count;
}

uint64_t VectorOutputter::WriteBytes(const uint8_t* buffer, uint64_t size) {
  // The vector is public too and may already exceed the limit; room is then 0. With limit 10 and 8
  // bytes held, a write of 5 stores 2 and sets the error.
  const uint64_t room = limit_ - std::min<uint64_t>(limit_, bytes.size());
  const uint64_t count = std::min(size, room);
  bytes.insert(bytes.end(), buffer, buffer + count);
  if (count < size) error_ = true;
  return count;
}

uint64_t BufferOutputter::WriteBytes(const uint8_t* buffer, uint64_t size) {
  const uint64_t room =
      buffer_.size() - std::min<uint64_t>(buffer_.size(), byte_count);
  const uint64_t count = std::min(size, room);
  if (count != 0) std::memcpy(buffer_.data() + byte_count, buffer, count);
  byte_count += count;
  // A write that exactly fills the buffer, or an empty one to a full buffer, is no error.
  if (count < size) error_ = true;
  return count;
}

}  // namespace tavik::norix
