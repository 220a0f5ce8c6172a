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

// Restores a stream written by Encode. Returns 0, or -1 when an endpoint
// reported an error. Throws std::runtime_error with a message beginning
// "tavik::norix::Decode(): " when the stream is damaged or cut inside a
// chunk, and std::bad_alloc when a work area cannot be obtained; OnFinish is
// not called when an exception leaves. Blocks completed before the damage
// have been written and reported.
NORIX_API int Decode(Inputter& inputter, Outputter& outputter,
                     ActionHandler& handler);

// How to decompress. Every thread count restores the same bytes and ends
// the same way, damaged and cut streams included: the same bytes written,
// the same result or exception, OnBlock for the same blocks.
struct DecodeOptions {
  // 1 (or less): everything on the calling thread, as Decode above.
  // 0: the processors this process may run on (its affinity mask, so
  // taskset and cpusets count) decide. N > 1: up to N. The decoder uses at
  // most two threads; more gain nothing.
  //
  // A stream's blocks depend on one another, and so do a block's symbols,
  // so nothing is decoded side by side. Instead, with two threads, the
  // calling thread reads the stream, decodes its Huffman codes and writes
  // the finished blocks, while a second thread turns the symbols into
  // bytes: it starts on a chunk with the chunk's first slots, and decodes
  // the next block while one is written. What that gains depends on the
  // machine and the input (README.md gives figures): one thread already
  // overlaps much of the Huffman work with the rest.
  //
  // Memory: 1 MiB of slot pieces on top of one thread's 21 MiB, and 16 MiB
  // more for a second block buffer once the stream has a second block, all
  // released when the call returns. When the pieces or the thread cannot be
  // had, the call runs on one thread; without the second block buffer, each
  // block waits for the one before it to be written.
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
// with its own work areas (about 27 MiB to compress, 21 MiB to decompress,
// whatever the input size), so separate threads may call them at once.

// Compresses `data` at `level` (0 to 4; any other value codes as level 0)
// and returns the stream, which is never longer than
// CompressBound(data.size()). Empty data gives an empty stream. Throws
// std::bad_alloc when memory runs out.
NORIX_API std::vector<uint8_t> CompressBytes(std::span<const uint8_t> data,
                                             int level = 0);

// Restores `stream` and returns its bytes. A stream does not say how long
// its data is, and a short one can restore to a thousand times its size, so
// the caller names the most it accepts: a stream that restores to more than
// `limit` bytes throws std::length_error (message beginning
// "tavik::norix::DecompressBytes(): "), and no more than `limit` bytes are
// ever held. A damaged stream throws std::runtime_error with Decode's
// message; memory exhaustion throws std::bad_alloc.
NORIX_API std::vector<uint8_t> DecompressBytes(std::span<const uint8_t> stream,
                                               uint64_t limit);

// The same with options (see DecodeOptions): the same bytes or exception
// for every thread count, with the memory that the thread count takes.
NORIX_API std::vector<uint8_t> DecompressBytes(std::span<const uint8_t> stream,
                                               uint64_t limit,
                                               const DecodeOptions& options);

// The most bytes that Encode or CompressBytes can write for `size` input
// bytes, at any level and for any content: 0 for 0, 289 for 1, about
// 1.5 * size for large inputs. It follows from the format's limits alone;
// real streams of incompressible data are about 1.0015 * size. UINT64_MAX
// when the bound does not fit, for sizes above about 1.2 * 10^19.
NORIX_API uint64_t CompressBound(uint64_t size);

}  // namespace tavik::norix

#endif  // NORIX_CODEC_H
