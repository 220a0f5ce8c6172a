// Decoding of one chunk: its payload's bit stream, through the ROLZ stage,
// back into block bytes.
#ifndef NORIX_CHUNK_DECODER_H
#define NORIX_CHUNK_DECODER_H

#include <cstdint>

#include "rolz_tables.h"

namespace tavik::norix {

// Rebuilds both codes from the payload's code-length header (untrusted: any
// nibble values are taken as they are), decodes the bit stream's
// `slot_count` slots and restores their bytes into `block` at `position`,
// advancing it. Returns false when the ROLZ stage fails or ends anywhere
// but at `end_position`. Throws the bad-code errors when the bits match no
// code, wherever in the chunk that happens. `payload` must hold
// DecoderPayloadCapacity of the chunk's counts, `block`
// DecoderBlockCapacity(end_position) bytes; `slot_count` must be at most
// kMaxSlotCount, `end_position` at most kBlockSize.
//
// The two stages run in one pass, symbol by symbol: the bit decoding does
// not depend on the bytes, so it proceeds while the ROLZ stage waits for its
// ring and block reads.
bool DecodeChunk(DecoderTables& tables, const uint8_t* payload, int slot_count,
                 uint8_t* block, int& position, int end_position);

}  // namespace tavik::norix

#endif  // NORIX_CHUNK_DECODER_H
