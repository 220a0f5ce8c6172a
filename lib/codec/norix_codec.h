// norix compression and decompression of whole streams: Encode and Decode
// over the endpoints of norix_stream.h, one-shot calls over memory, and
// contexts that keep their work areas from call to call.
//
// A compressed stream is a bare sequence of blocks of up to 16 MiB: no magic
// number, no stored length, no checksum. Each block is one or more chunks,
// each with its own two Huffman codes. A stream decodes only from its start.
// A stream cut between two chunks decodes without an error to a prefix of
// the data, so a caller who needs to know that it got everything must keep
// the length, or a checksum, beside the stream.
//
// What a call costs. Compressing n bytes (n up to 16 MiB; larger inputs
// cost what 16 MiB does) takes about 12 MiB of match tables, of which it
// touches a part in proportion to n plus 128 KiB of literal rankings, and
// work areas of about 4n bytes up to n = 256 KiB, 1 MiB above: the bytes
// of a MemoryInputter are coded where they lie. Over any other source,
// whose length Encode cannot know, the work areas are those of a whole
// block with the block itself (17.5 MiB), touched in proportion to the
// input. Decompressing takes 4 MiB of tables, touched in
// the same way plus 64 KiB of rankings, the stream's longest block (a whole
// block once a chunk fills its 262,143 slots, which only blocks of that
// many bytes or more do) and about 4 bytes per symbol slot of its longest
// chunk (at most 1 MiB).
//
// This interface passes std::vector, std::span and exceptions across the
// library's boundary: a program that uses it must be C++20 and built with
// the standard library (and its ABI) that libnorix was built with. The C
// interface of norix.h is the stable boundary, for other compilers and
// languages and for a libnorix that may be replaced on its own.
#ifndef NORIX_CODEC_H
#define NORIX_CODEC_H

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "norix_export.h"
#include "norix_stream.h"

namespace tavik::norix {

// The ways in which Decode finds a stream damaged, one for each message.
enum class DecodeErrorCode {
  kInvalidFlag,        // a chunk flag above 1
  kInvalidBlockSize,   // a chunk count above its limit
  kBadLiteralCode,     // bits that start no literal/length code
  kBadBucketCode,      // bits that start no index-bucket code
  kLzDecodeFailed,     // a chunk that does not restore to its end position
  kTruncatedStream,    // a stream cut inside a chunk
};

// What Decode throws for a damaged stream: a std::runtime_error whose
// message begins "tavik::norix::Decode(): ", one message per code.
class NORIX_API DecodeError : public std::runtime_error {
 public:
  explicit DecodeError(DecodeErrorCode code);
  ~DecodeError() override;
  DecodeErrorCode code() const noexcept { return code_; }

 private:
  DecodeErrorCode code_;
};

// What Encode and Decode throw, before any handler call, when `inputter` is
// a MemoryInputter and `outputter` a BufferOutputter whose memory overlaps
// it: the output would overwrite input not yet read, and there is no
// coding in place. A std::invalid_argument whose message begins
// "tavik::norix::Encode(): " or "tavik::norix::Decode(): ". The C calls
// report it as NORIX_ERROR_OVERLAP.
class NORIX_API OverlapError : public std::invalid_argument {
 public:
  explicit OverlapError(const char* call);
  ~OverlapError() override;
};

// Compresses everything `inputter` delivers into `outputter` at `level`
// (0 to 4; any other value codes as level 0). Sets the handler's members and
// calls OnStart, OnBlock after each block and OnFinish at the end.
// Returns 0, or -1 when an endpoint reported an error (OnFinish still runs).
// Throws std::bad_alloc when a work area cannot be obtained (OnFinish is not
// called then, and nothing has been read or written unless the source
// delivered more than a MemoryInputter said it held), and OverlapError for
// memory endpoints that overlap. Each call has work areas of its own, so
// separate threads may call it at once.
NORIX_API int Encode(Inputter& inputter, Outputter& outputter,
                     ActionHandler& handler, int level);

// How to compress. Every thread count writes the same stream, byte for byte.
struct EncodeOptions {
  // 0 to 4; any other value codes as level 0.
  int level = 0;
  // 1 (or less): everything on the calling thread, as Encode(..., level)
  // does. 0: one worker thread per processor this process may run on (its
  // affinity mask, so that taskset and cpusets count, and its control
  // group's CPU quota). N > 1: up to N workers, at most kMaxEncodeThreads,
  // and never more than the input has blocks. The calls over memory
  // (CompressBytes, Encoder::Compress and the C calls) code 16 MiB or less
  // on the calling thread.
  //
  // The workers code the 16 MiB blocks side by side while the calling
  // thread reads ahead, writes the blocks in order and makes every handler
  // call, so an input of B blocks gains at most B-fold. The input is read at
  // most 2N blocks ahead of the output, so that the workers go on with
  // later blocks while a slow one holds the output. Each worker takes its
  // match tables (those of the single-threaded form) and each block in
  // flight its 16 MiB of bytes, room for its symbol slots (2 bytes per
  // byte, touched only as far as the parse fills them) and its chunks'
  // counts, whatever the input size. Workers and blocks stay within a
  // budget of the smaller of 1 GiB and half the physical memory: when 2N
  // blocks do not fit, fewer are read ahead, down to one per worker, and
  // then fewer workers start. doc/threads.md gives the sizes. When the
  // memory or a thread cannot be had, the call goes on with fewer workers,
  // down to the single-threaded form: the same stream, no error.
  //
  // Results, errors and handler calls are those of the single-threaded form:
  // the outputter gets the same bytes through the same WriteBytes calls,
  // whatever error stops the call; OnStart, OnBlock and OnFinish come from
  // the calling thread in the same order; exceptions from the endpoints or
  // the handler leave after the blocks before them are written, as on one
  // thread; and no thread outlives the call.
  int threads = 1;
};

// The most worker threads one call starts.
inline constexpr int kMaxEncodeThreads = 256;

// Encode with options; with threads 1, exactly the call above.
NORIX_API int Encode(Inputter& inputter, Outputter& outputter,
                     ActionHandler& handler, const EncodeOptions& options);

// Restores a stream written by Encode. Returns 0, or -1 when an endpoint
// reported an error. Throws DecodeError when the stream is damaged or cut
// inside a chunk, and std::bad_alloc when a work area cannot be obtained
// (they grow with the chunks' counts, so this may happen after blocks have
// been written), and OverlapError as Encode does; OnFinish is not called
// when an exception leaves. Blocks
// completed before the damage have been written and reported. Each call has
// work areas of its own, so separate threads may call it at once.
NORIX_API int Decode(Inputter& inputter, Outputter& outputter,
                     ActionHandler& handler);

// How to decompress. Every thread count restores the same bytes and ends
// the same way, damaged and cut streams included: the same bytes written,
// the same result or exception, OnBlock for the same blocks.
struct DecodeOptions {
  // 1 (or less): everything on the calling thread, as Decode above.
  // 0: the processors this process may run on (its affinity mask, so
  // taskset and cpusets count, and its control group's CPU quota) decide. N > 1: up to N. The decoder uses at
  // most two threads; more gain nothing.
  //
  // A stream's blocks depend on one another, and so do a block's symbols,
  // so nothing is decoded side by side. Instead, with two threads, the
  // calling thread reads the stream, decodes its Huffman codes and writes
  // the finished blocks, while a second thread turns the symbols into
  // bytes: it starts on a chunk with the chunk's first slots, and decodes
  // the next block while one is written. What that gains depends on the
  // machine and the input (doc/performance.md gives figures): one thread already
  // overlaps much of the Huffman work with the rest.
  //
  // Memory: the whole areas of a long block from the start (16 MiB of
  // block, 1 MiB of payload, 4 MiB of tables), 1 MiB of slot pieces, and
  // 16 MiB more for a second block buffer once the stream has a second
  // block; the pieces and the second block are released when the call
  // returns, the rest as for one thread (a Decoder keeps them). When the
  // areas, the pieces or the thread cannot be had, the call runs on one
  // thread; without the second block buffer, each block waits for the one
  // before it to be written.
  //
  // The calls over memory (DecompressBytes, Decoder::Decompress and the C
  // calls) decode a stream that restores to one block or less on the
  // calling thread whatever this says, as the second thread would only cost
  // its start and areas there.
  //
  // Every endpoint and handler call is made on the calling thread. The
  // input is read ahead of the output: when OnBlock runs, the inputter may
  // have delivered more than the blocks reported so far, and a call that
  // ends in an error may have read further than one thread would.
  int threads = 1;
};

// Decode with options; with threads 1, exactly the call above.
NORIX_API int Decode(Inputter& inputter, Outputter& outputter,
                     ActionHandler& handler, const DecodeOptions& options);

// One-shot calls. Each is one Encode or Decode call over memory endpoints,
// with work areas of its own, sized to its input.

// Compresses `data` at `level` (0 to 4; any other value codes as level 0)
// and returns the stream, which is never longer than
// CompressBound(data.size()). Empty data gives an empty stream. Throws
// std::bad_alloc when memory runs out.
NORIX_API std::vector<uint8_t> CompressBytes(std::span<const uint8_t> data,
                                             int level = 0);

// The same with options (see EncodeOptions): the same stream for every
// thread count, with the memory that the thread count takes.
NORIX_API std::vector<uint8_t> CompressBytes(std::span<const uint8_t> data,
                                             const EncodeOptions& options);

// Restores `stream` and returns its bytes. A stream does not say how long
// its data is, and a short one can restore to a thousand times its size, so
// the caller names the most it accepts: a stream that restores to more than
// `limit` bytes throws std::length_error (message beginning
// "tavik::norix::DecompressBytes(): "), and no more than `limit` bytes are
// ever held. A damaged stream throws DecodeError; memory exhaustion throws
// std::bad_alloc.
NORIX_API std::vector<uint8_t> DecompressBytes(std::span<const uint8_t> stream,
                                               uint64_t limit);

// The same with options (see DecodeOptions): the same bytes or exception
// for every thread count, with the memory that the thread count takes.
NORIX_API std::vector<uint8_t> DecompressBytes(std::span<const uint8_t> stream,
                                               uint64_t limit,
                                               const DecodeOptions& options);

struct EncoderBuffers;
struct DecoderBuffers;

// A compression context: Encode's work areas, kept from one call to the
// next so that a caller with many inputs pays for obtaining them once. They
// are obtained by the first call that needs them and grow with the inputs.
// Every call writes the stream that Encode writes for its input and level,
// whatever the context coded before, a failed call included. One thread at
// a time may use a context; separate contexts are independent.
class NORIX_API Encoder {
 public:
  Encoder() noexcept;
  ~Encoder();
  // A moved-from context holds no work areas and may be used again.
  Encoder(Encoder&& other) noexcept;
  Encoder& operator=(Encoder&& other) noexcept;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // CompressBytes and Encode over this context's work areas. With more than
  // one thread (see EncodeOptions) the workers' areas are obtained for the
  // call and released when it ends; a call that cannot start them runs on
  // the context's own areas.
  std::vector<uint8_t> Compress(std::span<const uint8_t> data, int level = 0);
  std::vector<uint8_t> Compress(std::span<const uint8_t> data,
                                const EncodeOptions& options);
  // The same into a sink of the caller's: returns 0, or -1 when `outputter`
  // reported an error.
  int Compress(std::span<const uint8_t> data, Outputter& outputter,
               const EncodeOptions& options);
  int Encode(Inputter& inputter, Outputter& outputter, ActionHandler& handler,
             int level);
  int Encode(Inputter& inputter, Outputter& outputter, ActionHandler& handler,
             const EncodeOptions& options);

 private:
  std::unique_ptr<EncoderBuffers> buffers_;
};

// A decompression context, as Encoder is for compression: every call
// restores what Decode restores from its stream, or fails as Decode fails,
// whatever the context decoded before.
class NORIX_API Decoder {
 public:
  Decoder() noexcept;
  ~Decoder();
  Decoder(Decoder&& other) noexcept;
  Decoder& operator=(Decoder&& other) noexcept;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // DecompressBytes and Decode over this context's work areas. With more
  // than one thread (see DecodeOptions) the slot pieces and a second block
  // are obtained for the call and released when it ends.
  std::vector<uint8_t> Decompress(std::span<const uint8_t> stream,
                                  uint64_t limit);
  std::vector<uint8_t> Decompress(std::span<const uint8_t> stream,
                                  uint64_t limit, const DecodeOptions& options);
  // The same into a sink of the caller's, which sets its own limit: returns
  // 0, or -1 when `outputter` reported an error.
  int Decompress(std::span<const uint8_t> stream, Outputter& outputter,
                 const DecodeOptions& options);
  int Decode(Inputter& inputter, Outputter& outputter, ActionHandler& handler);
  int Decode(Inputter& inputter, Outputter& outputter, ActionHandler& handler,
             const DecodeOptions& options);

 private:
  std::unique_ptr<DecoderBuffers> buffers_;
};

// A caller's buffer and how far the streaming calls below have got in it:
// they take input from bytes[pos] on, write output from bytes[pos] on, and
// advance pos past what they took or wrote, also when they throw. pos must
// be at most bytes.size().
struct StreamInput {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
};
struct StreamOutput {
  std::span<uint8_t> bytes;
  size_t pos = 0;
};

class EncodeHandoff;

// Streaming compression, the caller pushing input and pulling output in
// pieces of any size: every split of the input and every output size
// (down to one byte, or none) give the stream that Encode writes for all
// the input at the stream's level, byte for byte.
//
// Blocks are coded when they are full (16 MiB) or the input has ended, so
// output starts once a block has gathered; each chunk (about 256 Ki
// symbols) is handed out as soon as it is coded. The object holds the
// areas that Encode has over a source of unknown length (see "What a call
// costs" above): those of a whole block, touched only as far as the input
// goes. Nothing grows with the stream.
//
// One thread at a time may use an object. A moved-from object starts a new
// stream at level 0.
class NORIX_API StreamEncoder {
 public:
  // `level` 0 to 4; any other value codes as level 0.
  explicit StreamEncoder(int level = 0) noexcept;
  ~StreamEncoder();
  StreamEncoder(StreamEncoder&& other) noexcept;
  StreamEncoder& operator=(StreamEncoder&& other) noexcept;
  StreamEncoder(const StreamEncoder&) = delete;
  StreamEncoder& operator=(const StreamEncoder&) = delete;

  // Starts a new stream at `level`, keeping the work areas; also after an
  // error.
  void Reset(int level) noexcept;

  // The threads of the streams that start after it (the first, if no
  // call was made yet, or the one Reset starts), as EncodeOptions::threads;
  // the stream is the same for every count. With more than one, the
  // threaded Encode codes the stream on threads of the stream's own, in
  // the memory its thread count takes, and its output comes a whole block
  // at a time; each call waits while they take its input or fill its
  // output. They end with the stream, with Reset, with the object, and on
  // any error.
  void SetThreads(int threads) noexcept;

  // Takes what it can of `input`, codes what is ready, writes what fits of
  // it to `output` and returns the coded bytes it holds that did not fit.
  // `end` says that no input follows `input`: the stream is complete once a
  // call with `end` returns 0. Throws std::bad_alloc when memory runs out,
  // and std::logic_error for input that comes after a call with `end` took
  // its last byte; after these every call throws the same again until
  // Reset. Throws OverlapError, and changes nothing, when the input still
  // to be taken and the room for output share a byte.
  size_t Compress(StreamOutput& output, StreamInput& input, bool end);

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::unique_ptr<EncodeHandoff> threaded_;
  int level_;
  int threads_ = 1;
  bool started_ = false;  // the stream's threads are settled
  std::exception_ptr failure_;
};

// Streaming decompression, the caller pushing the stream and pulling the
// restored bytes in pieces of any size: every split and every output size
// restore the bytes that Decode restores, and fail where it fails, with
// the same DecodeError code.
//
// The restored bytes of each chunk are handed out as soon as the chunk is
// decoded, so the bytes handed out before an error are those that Decode
// writes, followed by the chunks of the damaged block before the damage
// (Decode writes no part of that block). A call takes no input while
// restored bytes wait for room in the output: output that does not fit
// stays pending until a later call. The object holds the block being
// restored (up to 16 MiB, as long as the stream's longest block), one
// chunk's payload (up to 1 MiB) and 4 MiB of tables. Nothing grows with
// the stream.
//
// One thread at a time may use an object.
class NORIX_API StreamDecoder {
 public:
  StreamDecoder() noexcept;
  ~StreamDecoder();
  StreamDecoder(StreamDecoder&& other) noexcept;
  StreamDecoder& operator=(StreamDecoder&& other) noexcept;
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // Starts a new stream, keeping the work areas; also after an error.
  void Reset() noexcept;

  // Accepted as DecodeOptions::threads; the streams are decoded on the
  // calling thread whatever the count.
  void SetThreads(int threads) noexcept;

  // Takes what it can of `input`, writes what fits of the restored bytes
  // to `output` and returns the restored bytes it holds that did not fit.
  // `end` says that no input follows `input`: a stream that then stops
  // inside a chunk throws DecodeError (kTruncatedStream), as Decode does,
  // and one that stops between chunks is complete once a call with `end`
  // returns 0. Throws DecodeError for a damaged stream, std::bad_alloc when
  // memory runs out, and std::logic_error for input that comes after a
  // call with `end` took its last byte; after these every call throws the
  // same again until Reset. Throws OverlapError, and changes nothing, as
  // StreamEncoder does.
  size_t Decompress(StreamOutput& output, StreamInput& input, bool end);

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::exception_ptr failure_;
};

// The most bytes that Encode or CompressBytes can write for `size` input
// bytes, at any level and for any content: 0 for 0, 289 for 1, about
// 1.5 * size for large inputs. It follows from the format's limits alone;
// real streams of incompressible data are about 1.0015 * size. UINT64_MAX
// when the bound does not fit, for sizes above about 1.2 * 10^19.
NORIX_API uint64_t CompressBound(uint64_t size);

}  // namespace tavik::norix

#endif  // NORIX_CODEC_H
