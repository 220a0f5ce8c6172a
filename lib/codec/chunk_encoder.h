// Huffman coding of one chunk's symbol slots into its payload.
#ifndef NORIX_CHUNK_ENCODER_H
#define NORIX_CHUNK_ENCODER_H

#include <cstdint>

#include "rolz_encode.h"

namespace tavik::norix {

// Builds both codes from the slots' counts, writes the code-length header
// and the bit stream into `payload` (EncoderPayloadCapacity of the block's
// length, or of slot_count, in bytes) and
// returns the payload size. `slots` and `counts` are as RolzEncode wrote
// them: a match slot is always followed by its index slot.
int WriteChunkPayload(const uint16_t* slots, int slot_count,
                      const SlotCounts& counts, uint8_t* payload);

// The payload size WriteChunkPayload gives for slots with these counts,
// from the code lengths alone, without packing the bits.
int ChunkPayloadSize(const SlotCounts& counts);

}  // namespace tavik::norix

#endif  // NORIX_CHUNK_ENCODER_H
