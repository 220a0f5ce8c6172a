// Owning holders of the large work areas of one Encode or Decode call.
//
// Each holder allocates its four areas in a fixed order when it is created;
// if one allocation fails, the areas already obtained are released before
// std::bad_alloc leaves. All of them are released when the holder goes.
#ifndef NORIX_WORK_AREAS_H
#define NORIX_WORK_AREAS_H

#include <cstdint>
#include <memory>

#include "rolz_tables.h"
#include "stream_format.h"

namespace tavik::norix {

struct EncoderBuffers {
  // Allocation order: block, payload, symbols, tables.
  EncoderBuffers()
      : block(new uint8_t[kBlockCapacity]),
        payload(new uint8_t[kEncoderPayloadCapacity]),
        symbols(new uint16_t[kSymbolCapacity]),
        tables(new EncoderTables) {}

  // Release order: tables, block, payload, symbols.
  ~EncoderBuffers() {
    tables.reset();
    block.reset();
    payload.reset();
  }

  std::unique_ptr<uint8_t[]> block;
  std::unique_ptr<uint8_t[]> payload;
  std::unique_ptr<uint16_t[]> symbols;
  std::unique_ptr<EncoderTables> tables;
};

struct DecoderBuffers {
  // Allocation order: block, payload, symbols, tables. The payload is
  // cleared once, so the bits a damaged chunk reads beyond what arrived are
  // always defined.
  DecoderBuffers()
      : block(new uint8_t[kBlockCapacity]),
        payload(new uint8_t[kDecoderPayloadCapacity]()),
        symbols(new uint16_t[kSymbolCapacity]),
        tables(new DecoderTables) {}

  ~DecoderBuffers() {
    tables.reset();
    block.reset();
    payload.reset();
  }

  std::unique_ptr<uint8_t[]> block;
  std::unique_ptr<uint8_t[]> payload;
  std::unique_ptr<uint16_t[]> symbols;
  std::unique_ptr<DecoderTables> tables;
};

}  // namespace tavik::norix

#endif  // NORIX_WORK_AREAS_H
