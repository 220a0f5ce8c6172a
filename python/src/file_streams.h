// norix streams over Python file objects, for norix.open: one Encode or
// Decode call spans the whole file (the literal rankings carry over from
// block to block) and runs on a worker thread, while Python writes or
// reads the uncompressed bytes piece by piece.
//
// The worker talks to Python's file only through its read or write method,
// taking the GIL for each call; the uncompressed bytes pass between the
// caller's buffer and Encode's or Decode's block through a ByteHandOff,
// without a buffer of their own. The methods marked "without the GIL" wait
// for the worker, which may need the GIL to go on, so callers release it.
#ifndef NORIX_PYTHON_FILE_STREAMS_H
#define NORIX_PYTHON_FILE_STREAMS_H

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <thread>

#include "byte_hand_off.h"

namespace norix_python {

// An exception that the file object raised on the worker thread, carried to
// the thread that reads or writes, where it is raised again as it was.
// Created, copied and destroyed only while holding the GIL.
struct PythonFailure {
  pybind11::object exception;
};

// Joins a worker thread once, whichever thread of Python asks first.
class Worker {
 public:
  template <typename Function>
  void Start(Function function) {
    thread_ = std::thread(function);
  }
  void Join();

 private:
  std::mutex mutex_;
  std::thread thread_;
};

// Restores the stream that `file.read` delivers.
class StreamReader {
 public:
  // Starts decoding at once. `threads` as for norix.decompress.
  StreamReader(pybind11::object file, int threads);
  // Stops the worker and waits for it.
  ~StreamReader();

  // Without the GIL. Copies up to `size` (at least 1) restored bytes into
  // `buffer`, waiting for one; returns 0 at the end of the stream. Once the
  // bytes restored before a failure have been read, throws that failure
  // (Error, std::bad_alloc or PythonFailure) on every call.
  size_t ReadInto(uint8_t* buffer, size_t size);
  // Without the GIL. Stops decoding and waits until the worker has ended.
  void Close();

 private:
  void Run();

  pybind11::object file_;
  const int threads_;
  ByteHandOff restored_;
  std::exception_ptr failure_;
  Worker worker_;
};

// Compresses what Write receives into `file.write`: the same stream that
// Encode writes for the same bytes.
class StreamWriter {
 public:
  // Starts the encoder at once. `level` and `threads` as for
  // norix.compress.
  StreamWriter(pybind11::object file, int level, int threads);
  // Finishes the stream, as Close does, when Close was not called.
  ~StreamWriter();

  // Without the GIL. Returns once Encode has taken every byte of `data`;
  // throws the worker's failure (std::bad_alloc or PythonFailure).
  void Write(std::span<const uint8_t> data);
  // Without the GIL. Ends the input and waits until the whole stream has
  // gone to the file; throws the worker's failure.
  void Close();

 private:
  void Run();

  pybind11::object file_;
  const int level_;
  const int threads_;
  ByteHandOff input_;
  std::exception_ptr failure_;
  Worker worker_;
};

}  // namespace norix_python

#endif  // NORIX_PYTHON_FILE_STREAMS_H
