// Reading a chunk from the stream: its flag, its counts and its payload,
// each checked as Decode checks them, on one thread or several.
#ifndef NORIX_CHUNK_READER_H
#define NORIX_CHUNK_READER_H

#include <cstdint>

#include "decode_errors.h"
#include "norix_stream.h"
#include "stream_format.h"

namespace tavik::norix {

enum class ChunkStep { kChunk, kBlockEnd, kEndpointError };

// Reads what comes next in a block: a chunk's flag and counts (kChunk, with
// `counts` set and checked), or the block's end, its flag 0 or the end of
// the input (kBlockEnd: the format cannot tell a stream cut between chunks
// from a complete one). kEndpointError when the input fails in the counts.
// Throws for a flag above 1, counts above their limits, or a stream cut in
// the counts.
inline ChunkStep ReadChunkStart(Inputter& in, ChunkCounts& counts) {
  if (in.AtEnd()) return ChunkStep::kBlockEnd;
  uint8_t flag = kBlockEndFlag;
  in.ReadBytes(&flag, 1);
  if (flag > kChunkFlag) FailDecode(kInvalidFlag);
  if (flag == kBlockEndFlag) return ChunkStep::kBlockEnd;

  const bool complete = ReadChunkCounts(in, counts);
  if (in.HasError()) return ChunkStep::kEndpointError;
  if (!complete) FailDecode(kTruncatedStream);
  if (!ChunkCountsFit(counts)) FailDecode(kInvalidBlockSize);
  return ChunkStep::kChunk;
}

// Reads the chunk's `size` payload bytes into `payload`; false when the
// input fails. Throws when the stream ends before all of them arrived: it
// is cut inside the chunk.
inline bool ReadChunkPayload(Inputter& in, uint8_t* payload, uint32_t size) {
  uint64_t got = 0;
  while (!in.AtEnd() && got < size) {
    got += in.ReadBytes(payload + got, size - got);
    if (in.HasError()) return false;
  }
  if (got < size) FailDecode(kTruncatedStream);
  return true;
}

}  // namespace tavik::norix

#endif  // NORIX_CHUNK_READER_H
