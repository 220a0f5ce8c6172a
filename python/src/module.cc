// norix._norix, the extension module behind the norix package: the one-shot
// calls, the contexts and the stream classes that norix.open builds on.
// Arguments are checked here, inputs are read through the buffer protocol
// without a copy, and the GIL is released for the whole of every library
// call; library_calls.cc makes the calls.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "byte_view.h"
#include "bytes_output.h"
#include "file_streams.h"
#include "library_calls.h"

namespace py = pybind11;

namespace norix_python {
namespace {

void CheckLevel(int level) {
  if (level < 0 || level > 4) {
    throw py::value_error("level must be 0 to 4, not " + std::to_string(level));
  }
}

void CheckThreads(int threads) {
  if (threads < 0) {
    throw py::value_error("threads must be 0 or more, not " +
                          std::to_string(threads));
  }
}

uint64_t CheckMaxLength(int64_t max_length) {
  if (max_length < 0) {
    throw py::value_error("max_length must be 0 or more, not " +
                          std::to_string(max_length));
  }
  return static_cast<uint64_t>(max_length);
}

// Runs `call(bytes of data, stream)` with the GIL released and returns the
// stream it wrote.
template <typename Call>
py::bytes CompressToBytes(const py::object& data, Call call) {
  const ByteView view(data);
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
  const ByteView view(data);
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
  const ByteView view(data);
  py::gil_scoped_release no_gil;
  const auto start = std::chrono::steady_clock::now();
  call(view.bytes());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

constexpr const char* kCompressDoc = R"(Compresses data into a whole norix stream and returns it.

data is any object with the buffer protocol (bytes, bytearray, memoryview,
array.array, a contiguous numpy array, ...); its bytes are read in place.
level is 0 (fastest) to 4 (smallest). threads is the number of threads the
library may use, 0 letting it choose; the stream is the same for every
count. Empty data gives an empty stream. The GIL is released meanwhile.

Raises ValueError for a bad level or thread count, MemoryError when the
work areas (up to about 27 MiB) cannot be allocated.)";

constexpr const char* kDecompressDoc = R"(Restores a norix stream and returns its data.

A stream does not record the length of its data, and a short stream can
restore to a thousand times its size, so max_length is the most you accept:
a stream that restores to more raises NorixError with the code
OUTPUT_TOO_LONG, and no more than max_length bytes are ever held. A damaged
stream raises NorixError with the code of the damage. A stream cut between
two chunks cannot be told from a whole one and restores to a prefix of the
data. threads: 1 decodes on one thread; 2 or more on two (one reads the
stream while the other restores the bytes), holding the work areas of
whole blocks, up to 38 MiB; 0 on two where the process may run on two
processors or more. The data and the errors are the same for every count.
The GIL is released meanwhile.)";

}  // namespace
}  // namespace norix_python

PYBIND11_MODULE(_norix, module) {
  using namespace norix_python;
  module.doc() = "The compiled part of the norix package; use norix itself.";
  py::register_exception_translator(&TranslateFailures);

  module.def(
      "compress",
      [](const py::object& data, int level, int threads) {
        CheckLevel(level);
        CheckThreads(threads);
        return CompressToBytes(data, [&](auto bytes, auto& stream) {
          Compress(bytes, stream, level, threads);
        });
      },
      py::arg("data"), py::arg("level") = 0, py::arg("threads") = 1,
      kCompressDoc);

  module.def(
      "decompress",
      [](const py::object& data, int64_t max_length, int threads) {
        const uint64_t limit = CheckMaxLength(max_length);
        CheckThreads(threads);
        return DecompressToBytes(data, limit, [&](auto bytes, auto& restored) {
          Decompress(bytes, restored, limit, threads);
        });
      },
      py::arg("data"), py::arg("max_length"), py::arg("threads") = 1,
      kDecompressDoc);

  // The library's own one-shot calls timed from C++, which the benchmark
  // compares the package's calls with.
  module.def("_compress_seconds", [](const py::object& data, int level) {
    CheckLevel(level);
    return SecondsOverBytes(data, [&](std::span<const uint8_t> bytes) {
      LibraryCompress(bytes, level);
    });
  });
  module.def("_decompress_seconds", [](const py::object& data, int64_t max_length) {
    const uint64_t limit = CheckMaxLength(max_length);
    return SecondsOverBytes(data, [&](std::span<const uint8_t> bytes) {
      LibraryDecompress(bytes, limit);
    });
  });

  py::class_<CompressorContext>(module, "Compressor", R"(Compresses many inputs with one set of work areas.

The library's compression context, kept from call to call, so that many
small inputs pay for the work areas once. Each call of compress() returns a
whole stream, the same as norix.compress(data, level, threads) gives. A Compressor serves one call at
a time: calls from several threads wait for one another.)")
      .def(py::init([](int level, int threads) {
             CheckLevel(level);
             CheckThreads(threads);
             return std::make_unique<CompressorContext>(level, threads);
           }),
           py::arg("level") = 0, py::arg("threads") = 1)
      .def(
          "compress",
          [](CompressorContext& self, const py::object& data) {
            return CompressToBytes(data, [&](auto bytes, auto& stream) {
              self.Compress(bytes, stream);
            });
          },
          py::arg("data"), "Compresses data into a whole stream; see norix.compress.")
      .def_property_readonly(
          "level", [](const CompressorContext& self) { return self.level; })
      .def_property_readonly("threads", [](const CompressorContext& self) {
        return self.threads;
      });

  py::class_<DecompressorContext>(module, "Decompressor", R"(Restores many streams with one set of work areas.

The library's decompression context, kept from call to call. Each call of
decompress() restores a whole stream, as norix.decompress(data, max_length,
threads) does, whatever the calls before it met.
A Decompressor serves one call at a time: calls from several threads wait
for one another.)")
      .def(py::init([](int threads) {
             CheckThreads(threads);
             return std::make_unique<DecompressorContext>(threads);
           }),
           py::arg("threads") = 1)
      .def(
          "decompress",
          [](DecompressorContext& self, const py::object& data,
             int64_t max_length) {
            const uint64_t limit = CheckMaxLength(max_length);
            return DecompressToBytes(data, limit, [&](auto bytes, auto& restored) {
              self.Decompress(bytes, restored, limit);
            });
          },
          py::arg("data"), py::arg("max_length"),
          "Restores a whole stream; see norix.decompress.")
      .def_property_readonly("threads", [](const DecompressorContext& self) {
        return self.threads;
      });

  // The two halves of norix.open; NorixFile adds the io protocol. Their
  // methods release the GIL whenever they wait for the worker.
  py::class_<StreamReader>(module, "_StreamReader")
      .def(py::init([](py::object file, int threads) {
             CheckThreads(threads);
             return std::make_unique<StreamReader>(std::move(file), threads);
           }),
           py::arg("file"), py::arg("threads"))
      .def("readinto",
           [](StreamReader& self, const py::object& buffer) -> size_t {
             const ByteView view(buffer, /*writable=*/true);
             return view.bytes().empty() ? 0 : self.ReadInto(view.bytes());
           })
      .def("close", &StreamReader::Close);

  py::class_<StreamWriter>(module, "_StreamWriter")
      .def(py::init([](py::object file, int level, int threads) {
             CheckLevel(level);
             CheckThreads(threads);
             return std::make_unique<StreamWriter>(std::move(file), level,
                                                   threads);
           }),
           py::arg("file"), py::arg("level"), py::arg("threads"))
      .def("write",
           [](StreamWriter& self, const py::object& data) -> size_t {
             const ByteView view(data);
             self.Write(view.bytes());
             return view.bytes().size();
           })
      .def("close", &StreamWriter::Close);
}
