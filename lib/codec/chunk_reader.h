// Reading a chunk from the stream: its flag, its counts and its payload,
// each checked as Decode checks them, on one thread or several.
#ifndef NORIX_CHUNK_READER_H
#define NORIX_CHUNK_READER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "decode_errors.h"
#include "norix_stream.h"
#include "stream_format.h"
#include "work_areas.h"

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
  if (flag > kChunkFlag) FailDecode(DecodeErrorCode::kInvalidFlag);
  if (flag == kBlockEndFlag) return ChunkStep::kBlockEnd;

  const bool complete = ReadChunkCounts(in, counts);
  if (in.HasError()) return ChunkStep::kEndpointError;
  if (!complete) FailDecode(DecodeErrorCode::kTruncatedStream);
  if (!ChunkCountsFit(counts)) FailDecode(DecodeErrorCode::kInvalidBlockSize);
  return ChunkStep::kChunk;
}

// Reads the chunk's `size` payload bytes into the buffers' payload, which
// must hold them, and counts them as stored; false when the input fails.
// Throws when the stream ends before all of them arrived: it is cut inside
// the chunk.
inline bool ReadChunkPayload(Inputter& in, DecoderBuffers& buffers, uint32_t size) {
  uint8_t* payload = buffers.payload.get();
  uint64_t got = 0;
  bool failed = false;
  while (!in.AtEnd() && got < size && !failed) {
    got += in.ReadBytes(payload + got, size - got);
    failed = in.HasError();
  }
  buffers.payload_stored = std::max(buffers.payload_stored, static_cast<size_t>(got));
  if (failed) return false;
  if (got < size) FailDecode(DecodeErrorCode::kTruncatedStream);
  return true;
}

}  // namespace tavik::norix

#endif  // NORIX_CHUNK_READER_H
