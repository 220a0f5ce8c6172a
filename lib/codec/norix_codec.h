// norix compression and decompression of whole streams: Encode and Decode
// over the endpoints of norix_stream.h, and one-shot calls over memory.
//
// A compressed stream is a bare sequence of blocks of up to 16 MiB: no magic
// number, no stored length, no checksum. Each block is one or more chunks,
// each with its own two Huffman codes. A stream decodes only from its start.
// A stream cut between two chunks decodes without an error to a prefix of
// the data, so a caller who needs to know that it got everything must keep
// the length, or a checksum, beside the stream.
#ifndef NORIX_CODEC_H
#define NORIX_CODEC_H

#include <cstdint>
#include <span>
#include <vector>

#include "norix_export.h"
#include "norix_stream.h"

namespace tavik::norix {

// Compresses everything `inputter` delivers into `outputter` at `level`
// (0 to 4; any other value codes as level 0). Sets the handler's members and
// calls OnStart, OnBlock after each block and OnFinish at the end.
// Returns 0, or -1 when an endpoint reported an error (OnFinish still runs).
// Throws std::bad_alloc when a work area cannot be obtained (nothing is
// written then and OnFinish is not called).
NORIX_API int Encode(Inputter& inputter, Outputter& outputter,
                     ActionHandler& handler, int level);

// How to compress. Every thread count writes the same stream, byte for byte.
struct EncodeOptions {
  // 0 to 4; any other value codes as level 0.
  int level = 0;
  // 1 (or less): everything on the calling thread, as Encode(..., level)
  // does. 0: one worker thread per processor this process may run on (its
  // affinity mask, so that taskset and cpusets count). N > 1: up to N
  // workers, at most kMaxEncodeThreads, and never more than the input has
  // blocks.
  //
  // The workers code the 16 MiB blocks side by side while the calling
  // thread reads ahead, writes the blocks in order and makes every handler
  // call, so an input of B blocks gains at most B-fold. The input is read at
  // most N + 1 blocks ahead of the output. Memory with N workers stays
  // within
  //     N * 10.2 MiB (each worker's match tables)
  //   + (N + 1) * 49.3 MiB (each block in flight: its 16 MiB of bytes, its
  //     symbol slots, at most one of 2 bytes per byte, its chunks' counts)
  //   + 0.8 MiB,
  // about 170 MiB for 2 workers, 290 MiB for 4 and 525 MiB for 8, whatever
  // the input size. When the memory or a thread cannot be had, the call
  // goes on with fewer workers, down to the single-threaded form: the same
  // stream, no error.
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
// reported an error. Throws std::runtime_error with a message beginning
// "tavik::norix::Decode(): " when the stream is damaged or cut inside a
// chunk, and std::bad_alloc when a work area cannot be obtained; OnFinish is
// not called when an exception leaves. Blocks completed before the damage
// have been written and reported.
NORIX_API int Decode(Inputter& inputter, Outputter& outputter,
                     ActionHandler& handler);

// One-shot calls. Each is one Encode or Decode call over memory endpoints,
// with its own work areas (about 27 MiB to compress, 21 MiB to decompress,
// whatever the input size), so separate threads may call them at once.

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
// ever held. A damaged stream throws std::runtime_error with Decode's
// message; memory exhaustion throws std::bad_alloc.
NORIX_API std::vector<uint8_t> DecompressBytes(std::span<const uint8_t> stream,
                                               uint64_t limit);

// The most bytes that Encode or CompressBytes can write for `size` input
// bytes, at any level and for any content: 0 for 0, 289 for 1, about
// 1.5 * size for large inputs. It follows from the format's limits alone;
// real streams of incompressible data are about 1.0015 * size. UINT64_MAX
// when the bound does not fit, for sizes above about 1.2 * 10^19.
NORIX_API uint64_t CompressBound(uint64_t size);

}  // namespace tavik::norix

#endif  // NORIX_CODEC_H
