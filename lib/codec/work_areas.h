// Owning holders of the large work areas of one Encode or Decode call.
//
// Each holder allocates its areas in a fixed order when it is created;
// if one allocation fails, the areas already obtained are released before
// std::bad_alloc leaves. All of them are released when the holder goes.
//
// The areas are offered to the system for huge pages: the ROLZ tables and
// the block are read at scattered places, and with 4 KiB pages most of those
// reads would miss the TLB as well as the cache. They come from the plain
// operator new: an over-aligned form made the C library's heap grow by a
// few MiB with every call of a long-running process.
#ifndef NORIX_WORK_AREAS_H
#define NORIX_WORK_AREAS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "rolz_tables.h"
#include "stream_format.h"

namespace tavik::norix {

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
  const size_t size = count * sizeof(T);
  void* area = ::operator new(size);
  AdviseHugePages(area, size);
  return WorkArea<T>(static_cast<T*>(area));
}

// The areas of one Encode call. Allocation order: block, payload, symbols,
// tables; release order: tables, block, payload, symbols.
struct EncoderBuffers {
  EncoderBuffers()
      : block(AllocateWorkArea<uint8_t>(kBlockCapacity)),
        payload(AllocateWorkArea<uint8_t>(kEncoderPayloadCapacity)),
        symbols(AllocateWorkArea<uint16_t>(kSymbolCapacity)),
        tables(AllocateWorkArea<EncoderTables>()) {}
  ~EncoderBuffers() {
    tables.reset();
    block.reset();
    payload.reset();
  }

  WorkArea<uint8_t> block;
  WorkArea<uint8_t> payload;
  WorkArea<uint16_t> symbols;
  WorkArea<EncoderTables> tables;
};

// The areas of one Decode call: the same but for the symbol slots, which
// Decode reads straight from the bit stream. Allocation order: block,
// payload, tables; release order: tables, block, payload. The payload is
// cleared once, so the bits a damaged chunk reads beyond what arrived are
// always defined.
struct DecoderBuffers {
  DecoderBuffers()
      : block(AllocateWorkArea<uint8_t>(kBlockCapacity)),
        payload(AllocateWorkArea<uint8_t>(kDecoderPayloadCapacity)),
        tables(AllocateWorkArea<DecoderTables>()) {
    std::memset(payload.get(), 0, kDecoderPayloadCapacity);
  }
  ~DecoderBuffers() {
    tables.reset();
    block.reset();
  }

  WorkArea<uint8_t> block;
  WorkArea<uint8_t> payload;
  WorkArea<DecoderTables> tables;
};

}  // namespace tavik::norix

#endif  // NORIX_WORK_AREAS_H
