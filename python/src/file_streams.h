// norix streams over Python file objects, for norix.open: one Encode or
// Decode call spans the whole file (the literal rankings carry over from
// block to block) and runs on a worker thread, while Python writes or reads
// the uncompressed bytes piece by piece.
//
// Only the Python thread calls the file object. Inside Write, Flush, Close
// and ReadInto it waits for the worker through a WorkerLink, without the GIL,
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
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "norix_stream.h"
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

  // For a forked child, where the worker thread does not exist and the
  // link's locks may have been held by threads that do not exist either:
  // lets go of the worker's state without waiting for it or touching its
  // locks (it is leaked, never destroyed), so that the stream closes and
  // the child can exit. Every later call but Close raises ValueError.
  void Abandon();

 protected:
  // Starts `call` on the worker thread, over endpoints that talk through
  // the link.
  FileStream(pybind11::object file,
             std::function<void(tavik::norix::Inputter&, tavik::norix::Outputter&)> call);
  // Stops the worker and waits for it.
  ~FileStream();

  // Whether the worker's state is still there (false once abandoned).
  bool HasWorker() const { return worker_ != nullptr; }
  // Raises ValueError once abandoned; the other methods below need the
  // worker's state.
  void CheckWorker() const;
  // The worker's next event; the GIL is released meanwhile.
  WorkerLink::Event Wait();
  // Once the worker has ended: joins it and keeps its failure.
  void Finish();
  // In a catch block: keeps the exception as the stream's failure, stops
  // the worker and waits for it.
  void Fail();
  // Throws the stream's failure, if it has one.
  void RaiseFailure();

  WorkerLink& link() { return worker_->link; }
  // One Python thread at a time in the public methods (see Turn).
  std::mutex& turn() { return worker_->turn; }

  pybind11::object file_;

 private:
  // What the worker thread shares with the Python threads.
  struct Worker {
    WorkerLink link;
    std::mutex turn;
    std::exception_ptr failure;  // the worker's, until it has ended
    std::thread thread;
  };

  std::unique_ptr<Worker> worker_;
  std::exception_ptr failure_;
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

  // Takes `data`. A write that fits beside the ones before it in a
  // hand-off of kGatherSize bytes is copied and gathered; a larger one goes
  // to the encoder as it is and returns once the encoder has taken it all.
  // Throws the stream's failure (std::bad_alloc or PythonFailure).
  void Write(std::span<const uint8_t> data);
  // Hands the gathered bytes to the encoder and returns once it has taken
  // them: on one thread it has then written every block before the last
  // byte (see LinkInputter). Does not end a block: the stream stays that
  // of the bytes alone. Nothing to do once closed.
  void Flush();
  // Ends the input and returns once the whole stream is in the file.
  void Close();
  // The bytes written so far, gathered ones included.
  uint64_t position() const { return position_; }

  static constexpr size_t kGatherSize = 256 * 1024;

 private:
  // Offers `data` to the encoder and serves it until it has taken it all.
  void HandOff(std::span<const uint8_t> data);
  void HandOffGathered();
  // Writes the worker's output to the file until `goal` comes.
  void ServeUntil(WorkerLink::Event goal);
  void WriteOutput();

  std::vector<uint8_t> gathered_;
  uint64_t position_ = 0;
  bool closed_ = false;
};

}  // namespace norix_python

#endif  // NORIX_PYTHON_FILE_STREAMS_H
