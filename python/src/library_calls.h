// Every call of the Python binding into the norix library, and the
// library's failures turned into the binding's own Error. No other file of
// the binding calls the library, so the reusable contexts and the thread
// option reach the package through this file and library_calls.cc alone.
#ifndef NORIX_PYTHON_LIBRARY_CALLS_H
#define NORIX_PYTHON_LIBRARY_CALLS_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "norix_stream.h"

namespace tavik::norix {
class Encoder;
class Decoder;
class StreamEncoder;
class StreamDecoder;
struct StreamInput;
struct StreamOutput;
}  // namespace tavik::norix

namespace norix_python {

// Why norix refused a stream: the library's DecodeErrorCode numbered from 1,
// then the binding's own. norix.ErrorCode carries the same numbers.
enum class ErrorCode {
  kInvalidFlag = 1,       // a chunk flag other than 0 and 1
  kInvalidBlockSize = 2,  // a slot count or payload size past its limit
  kBadLiteralCode = 3,    // bits that match no literal/length code
  kBadBucketCode = 4,     // bits that match no index-bucket code
  kLzDecodeFailed = 5,    // a chunk that does not end at its end position
  kTruncatedStream = 6,   // a stream cut inside a chunk
  kOutputTooLong = 7,     // more data than the caller's max_length
};

// A failure that Python sees as norix.NorixError: the code and its
// message.
class Error : public std::runtime_error {
 public:
  Error(ErrorCode code, const std::string& message)
      : std::runtime_error(message), code(code) {}
  ErrorCode code;
};

// The calls below throw Error for a damaged stream or one that restores to
// more than `max_length` bytes, and std::bad_alloc when memory runs out.
// `level` is 0 to 4 and `threads` 0 to kMaxThreads; the package checks
// both (norix/_arguments.py).

// The most worker threads one call starts.
extern const int kMaxThreads;

// A whole stream between two endpoints: Encode or Decode with a handler
// that reports nothing. Returns 0, or -1 after an endpoint error.
int EncodeStream(tavik::norix::Inputter& inputter,
                 tavik::norix::Outputter& outputter, int level, int threads);
int DecodeStream(tavik::norix::Inputter& inputter,
                 tavik::norix::Outputter& outputter, int threads);

// One-shot compression of `data` into `stream`, which does not fail.
void Compress(std::span<const uint8_t> data, tavik::norix::Outputter& stream,
              int level, int threads);
// One-shot restoration of `stream` into `data`, which fails once a write
// would take it past `max_length` bytes.
void Decompress(std::span<const uint8_t> stream, tavik::norix::Outputter& data,
                uint64_t max_length, int threads);

// The library's own one-shot calls, CompressBytes and DecompressBytes, that
// the benchmark compares the package with.
std::vector<uint8_t> LibraryCompress(std::span<const uint8_t> data, int level);
std::vector<uint8_t> LibraryDecompress(std::span<const uint8_t> stream,
                                       uint64_t max_length);

// The state behind norix.Compressor and norix.Decompressor: the library's
// contexts, whose work areas serve call after call. A context serves one
// call at a time: calls from several threads wait for one another.
class CompressorContext {
 public:
  CompressorContext(int level, int threads);
  ~CompressorContext();
  void Compress(std::span<const uint8_t> data, tavik::norix::Outputter& stream);

  const int level;
  const int threads;

 private:
  std::mutex mutex_;
  std::unique_ptr<tavik::norix::Encoder> encoder_;
};

class DecompressorContext {
 public:
  explicit DecompressorContext(int threads);
  ~DecompressorContext();
  void Decompress(std::span<const uint8_t> stream, tavik::norix::Outputter& data,
                  uint64_t max_length);

  const int threads;

 private:
  std::mutex mutex_;
  std::unique_ptr<tavik::norix::Decoder> decoder_;
};

// One stream coded piece by piece, the library's StreamEncoder or
// StreamDecoder, for norix.open and the incremental objects. Code takes
// what it can of `in`, writes what fits into `out`, advances their
// positions (also when it throws) and returns the bytes it holds for output
// that did not fit; `end` says that no input follows. Decoding throws Error
// for damage, and for a stream cut inside a chunk once `end` says so; both
// throw std::bad_alloc when memory runs out. Neither needs the GIL.
// Compression with `threads` above 1 (or 0) runs on threads of the
// stream's own (StreamEncoder::SetThreads); decompression on the calling
// thread, whatever `threads` says.
class EncoderStream {
 public:
  EncoderStream(int level, int threads);
  ~EncoderStream();
  size_t Code(tavik::norix::StreamOutput& out, tavik::norix::StreamInput& in, bool end);
  // For a forked child, where the threads of a threaded stream do not
  // exist and their locks may be held: lets go of the encoder without
  // stopping or destroying it (it is leaked). Code must not be called again.
  void Abandon();

 private:
  std::unique_ptr<tavik::norix::StreamEncoder> encoder_;
};

class DecoderStream {
 public:
  explicit DecoderStream(int threads);
  ~DecoderStream();
  size_t Code(tavik::norix::StreamOutput& out, tavik::norix::StreamInput& in, bool end);

 private:
  std::unique_ptr<tavik::norix::StreamDecoder> decoder_;
};

}  // namespace norix_python

#endif  // NORIX_PYTHON_LIBRARY_CALLS_H
