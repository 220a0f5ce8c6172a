/*
 * Writes straight into a bytes object that no one else holds yet, at least doubling it when full
 * unless the limit is nearer, then trims it to the written length and gives the reference away.
 */
#include "bytes_output.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace py = pybind11;

namespace norix_python {

BytesOutput::BytesOutput(uint64_t capacity, uint64_t limit)
    : bytes_(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(capacity))),
      capacity_(capacity),
      limit_(limit) {
  if (bytes_ == nullptr) throw py::error_already_set();
}

BytesOutput::~BytesOutput() { Py_XDECREF(bytes_); }

uint64_t BytesOutput::WriteBytes(const uint8_t* buffer, uint64_t size) {
  // size_ never passes limit_, so the subtraction cannot wrap.
  const uint64_t fitting = std::min(size, limit_ - size_);
  if (size_ + fitting > capacity_) {
    // Doubling keeps the growth to a few calls; each one reallocates, which
    // for large objects moves no bytes, only the mapping.
    py::gil_scoped_acquire gil;
    // With capacity 100, limit 150 and 90 bytes stored, a write of 20 asks for max(110, 200) and
    // gets 150.
    Resize(std::min(limit_, std::max(size_ + fitting, 2 * capacity_)));
  }
  std::memcpy(PyBytes_AS_STRING(bytes_) + size_, buffer, fitting);
  size_ += fitting;
  error_ = error_ || fitting < size;
  return fitting;
}

py::bytes BytesOutput::Take() {
  Resize(size_);
  return py::reinterpret_steal<py::bytes>(std::exchange(bytes_, nullptr));
}

void BytesOutput::Resize(uint64_t size) {
  if (_PyBytes_Resize(&bytes_, static_cast<Py_ssize_t>(size)) != 0) {
    // The failed resize has already freed the object and nulled bytes_, which the destructor
    // accepts.
    PyErr_Clear();
    throw std::bad_alloc();
  }
  capacity_ = size;
}

}  // namespace norix_python
