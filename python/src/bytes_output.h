// A bytes object that the library writes into directly, so that a result
// is written once and held once.
#ifndef NORIX_PYTHON_BYTES_OUTPUT_H
#define NORIX_PYTHON_BYTES_OUTPUT_H

#include <pybind11/pybind11.h>

#include <cstdint>

#include "norix_stream.h"

namespace norix_python {

// Starts as a bytes object of `capacity` bytes (0 to `limit`) and grows as
// it is written, never past `limit` bytes: like the library's
// VectorOutputter, a write past the limit stores only what fits and fails
// for good. Create it and call Take with the GIL held; the library writes
// without it, and a write that must grow the object takes the GIL for that
// (throwing std::bad_alloc when memory runs out).
class BytesOutput final : public tavik::norix::Outputter {
 public:
  BytesOutput(uint64_t capacity, uint64_t limit);
  ~BytesOutput();
  BytesOutput(const BytesOutput&) = delete;
  BytesOutput& operator=(const BytesOutput&) = delete;

  uint64_t WriteBytes(const uint8_t* buffer, uint64_t size) override;
  bool HasError() override { return error_; }

  // The bytes written so far, as a bytes object of their length; the
  // output is empty afterwards.
  pybind11::bytes Take();

 private:
  void Resize(uint64_t size);  // with the GIL held

  PyObject* bytes_;
  uint64_t size_ = 0;
  uint64_t capacity_;
  const uint64_t limit_;
  bool error_ = false;
};

}  // namespace norix_python

#endif  // NORIX_PYTHON_BYTES_OUTPUT_H
