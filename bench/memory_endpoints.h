// In-memory endpoints for the benchmarks, so that nothing timed touches a
// file: a source over a caller's buffer, a sink into a fixed-capacity buffer
// and a handler that ignores progress.
#ifndef NORIX_BENCH_MEMORY_ENDPOINTS_H
#define NORIX_BENCH_MEMORY_ENDPOINTS_H

#include <cstdint>
#include <cstring>

#include "norix_stream.h"

namespace tavik::norix::bench {

// Delivers `size` bytes of `data`, which must outlive the source.
class MemoryInputter : public Inputter {
 public:
  MemoryInputter(const uint8_t* data, uint64_t size)
      : data_(data), size_(size) {}

  uint64_t ReadBytes(uint8_t* buffer, uint64_t size) override {
    const uint64_t left = size_ - position_;
    const uint64_t count = size < left ? size : left;
    if (count != 0) std::memcpy(buffer, data_ + position_, count);
    position_ += count;
    return count;
  }
  bool AtEnd() override { return position_ == size_; }
  bool HasError() override { return false; }

 private:
  const uint8_t* data_;
  uint64_t size_;
  uint64_t position_ = 0;
};

// Writes into `capacity` bytes at `data`. A write that does not fit stores
// what fits and sets the error flag for good, so a too-small buffer shows up
// as a failed call instead of a silent cut.
class MemoryOutputter : public Outputter {
 public:
  MemoryOutputter(uint8_t* data, uint64_t capacity)
      : data_(data), capacity_(capacity) {}

  uint64_t WriteBytes(const uint8_t* buffer, uint64_t size) override {
    const uint64_t left = capacity_ - size_;
    uint64_t count = size;
    if (count > left) {
      count = left;
      failed_ = true;
    }
    if (count != 0) std::memcpy(data_ + size_, buffer, count);
    size_ += count;
    return count;
  }
  bool HasError() override { return failed_; }

  uint64_t size() const { return size_; }

 private:
  uint8_t* data_;
  uint64_t capacity_;
  uint64_t size_ = 0;
  bool failed_ = false;
};

class QuietActionHandler : public ActionHandler {
 public:
  void OnStart() override {}
  void OnFinish() override {}
  void OnBlock(const uint8_t*, uint64_t) override {}
};

}  // namespace tavik::norix::bench

#endif  // NORIX_BENCH_MEMORY_ENDPOINTS_H
