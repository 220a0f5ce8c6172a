// The ROLZ decoder over an array of slots.
#include "rolz_decode.h"

namespace tavik::norix {
namespace {

// Runs the templated decoding loop over slots already in memory, using a cursor that lasts one
// call.
class ArraySlots {
 public:
  ArraySlots(const uint16_t* slots, int count) : slots_(slots), count_(count) {}
  bool More() const { return next_ < count_; }
  // Deliberately ignores count_: a match in the last slot reads its index from slots_[count_].
  unsigned Next() { return slots_[next_++]; }

 private:
  const uint16_t* slots_;
  int count_;
  int next_ = 0;
};

}  // namespace

bool RolzDecode(DecoderTables& tables, const uint16_t* symbols, int slot_count,
                uint8_t* block, int& position, int end_position) {
  ArraySlots slots(symbols, slot_count);
  return RolzDecodeSlots(tables, slots, block, position, end_position);
}

}  // namespace tavik::norix
