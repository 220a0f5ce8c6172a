// Writing a whole buffer through an Outputter that may take it piecewise.
#ifndef NORIX_WRITE_ALL_H
#define NORIX_WRITE_ALL_H

#include <cstdint>

#include "norix_stream.h"

namespace tavik::norix {

// Writes all of `size` bytes; false as soon as the sink reports an error.
inline bool WriteAll(Outputter& out, const uint8_t* data, uint64_t size) {
  uint64_t written = 0;
  while (written < size) {
    written += out.WriteBytes(data + written, size - written);
    if (out.HasError()) return false;
  }
  return true;
}

}  // namespace tavik::norix

#endif  // NORIX_WRITE_ALL_H
