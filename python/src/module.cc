// norix._norix, the extension module behind the norix package: the one-shot
// calls, the contexts and the stream classes that norix.open builds on.
// The package's Python layer checks every argument before it gets here
// (norix/_arguments.py), so these take them as given. Inputs are read
// through the buffer protocol without a copy, and the GIL is released for
// the whole of every library call; library_calls.cc makes the calls.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "byte_view.h"
#include "bytes_output.h"
#include "file_streams.h"
#include "incremental.h"
#include "library_calls.h"

namespace py = pybind11;

namespace norix_python {
namespace {

// Runs `call(bytes of data, stream)` with the GIL released and returns the
// stream it wrote.
template <typename Call>
py::bytes CompressToBytes(const py::object& data, Call call) {
  const ByteView view(data, "data");
  const uint64_t size = view.bytes().size();
  // Incompressible data takes about 1.0015 times its size; a longer stream
  // grows the object.
  BytesOutput stream(size + size / 64 + 4096, UINT64_MAX);
  {
    py::gil_scoped_release no_gil;
    call(view.bytes(), stream);
  }
  return stream.Take();
}

// Runs `call(bytes of data, restored)` with the GIL released and returns
// the bytes it restored, at most `max_length`.
template <typename Call>
py::bytes DecompressToBytes(const py::object& data, uint64_t max_length,
                            Call call) {
  const ByteView view(data, "data");
  // Room for more than the ratio of most data, highly redundant text
  // included; a stream that restores to more grows the object.
  BytesOutput restored(
      std::min<uint64_t>(max_length, 16 * view.bytes().size() + 65536),
      max_length);
  {
    py::gil_scoped_release no_gil;
    call(view.bytes(), restored);
  }
  return restored.Take();
}

// Raises norix.NorixError(message, code). The class lives in norix._errors,
// pure Python that this module does not import at load time.
void RaiseNorixError(const Error& error) {
  const py::object error_class =
      py::module_::import("norix._errors").attr("NorixError");
  const py::object exception =
      error_class(error.what(), static_cast<int>(error.code));
  PyErr_SetObject(error_class.ptr(), exception.ptr());
}

void TranslateFailures(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Error& error) {
    RaiseNorixError(error);
  } catch (const PythonFailure& failure) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(failure.exception.ptr())),
                    failure.exception.ptr());
  }
}

// The seconds that `call` takes on the bytes of `data`, with the GIL
// released, for bench/python_bench.py.
template <typename Call>
double SecondsOverBytes(const py::object& data, Call call) {
  const ByteView view(data, "data");
  py::gil_scoped_release no_gil;
  const auto start = std::chrono::steady_clock::now();
  call(view.bytes());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace
}  // namespace norix_python

// The version of the tree the module was built from, from CMake's project().
#ifndef NORIX_PYTHON_VERSION
#error "NORIX_PYTHON_VERSION must be defined by the build"
#endif

PYBIND11_MODULE(_norix, module) {
  using namespace norix_python;
  module.doc() = "The compiled part of the norix package; use norix itself.";
  module.attr("__version__") = NORIX_PYTHON_VERSION;
  module.attr("MAX_THREADS") = kMaxThreads;
  py::register_exception_translator(&TranslateFailures);

  module.def("compress", [](const py::object& data, int level, int threads) {
    return CompressToBytes(data, [&](auto bytes, auto& stream) {
      Compress(bytes, stream, level, threads);
    });
  });

  module.def("decompress", [](const py::object& data, uint64_t max_length, int threads) {
    return DecompressToBytes(data, max_length, [&](auto bytes, auto& restored) {
      Decompress(bytes, restored, max_length, threads);
    });
  });

  // The library's own one-shot calls timed from C++, which the benchmark
  // compares the package's calls with.
  module.def("_compress_seconds", [](const py::object& data, int level) {
    return SecondsOverBytes(data, [&](std::span<const uint8_t> bytes) {
      LibraryCompress(bytes, level);
    });
  });
  module.def("_decompress_seconds", [](const py::object& data, uint64_t max_length) {
    return SecondsOverBytes(data, [&](std::span<const uint8_t> bytes) {
      LibraryDecompress(bytes, max_length);
    });
  });

  py::class_<CompressorContext>(module, "CompressorContext")
      .def(py::init<int, int>())
      .def("compress", [](CompressorContext& self, const py::object& data) {
        return CompressToBytes(data, [&](auto bytes, auto& stream) {
          self.Compress(bytes, stream);
        });
      });

  py::class_<DecompressorContext>(module, "DecompressorContext")
      .def(py::init<int>())
      .def("decompress",
           [](DecompressorContext& self, const py::object& data, uint64_t max_length) {
             return DecompressToBytes(data, max_length, [&](auto bytes, auto& restored) {
               self.Decompress(bytes, restored, max_length);
             });
           });

  // The two halves of norix.open; NorixFile adds the io protocol. Their
  // methods release the GIL whenever they code.
  py::class_<StreamReader>(module, "StreamReader")
      .def(py::init<py::object, int>())
      .def("readinto",
           [](StreamReader& self, const py::object& buffer) -> size_t {
             const ByteView view(buffer, "buffer", /*writable=*/true);
             return view.bytes().empty() ? 0 : self.ReadInto(view.bytes());
           })
      .def("close", &StreamReader::Close)
      .def("abandon", &StreamReader::Abandon);

  // Compressor.compressobj() and Decompressor.decompressobj(); the Python
  // layer checks their arguments.
  py::class_<CompressObject>(module, "CompressObject",
                             "One stream compressed piece by piece; see "
                             "Compressor.compressobj.")
      .def(py::init<int, int>())
      .def("compress",
           [](CompressObject& self, const py::object& data) {
             const ByteView view(data, "data");
             return self.Compress(view.bytes());
           })
      .def("flush", &CompressObject::Flush);

  py::class_<DecompressObject>(module, "DecompressObject")
      .def(py::init<int>())
      .def("decompress",
           [](DecompressObject& self, const py::object& data, uint64_t max_length) {
             const ByteView view(data, "data");
             return self.Decompress(view.bytes(), max_length);
           })
      .def("flush", &DecompressObject::Flush)
      .def_property_readonly("needs_input", &DecompressObject::needs_input)
      .def_property_readonly("eof", &DecompressObject::eof);

  py::class_<StreamWriter>(module, "StreamWriter")
      .def(py::init<py::object, int, int>())
      .def("write",
           [](StreamWriter& self, const py::object& data) -> size_t {
             const ByteView view(data, "data");
             self.Write(view.bytes());
             return view.bytes().size();
           })
      .def("flush", &StreamWriter::Flush)
      .def("close", &StreamWriter::Close)
      .def("abandon", &StreamWriter::Abandon)
      .def_property_readonly("position", &StreamWriter::position);
}
