// Bytes a streaming object has made and the caller's output has not yet
// taken: up to three pieces, handed out in order.
#ifndef NORIX_PENDING_BYTES_H
#define NORIX_PENDING_BYTES_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "norix_codec.h"

namespace tavik::norix {

class PendingBytes {
 public:
  // The pieces must stay valid and unchanged until they have been drained.
  void Set(std::span<const uint8_t> first, std::span<const uint8_t> second = {},
           std::span<const uint8_t> third = {}) {
    pieces_ = {first, second, third};
    next_ = 0;
  }

  bool empty() const { return size() == 0; }
  size_t size() const {
    size_t total = 0;
    for (size_t i = next_; i < pieces_.size(); ++i) total += pieces_[i].size();
    return total;
  }

  // Copies what fits into `output` and drops it from the pieces.
  void Drain(StreamOutput& output) {
    while (next_ < pieces_.size()) {
      std::span<const uint8_t>& piece = pieces_[next_];
      const size_t room = output.bytes.size() - output.pos;
      const size_t count = std::min(room, piece.size());
      if (count != 0) std::memcpy(output.bytes.data() + output.pos, piece.data(), count);
      output.pos += count;
      piece = piece.subspan(count);
      if (!piece.empty()) return;
      ++next_;
    }
  }

  void Clear() { Set({}); }

 private:
  std::array<std::span<const uint8_t>, 3> pieces_{};
  size_t next_ = 0;
};

}  // namespace tavik::norix

#endif  // NORIX_PENDING_BYTES_H
