// Owning holders of the large work areas of Encode and Decode. An Encoder or
// a Decoder keeps its holder from call to call; Encode and Decode make one
// for their call alone.
//
// The areas are sized to what a call needs and grow when a later call, or a
// later chunk, needs more: the encoder's block, payload and slots to the
// longest block that the input can make, the decoder's block and payload to
// what the stream's chunk counts ask for. A failed allocation throws
// std::bad_alloc and leaves every area as it was, still owned by its holder.
//
// The areas of 2 MiB or more are offered to the system for huge pages: the
// ROLZ tables and a large block are read at scattered places, and with
// 4 KiB pages most of those reads would miss the TLB as well as the cache.
// They come from the plain operator new: an over-aligned form made the C
// library's heap grow by a few MiB with every call of a long-running
// process.
#ifndef NORIX_WORK_AREAS_H
#define NORIX_WORK_AREAS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "chunk_code_tables.h"
#include "rolz_decode.h"
#include "rolz_encode.h"
#include "rolz_tables.h"
#include "stream_format.h"

namespace tavik::norix {

// The decoder's block for chunks that end at up to `end_position`: a
// damaged chunk may write kDecodeOvershoot bytes past its end.
constexpr int DecoderBlockCapacity(int end_position) {
  return end_position + kDecodeOvershoot;
}
inline constexpr int kDecoderBlockCapacity = DecoderBlockCapacity(kBlockSize);

// Asks the system to back the whole pages of [data, data + size) with huge
// pages where it offers them; a no-op elsewhere.
void AdviseHugePages(void* data, size_t size);

template <class T>
struct WorkAreaDeleter {
  void operator()(T* area) const { ::operator delete(area); }
};

// An area of `count` objects of a trivial type T, uninitialised.
template <class T>
using WorkArea = std::unique_ptr<T, WorkAreaDeleter<T>>;

template <class T>
WorkArea<T> AllocateWorkArea(size_t count = 1) {
  static_assert(std::is_trivially_default_constructible_v<T>);
  constexpr size_t kHugePage = size_t{2} << 20;
  const size_t size = count * sizeof(T);
  void* area = ::operator new(size);
  if (size >= kHugePage) AdviseHugePages(area, size);
  return WorkArea<T>(static_cast<T*>(area));
}

// An area of a trivial T that grows on demand.
template <class T>
class GrowingArea {
 public:
  T* get() const { return data_.get(); }
  size_t capacity() const { return capacity_; }

  // Makes room for at least `count` elements and keeps the first `keep`
  // (at most the capacity); the others are uninitialised. A failed
  // allocation leaves the area as it was.
  void Reserve(size_t count, size_t keep = 0) {
    if (count <= capacity_) return;
    WorkArea<T> grown = AllocateWorkArea<T>(count);
    if (keep != 0) std::memcpy(grown.get(), data_.get(), keep * sizeof(T));
    data_ = std::move(grown);
    capacity_ = count;
  }

 private:
  WorkArea<T> data_;
  size_t capacity_ = 0;
};

// The areas of Encode. Allocation order: block, payload, symbols, tables,
// counts.
struct EncoderBuffers {
  // Makes the areas hold blocks of up to `block_length` bytes (1 to
  // kBlockSize).
  void Reserve(int block_length) {
    block.Reserve(BlockCapacity(block_length));
    ReserveCoding(block_length);
  }
  // The same but for the block, for blocks that are coded where the
  // caller holds them.
  void ReserveCoding(int block_length) {
    payload.Reserve(EncoderPayloadCapacity(block_length));
    symbols.Reserve(SymbolCapacity(block_length));
    if (!tables) {
      tables = AllocateWorkArea<EncoderTables>();
      tables->moved.contexts.AddAll();  // rankings not yet set
    }
    if (!counts) counts = AllocateWorkArea<SlotCounts>();
  }
  GrowingArea<uint8_t> block;
  GrowingArea<uint8_t> payload;
  GrowingArea<uint16_t> symbols;
  WorkArea<EncoderTables> tables;
  WorkArea<SlotCounts> counts;  // the chunk's, off the stack
};

// The areas of Decode: the same but for the symbol slots, which Decode reads
// straight from the bit stream. All come with the first chunk that needs
// them. The payload reads as all zeros beyond what the call has stored in
// it, so that the bits a damaged chunk reads beyond what arrived are always
// defined and a call never sees an earlier call's bytes.
struct DecoderBuffers {
  // Readies the areas for a new call.
  void StartCall() {
    if (payload_stored != 0) std::memset(payload.get(), 0, payload_stored);
    payload_stored = 0;
  }

  void ReserveTables() {
    if (!tables) {
      tables = AllocateWorkArea<DecoderTables>();
      tables->moved.SetAll();  // rankings not yet set
    }
    if (!codes) codes = AllocateWorkArea<ChunkCodeTables>();
  }

  // Makes the block hold a chunk with these counts, keeping the first
  // `position` bytes, and the payload hold its stored and its read bytes.
  // Both grow at least twofold, so that a stream of ever longer chunks
  // copies each byte a bounded number of times; a chunk that filled its
  // slots is most likely the first of a long block, which gets a whole
  // block at once.
  void Reserve(const ChunkCounts& counts, int position) {
    const size_t block_needed =
        DecoderBlockCapacity(static_cast<int>(counts.end_position));
    if (block_needed > block.capacity()) {
      const size_t grown =
          counts.slot_count >= kSlotLimit
              ? kDecoderBlockCapacity
              : std::min<size_t>(2 * block.capacity(), kDecoderBlockCapacity);
      block.Reserve(std::max(block_needed, grown), static_cast<size_t>(position));
    }
    const size_t payload_needed = DecoderPayloadCapacity(counts);
    if (payload_needed > payload.capacity()) {
      const size_t old = payload.capacity();
      payload.Reserve(std::max(payload_needed,
                               std::min<size_t>(2 * old, kDecoderPayloadCapacity)),
                      payload_stored);
      std::memset(payload.get() + payload_stored, 0, payload.capacity() - payload_stored);
    }
  }

  // Makes every area hold the largest chunk at once, for a call that cannot
  // grow them as it goes: on several threads, the block is written on one
  // while the stream is read ahead on another.
  void ReserveWhole() {
    ReserveTables();
    Reserve({kBlockSize, kMaxSlotCount, kMaxPayloadSize}, 0);
  }

  GrowingArea<uint8_t> block;
  GrowingArea<uint8_t> payload;
  size_t payload_stored = 0;  // bytes the call has read into the payload
  WorkArea<DecoderTables> tables;
  WorkArea<ChunkCodeTables> codes;  // each chunk's, rebuilt from its header
};

}  // namespace tavik::norix

#endif  // NORIX_WORK_AREAS_H
