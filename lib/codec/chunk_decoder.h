// Huffman decoding of one chunk's payload back into symbol slots.
#ifndef NORIX_CHUNK_DECODER_H
#define NORIX_CHUNK_DECODER_H

#include <cstdint>

namespace tavik::norix {

// Rebuilds both codes from the payload's code-length header (untrusted: any
// nibble values are taken as they are) and decodes `slot_count` slots into
// `symbols`; a match in the last slot gets its index in
// symbols[slot_count]. `payload` must hold kDecoderPayloadCapacity bytes,
// `slot_count` be at most kMaxSlotCount. Throws the bad-code errors when the
// bits match no code.
void ReadChunkSymbols(const uint8_t* payload, int slot_count, uint16_t* symbols);

}  // namespace tavik::norix

#endif  // NORIX_CHUNK_DECODER_H
