// Reading one block of the source, for the threaded encoder: the
// single-threaded loop grows its block as it reads (encode.cc).
#ifndef NORIX_FILL_BLOCK_H
#define NORIX_FILL_BLOCK_H

#include <cstdint>

#include "norix_stream.h"
#include "stream_format.h"

namespace tavik::norix {

// Reads into `block` until it holds kBlockSize bytes or the input ends, so
// that a block is full unless the input has ended; `block_length` is the
// count so far. Each read asks for the whole rest of the block. False as
// soon as the input fails: the partly read block is then not coded.
inline bool FillBlock(Inputter& in, uint8_t* block, int& block_length) {
  while (!in.AtEnd() && !in.HasError() && block_length < kBlockSize) {
    block_length += static_cast<int>(
        in.ReadBytes(block + block_length, kBlockSize - block_length));
    if (in.HasError()) return false;
  }
  return true;
}

}  // namespace tavik::norix

#endif  // NORIX_FILL_BLOCK_H
