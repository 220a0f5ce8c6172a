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
