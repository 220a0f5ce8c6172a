// The objects of Compressor.compressobj() and Decompressor.decompressobj():
// one stream coded piece by piece through the library's streaming calls,
// in the shape of bz2's and lzma's incremental objects, on the calling
// thread. Every method is called with the GIL held and releases it while
// it codes; one Python thread at a time may use an object.
#ifndef NORIX_PYTHON_INCREMENTAL_H
#define NORIX_PYTHON_INCREMENTAL_H

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "library_calls.h"

namespace norix_python {

class CompressObject {
 public:
  // `level` and `threads` as for norix.compress.
  CompressObject(int level, int threads);

  // Takes `data` and returns the part of the stream that is ready: nothing
  // until a 16 MiB block is full, then its chunks. ValueError after Flush.
  pybind11::bytes Compress(std::span<const uint8_t> data);
  // Ends the stream and returns the rest of it; the object is done.
  pybind11::bytes Flush();

 private:
  pybind11::bytes Code(std::span<const uint8_t> data, bool end);

  EncoderStream encoder_;
  uint64_t position_ = 0;  // bytes taken
  bool flushed_ = false;
};

class DecompressObject {
 public:
  // `threads` as for norix.decompress.
  explicit DecompressObject(int threads);

  // Takes `data` and returns the restored bytes that are ready, at most
  // `max_length` of them; what does not fit, restored bytes and input, is
  // kept for the next call. Raises NorixError for damage once the bytes
  // restored before it have been returned, and again on every later call;
  // ValueError after Flush.
  pybind11::bytes Decompress(std::span<const uint8_t> data, uint64_t max_length);
  // Says that the input has ended: returns the rest of the restored bytes,
  // raising NorixError for a stream cut inside a chunk. Sets eof.
  pybind11::bytes Flush();
  // Whether the next call needs more input to return anything: no input
  // is kept and no restored byte waits.
  bool needs_input() const { return !eof_ && kept_.empty() && pending_ == 0; }
  bool eof() const { return eof_; }

 private:
  pybind11::bytes Code(std::span<const uint8_t> data, uint64_t max_length, bool end);

  DecoderStream decoder_;
  std::vector<uint8_t> kept_;  // input the decoder has not taken yet
  size_t pending_ = 0;         // restored bytes it holds
  bool eof_ = false;
  std::exception_ptr failure_;  // raised again by every later call
};

}  // namespace norix_python

#endif  // NORIX_PYTHON_INCREMENTAL_H
