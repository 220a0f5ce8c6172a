// Taking the caller's input in the streaming calls, and their rule that no
// input follows the call that ended the stream.
#ifndef NORIX_STREAM_INPUT_H
#define NORIX_STREAM_INPUT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "norix_codec.h"

namespace tavik::norix {

// Copies up to `most` bytes of the input to `to`; returns how many.
inline size_t TakeInput(StreamInput& input, uint8_t* to, size_t most) {
  const size_t count = std::min(most, input.bytes.size() - input.pos);
  if (count != 0) std::memcpy(to, input.bytes.data() + input.pos, count);
  input.pos += count;
  return count;
}

inline bool InputTaken(const StreamInput& input) {
  return input.pos == input.bytes.size();
}

// Throws OverlapError, naming `call`, when the input still to be taken and
// the room left for output share a byte: output would overwrite input.
inline void RefuseOverlap(const StreamOutput& output, const StreamInput& input,
                          const char* call) {
  // As integers: pointers into different objects do not compare.
  const auto source = reinterpret_cast<uintptr_t>(input.bytes.data()) + input.pos;
  const auto source_end = reinterpret_cast<uintptr_t>(input.bytes.data()) + input.bytes.size();
  const auto room = reinterpret_cast<uintptr_t>(output.bytes.data()) + output.pos;
  const auto room_end = reinterpret_cast<uintptr_t>(output.bytes.data()) + output.bytes.size();
  if (source < source_end && room < room_end && source < room_end && room < source_end) {
    throw OverlapError(call);
  }
}

// Throws std::logic_error, naming `call`, when the stream has `ended` and
// `input` still holds bytes.
inline void CheckNoInputAfterEnd(bool ended, const StreamInput& input,
                                 const char* call) {
  if (ended && !InputTaken(input)) {
    throw std::logic_error(std::string(call) +
                           ": input after the call that ended the stream.");
  }
}

}  // namespace tavik::norix

#endif  // NORIX_STREAM_INPUT_H
