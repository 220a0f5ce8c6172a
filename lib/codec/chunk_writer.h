// A parsed chunk onto the stream: its payload, its counts, and the working
// level its payload sets for the chunk after it. Both drivers, the
// single-threaded and the threaded one, write through these, so they make
// the same calls with the same bytes.
#ifndef NORIX_CHUNK_WRITER_H
#define NORIX_CHUNK_WRITER_H

#include <cstdint>

#include "norix_stream.h"
#include "rolz_encode.h"

namespace tavik::norix {

// Writes a chunk flag or a block's closing flag (one WriteBytes of one
// byte); false when the outputter has failed.
bool WriteFlag(Outputter& out, uint8_t flag);

// The working level of the chunk after one that covered `covered` bytes
// with `payload_size` payload bytes: 0 when the payload is more than 0.95
// times covered + 1 (the chunk barely compressed, and level 0 does about as
// well on such data, faster), `requested_level` otherwise.
int NextWorkingLevel(int payload_size, int covered, int requested_level);

// One parsed chunk whose literal slots hold their final ranks.
struct ChunkSlots {
  int start;  // block position of its first byte
  int end;    // block position after its last byte (its end_position)
  const uint16_t* slots;
  int slot_count;
  const SlotCounts* counts;
};

// Throws std::runtime_error for a payload above kMaxPayloadSize, which
// Decode would reject.
void CheckPayloadSize(int payload_size);

// Writes a chunk's three counts and its payload (its flag went out
// before); false as soon as the outputter fails.
bool WriteChunkBody(Outputter& out, int end_position, int slot_count,
                    const uint8_t* payload, int payload_size);

// Huffman-codes `chunk` into `payload` (kEncoderPayloadCapacity bytes),
// checks its size, sets `working_level` for the next chunk and returns the
// payload size.
int CodeChunk(const ChunkSlots& chunk, uint8_t* payload, int requested_level,
              int& working_level);

// CodeChunk, then writes the chunk's counts and payload; false as soon as
// the outputter fails.
bool WriteChunk(Outputter& out, const ChunkSlots& chunk, uint8_t* payload,
                int requested_level, int& working_level);

}  // namespace tavik::norix

#endif  // NORIX_CHUNK_WRITER_H
