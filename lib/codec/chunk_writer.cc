// The chunk writer and the working-level rule shared by both drivers.
#include "chunk_writer.h"

#include <stdexcept>
#include <string>

#include "chunk_encoder.h"
#include "stream_format.h"
#include "write_all.h"

namespace tavik::norix {
namespace {

// Payload bytes per covered byte (plus one) above which the next chunk
// falls back to level 0.
constexpr double kFallbackRatio = 0.95;

bool WriteCount(Outputter& out, uint32_t value) {
  WriteUint32(out, value);
  return !out.HasError();
}

}  // namespace

bool WriteFlag(Outputter& out, uint8_t flag) {
  out.WriteBytes(&flag, 1);
  return !out.HasError();
}

int NextWorkingLevel(int payload_size, int covered, int requested_level) {
  const double ratio = static_cast<double>(payload_size) / (covered + 1);
  return ratio > kFallbackRatio ? 0 : requested_level;
}

void CheckPayloadSize(int payload_size) {
  // In practice the codes keep a chunk's average far below the 12 bits per
  // slot it would take to pass the limit (random data takes about 8), but
  // no bound proves it, and failing beats writing a stream that Decode
  // rejects.
  if (payload_size > kMaxPayloadSize) {
    throw std::runtime_error("tavik::norix::Encode(): chunk payload above " +
                             std::to_string(kMaxPayloadSize) + " bytes.");
  }
}

bool WriteChunkBody(Outputter& out, int end_position, int slot_count,
                    const uint8_t* payload, int payload_size) {
  return WriteCount(out, static_cast<uint32_t>(end_position)) &&
         WriteCount(out, static_cast<uint32_t>(slot_count)) &&
         WriteCount(out, static_cast<uint32_t>(payload_size)) &&
         WriteAll(out, payload, static_cast<uint64_t>(payload_size));
}

int CodeChunk(const ChunkSlots& chunk, uint8_t* payload, int requested_level,
              int& working_level) {
  const int payload_size =
      WriteChunkPayload(chunk.slots, chunk.slot_count, *chunk.counts, payload);
  CheckPayloadSize(payload_size);
  working_level =
      NextWorkingLevel(payload_size, chunk.end - chunk.start, requested_level);
  return payload_size;
}

bool WriteChunk(Outputter& out, const ChunkSlots& chunk, uint8_t* payload,
                int requested_level, int& working_level) {
  const int payload_size =
      CodeChunk(chunk, payload, requested_level, working_level);
  return WriteChunkBody(out, chunk.end, chunk.slot_count, payload,
                        payload_size);
}

}  // namespace tavik::norix
