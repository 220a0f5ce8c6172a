// Decoding of one chunk: its payload's bit stream, through the ROLZ stage,
// back into block bytes.
#ifndef NORIX_CHUNK_DECODER_H
#define NORIX_CHUNK_DECODER_H

#include <cstdint>
#include <exception>

#include "chunk_code_tables.h"
#include "rolz_tables.h"

namespace tavik::norix {

// Rebuilds both codes from the payload's code-length header (untrusted: any
// nibble values are taken as they are), decodes the bit stream's
// `slot_count` slots and restores their bytes into `block` at `position`,
// advancing it, with `codes` for the codes' tables. Returns false when the ROLZ stage fails or ends anywhere
// but at `end_position`. Throws the bad-code errors when the bits match no
// code, wherever in the chunk that happens. `payload` must hold
// DecoderPayloadCapacity of the chunk's counts, `block`
// DecoderBlockCapacity(end_position) bytes; `slot_count` must be at most
// kMaxSlotCount, `end_position` at most kBlockSize.
//
// The two stages run in one pass, symbol by symbol: the bit decoding does
// not depend on the bytes, so it proceeds while the ROLZ stage waits for its
// ring and block reads.
bool DecodeChunk(DecoderTables& tables, ChunkCodeTables& codes,
                 const uint8_t* payload, int slot_count, uint8_t* block,
                 int& position, int end_position);

// Slots per piece of the Huffman stage on its own (DecodeChunkSlots).
inline constexpr int kSlotPieceSize = 8192;

// Where DecodeChunkSlots puts a chunk's slots, one piece after another.
class SlotPieces {
 public:
  // Room for the next piece: kSlotPieceSize + 1 slots.
  virtual uint16_t* BeginPiece() = 0;
  // The piece holds the chunk's next `count` slots. The last piece of a
  // chunk (`last`) also holds the slot after the chunk's last one at
  // [count]: a last match's index, or else the code that follows in the bit
  // stream, which only a damaged chunk's ROLZ stage reads (see
  // DecodeChunkSlots). When decoding that code failed, `past_end_error`
  // holds the error and [count] is undefined.
  virtual void EndPiece(int count, bool last, std::exception_ptr past_end_error) = 0;

 protected:
  ~SlotPieces() = default;
};

// The Huffman stage of DecodeChunk on its own: rebuilds both codes from
// the payload's header and hands the bit stream's slots to `pieces`, in
// pieces of kSlotPieceSize (the last may be shorter, empty for a chunk of
// no slots), so that a ROLZ stage on another thread can start on a piece
// while the next is decoded. A piece may end between a match and its index.
// Throws the bad-code errors where DecodeChunk would find them among the
// `slot_count` slots. Same requirements as DecodeChunk.
//
// Read in order, the pieces' slots and the one past the end are what
// DecodeChunk's ROLZ stage reads. That stage may read the slot past the
// end even where the last slot is no match: a match symbol taken as a raw
// byte at a block's start leaves its index to be read as a symbol, and
// from there symbols and indexes swap roles.
void DecodeChunkSlots(ChunkCodeTables& codes, const uint8_t* payload,
                      int slot_count, SlotPieces& pieces);

}  // namespace tavik::norix

#endif  // NORIX_CHUNK_DECODER_H
