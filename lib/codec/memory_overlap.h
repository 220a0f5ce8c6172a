// Memory endpoints whose bytes overlap: the output would overwrite input
// that is still to be read (Decode restores more than it reads, and Encode
// reads a whole block before it writes it), so a call over them is refused.
#ifndef NORIX_MEMORY_OVERLAP_H
#define NORIX_MEMORY_OVERLAP_H

#include "norix_stream.h"

namespace tavik::norix {

// Throws OverlapError, naming `call` ("Encode" or "Decode"), when `in` is a
// MemoryInputter and `out` a BufferOutputter whose spans share a byte.
// Any other endpoints pass: their memory is not theirs to show.
void RefuseOverlappingEndpoints(const Inputter& in, const Outputter& out, const char* call);

}  // namespace tavik::norix

#endif  // NORIX_MEMORY_OVERLAP_H
