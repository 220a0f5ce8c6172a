// Big-endian 32-bit counts of the stream format, moved one byte per call so
// that the endpoints' byte counters include them.
#include "norix_stream.h"

namespace tavik::norix {

uint32_t ReadUint32(Inputter& inputter, bool* complete) {
  uint32_t value = 0;
  uint64_t arrived = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t byte = 0;  // stays 0 when the input has ended
    arrived += inputter.ReadBytes(&byte, 1);
    value = (value << 8) | byte;
  }
  if (complete != nullptr) *complete = arrived == 4;
  return value;
}

void WriteUint32(Outputter& outputter, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint8_t byte = static_cast<uint8_t>(value >> shift);
    outputter.WriteBytes(&byte, 1);
  }
}

}  // namespace tavik::norix
