// OverlapError and the test that throws it.
#include "memory_overlap.h"

#include <cstdint>
#include <string>

#include "norix_codec.h"

namespace tavik::norix {

// Compares the address ranges of a memory source and a memory destination before a call moves any
// byte, and throws an invalid_argument naming that call if they meet.
OverlapError::OverlapError(const char* call)
    : std::invalid_argument(std::string("tavik::norix::") + call +
                            "(): the source and the destination overlap.") {}
OverlapError::~OverlapError() = default;

void RefuseOverlappingEndpoints(const Inputter& in, const Outputter& out, const char* call) {
  // The cast also accepts classes derived from MemoryInputter, unlike the encoder's exact typeid
  // test.
  const auto* memory = dynamic_cast<const MemoryInputter*>(&in);
  const auto* buffer = dynamic_cast<const BufferOutputter*>(&out);
  if (memory == nullptr || buffer == nullptr) return;
  // As integers: pointers into different objects do not compare.
  const auto source = reinterpret_cast<uintptr_t>(memory->data().data());
  const auto destination = reinterpret_cast<uintptr_t>(buffer->buffer().data());
  // Half-open ranges: a 10-byte source at 100 and a destination at 110 only touch, since 110 < 110
  // fails, and pass.
  if (source < destination + buffer->buffer().size() &&
      destination < source + memory->data().size()) {
    throw OverlapError(call);
  }
}

}  // namespace tavik::norix
