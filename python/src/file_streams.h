// norix streams over Python file objects, for norix.open: the library's
// streaming calls, made by the Python thread that reads or writes, with
// the GIL released while they code. There is no thread of their own, so a
// write costs a copy into the encoder's block until a block is full, and a
// forked child finds nothing to wait for.
//
// The file is read and written in pieces of up to 256 KiB; one 16 MiB
// block and the coder's work areas are held, whatever the size of the file.
#ifndef NORIX_PYTHON_FILE_STREAMS_H
#define NORIX_PYTHON_FILE_STREAMS_H

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <vector>

#include "library_calls.h"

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

  // For a forked child: the stream is closed without touching the file;
  // every later call but Close raises ValueError.
  void Abandon() { abandoned_ = true; }

 protected:
  explicit FileStream(pybind11::object file) : file_(std::move(file)) {}
  ~FileStream() = default;

  // Raises ValueError once abandoned.
  void CheckOpen() const;
  // In a catch block: keeps the exception as the stream's failure.
  void Fail();
  // Throws the stream's failure, if it has one.
  void RaiseFailure();
  // One Python thread at a time in the public methods (see Turn).
  std::mutex& turn() { return turn_; }

  pybind11::object file_;
  bool abandoned_ = false;

 private:
  std::mutex turn_;
  std::exception_ptr failure_;
};

// Restores the stream that `file.read` delivers.
class StreamReader : public FileStream {
 public:
  // `threads` as for norix.decompress.
  StreamReader(pybind11::object file, int threads);

  // Copies up to `buffer.size()` (at least 1) restored bytes into `buffer`
  // and returns the count, 0 at the end of the stream. Once the bytes
  // restored before a failure have been read, throws it (Error,
  // std::bad_alloc or PythonFailure), on every call from then on.
  size_t ReadInto(std::span<uint8_t> buffer);
  // Stops decoding.
  void Close() { closed_ = true; }

 private:
  // Reads the next piece of the file; an empty one ends the input.
  void ReadFile();

  DecoderStream decoder_;
  std::vector<uint8_t> piece_;  // the last piece read
  size_t piece_pos_ = 0;        // how much of it the decoder took
  size_t pending_ = 0;          // restored bytes the decoder holds
  bool file_ended_ = false;
  bool finished_ = false;  // every restored byte has been read
  bool closed_ = false;
};

// Compresses what Write receives into `file.write`: the same stream that
// Encode writes for the same bytes.
class StreamWriter : public FileStream {
 public:
  // `level` and `threads` as for norix.compress.
  StreamWriter(pybind11::object file, int level, int threads);

  // Takes `data` into the encoder, and writes to the file the chunks that
  // it coded meanwhile (once a 16 MiB block is full). Throws the stream's
  // failure (std::bad_alloc or PythonFailure).
  void Write(std::span<const uint8_t> data);
  // Writes what the encoder has coded to the file and flushes the file:
  // the file then holds the stream of every block finished so far. Does
  // not end a block: the stream stays that of the bytes alone. Nothing to
  // do once closed.
  void Flush();
  // Ends the input and returns once the whole stream is in the file.
  void Close();
  // FileStream::Abandon, also letting go of the encoder, whose threads
  // stayed in the parent.
  void Abandon();
  // The bytes written so far.
  uint64_t position() const { return position_; }

 private:
  // Runs the encoder over `data` until it has taken all of it and, with
  // `end`, coded everything, writing each full output piece to the file.
  void Code(std::span<const uint8_t> data, bool end);
  void WriteOutput();

  // On several threads, each call of the encoder hands its input to them
  // and waits: writes are gathered into pieces of kFileCallSize first.
  void GatherOrCode(std::span<const uint8_t> data);
  void CodeGathered();

  EncoderStream encoder_;
  const bool threaded_;
  std::vector<uint8_t> gathered_;
  std::vector<uint8_t> output_;  // coded bytes not yet written to the file
  size_t output_size_ = 0;
  uint64_t position_ = 0;
  bool closed_ = false;
};

}  // namespace norix_python

#endif  // NORIX_PYTHON_FILE_STREAMS_H
