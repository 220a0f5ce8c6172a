// norix streams over Python file objects, for norix.open: one Encode or
// Decode call spans the whole file (the literal rankings carry over from
// block to block) and runs on a worker thread, while Python writes or reads
// the uncompressed bytes piece by piece.
//
// Only the Python thread calls the file object. Inside Write, Close and
// ReadInto it waits for the worker through a WorkerLink, without the GIL,
// and serves it: it writes the output that the worker offers to the file,
// or reads more of the file for it. The worker never takes the GIL, so it
// can always run to its end, at interpreter exit too.
#ifndef NORIX_PYTHON_FILE_STREAMS_H
#define NORIX_PYTHON_FILE_STREAMS_H

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "worker_link.h"

namespace norix_python {

// An exception that the file object raised, kept to be raised again, as it
// was, by every later call of the stream. Created, copied and destroyed only
// while holding the GIL.
struct PythonFailure {
  pybind11::object exception;
};

// What both directions share. Every method is called with the GIL held.
class FileStream {
 public:
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

 protected:
  // Starts `call` on the worker thread.
  FileStream(pybind11::object file, std::function<void(WorkerLink&)> call);
  // Stops the worker and waits for it.
  ~FileStream();

  // The worker's next event; the GIL is released meanwhile.
  WorkerLink::Event Wait();
  // Once the worker has ended: joins it and keeps its failure.
  void Finish();
  // In a catch block: keeps the exception as the stream's failure, stops
  // the worker and waits for it.
  void Fail();
  // Throws the stream's failure, if it has one.
  void RaiseFailure();

  pybind11::object file_;
  WorkerLink link_;
  // One Python thread at a time in the public methods (see Turn).
  std::mutex turn_;

 private:
  std::exception_ptr worker_failure_;  // the worker's until it has ended
  std::exception_ptr failure_;
  std::thread worker_;
};

// Restores the stream that `file.read` delivers.
class StreamReader : public FileStream {
 public:
  // `threads` as for norix.decompress.
  StreamReader(pybind11::object file, int threads);
  ~StreamReader();

  // Copies up to `buffer.size()` (at least 1) restored bytes into `buffer`
  // and returns the count, 0 at the end of the stream. Once the bytes
  // restored before a failure have been read, throws it (Error,
  // std::bad_alloc or PythonFailure), on every call from then on.
  size_t ReadInto(std::span<uint8_t> buffer);
  // Stops decoding.
  void Close();

 private:
  // One read of the file, offered to the worker as input.
  void ReadFile();

  std::vector<uint8_t> piece_;  // the last piece read
};

// Compresses what Write receives into `file.write`: the same stream that
// Encode writes for the same bytes.
class StreamWriter : public FileStream {
 public:
  // `level` and `threads` as for norix.compress.
  StreamWriter(pybind11::object file, int level, int threads);

  // Returns once the encoder has taken every byte of `data`; throws the
  // stream's failure (std::bad_alloc or PythonFailure).
  void Write(std::span<const uint8_t> data);
  // Ends the input and returns once the whole stream is in the file.
  void Close();

 private:
  // Writes the worker's output to the file until `goal` comes.
  void ServeUntil(WorkerLink::Event goal);
  void WriteOutput();
};

}  // namespace norix_python

#endif  // NORIX_PYTHON_FILE_STREAMS_H
