// The bytes of any Python object with the buffer protocol, without a copy.
#ifndef NORIX_PYTHON_BYTE_VIEW_H
#define NORIX_PYTHON_BYTE_VIEW_H

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace norix_python {

// Holds the exporter's buffer for its own lifetime, during which the
// exporter cannot resize it (a bytearray then refuses to grow), so the
// bytes stay put while the GIL is released. Like the standard library's
// codecs it accepts contiguous buffers only, whatever their item type. An
// object without the buffer protocol raises TypeError that calls it
// `what`; the exporter's own refusals (a strided view, a read-only buffer
// to write into) raise its BufferError or TypeError. Create and destroy it
// while holding the GIL.
class ByteView {
 public:
  ByteView(pybind11::handle object, const char* what, bool writable = false) {
    if (!PyObject_CheckBuffer(object.ptr())) {
      throw pybind11::type_error(std::string(what) + " must be a bytes-like object, not '" +
                                 Py_TYPE(object.ptr())->tp_name + "'");
    }
    if (PyObject_GetBuffer(object.ptr(), &view_,
                           writable ? PyBUF_WRITABLE : PyBUF_SIMPLE) != 0) {
      throw pybind11::error_already_set();
    }
  }
  ~ByteView() { PyBuffer_Release(&view_); }
  ByteView(const ByteView&) = delete;
  ByteView& operator=(const ByteView&) = delete;

  std::span<uint8_t> bytes() const {
    return {static_cast<uint8_t*>(view_.buf), static_cast<size_t>(view_.len)};
  }

 private:
  Py_buffer view_;
};

}  // namespace norix_python

#endif  // NORIX_PYTHON_BYTE_VIEW_H
