// The library's whole boundary with the outside world: a byte source, a byte
// sink and a progress observer, plus the endpoints over standard I/O streams
// that the norix tool uses and the big-endian count helpers of the stream
// format.
//
// The three interfaces have no virtual destructor on purpose: the library
// never owns or deletes an endpoint; callers keep them as plain objects.
#ifndef NORIX_STREAM_H
#define NORIX_STREAM_H

#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <vector>

#include "norix_export.h"

namespace tavik::norix {

// A byte source.
class NORIX_API Inputter {
 public:
  // Reads up to `size` bytes into `buffer`; returns how many were read.
  // A short count is no error: callers ask again for the rest.
  virtual uint64_t ReadBytes(uint8_t* buffer, uint64_t size) = 0;
  // True when no further byte can be read. Consumes nothing.
  virtual bool AtEnd() = 0;
  // True once the source has failed; stays true for the rest of the run.
  virtual bool HasError() = 0;

 protected:
  ~Inputter() = default;
};

// A byte sink.
class NORIX_API Outputter {
 public:
  // Writes up to `size` bytes from `buffer`; returns how many were written.
  virtual uint64_t WriteBytes(const uint8_t* buffer, uint64_t size) = 0;
  // True once the sink has failed; stays true for the rest of the run.
  virtual bool HasError() = 0;

 protected:
  ~Outputter() = default;
};

// Progress observer. Encode and Decode set the three members at the start of
// every call, before OnStart, and they stay valid until the call returns.
class NORIX_API ActionHandler {
 public:
  // Once per call, before the work areas are allocated.
  virtual void OnStart() = 0;
  // Once when the call ends normally, whether or not an endpoint failed;
  // never when an exception leaves the call.
  virtual void OnFinish() = 0;
  // After each complete block, with the block's uncompressed bytes.
  virtual void OnBlock(const uint8_t* data, uint64_t size) = 0;

  bool is_encode = false;
  Inputter* inputter = nullptr;
  Outputter* outputter = nullptr;

 protected:
  ~ActionHandler() = default;
};

// The handler for a call that reports no progress: every call does nothing.
class QuietHandler final : public ActionHandler {
 public:
  void OnStart() override {}
  void OnFinish() override {}
  void OnBlock(const uint8_t*, uint64_t) override {}
};

// Reads from a standard I/O stream it does not own (never opens or closes it).
// A null `file`, as a failed fopen returns, throws std::invalid_argument.
class NORIX_API FileInputter : public Inputter {
 public:
  explicit FileInputter(std::FILE* file);
  uint64_t ReadBytes(uint8_t* buffer, uint64_t size) override;
  // Peeks one byte with fgetc and pushes it back; the peek is not counted.
  bool AtEnd() override;
  bool HasError() override;

  std::FILE* file;
  uint64_t byte_count = 0;  // every byte ReadBytes has moved this run
};

// Writes to a standard I/O stream it does not own. A null `file` throws
// std::invalid_argument.
class NORIX_API FileOutputter : public Outputter {
 public:
  explicit FileOutputter(std::FILE* file);
  uint64_t WriteBytes(const uint8_t* buffer, uint64_t size) override;
  bool HasError() override;

  std::FILE* file;
  uint64_t byte_count = 0;  // every byte WriteBytes has moved this run
};

// Reads from a byte span that must outlive it. Never fails.
class NORIX_API MemoryInputter : public Inputter {
 public:
  explicit MemoryInputter(std::span<const uint8_t> data) : data_(data) {}
  uint64_t ReadBytes(uint8_t* buffer, uint64_t size) override;
  bool AtEnd() override { return byte_count >= data_.size(); }
  bool HasError() override { return false; }
  // The bytes not read yet.
  uint64_t Remaining() const {
    return byte_count >= data_.size() ? 0 : data_.size() - byte_count;
  }
  // All the bytes it reads, the read ones included.
  std::span<const uint8_t> data() const { return data_; }

  uint64_t byte_count = 0;  // bytes read so far; the next read starts here

 private:
  std::span<const uint8_t> data_;
};

// Appends to `bytes`, which grows as needed, up to `limit` bytes in all.
// A write that would pass the limit stores only what still fits and sets
// the error for good, so a call of Encode or Decode through it returns -1:
// that is how a caller bounds what an untrusted stream may expand to.
// Growing the vector may throw std::bad_alloc.
class NORIX_API VectorOutputter : public Outputter {
 public:
  explicit VectorOutputter(
      uint64_t limit = std::numeric_limits<uint64_t>::max())
      : limit_(limit) {}
  uint64_t WriteBytes(const uint8_t* buffer, uint64_t size) override;
  bool HasError() override { return error_; }

  std::vector<uint8_t> bytes;

 private:
  uint64_t limit_;
  bool error_ = false;
};

// Writes into a fixed buffer that must outlive it. A write that does not fit
// stores only what fits and sets the error for good (Encode and Decode then
// return -1); nothing is ever written past the buffer's end.
class NORIX_API BufferOutputter : public Outputter {
 public:
  explicit BufferOutputter(std::span<uint8_t> buffer) : buffer_(buffer) {}
  uint64_t WriteBytes(const uint8_t* buffer, uint64_t size) override;
  bool HasError() override { return error_; }
  // The whole buffer it fills.
  std::span<uint8_t> buffer() const { return buffer_; }

  uint64_t byte_count = 0;  // bytes stored so far, from the buffer's start

 private:
  std::span<uint8_t> buffer_;
  bool error_ = false;
};

// Reads a big-endian 32-bit count, one ReadBytes call per byte. A byte that
// the input no longer delivers counts as 0; callers test HasError after it.
// When `complete` is given, it tells whether all four bytes arrived.
NORIX_API uint32_t ReadUint32(Inputter& inputter, bool* complete = nullptr);

// Writes a big-endian 32-bit count, one WriteBytes call per byte; callers
// test HasError after it.
NORIX_API void WriteUint32(Outputter& outputter, uint32_t value);

}  // namespace tavik::norix

#endif  // NORIX_STREAM_H
