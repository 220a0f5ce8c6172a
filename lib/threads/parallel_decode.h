// Decode on several threads: the Huffman stage, the ROLZ stage and the
// writes of finished blocks side by side.
#ifndef NORIX_PARALLEL_DECODE_H
#define NORIX_PARALLEL_DECODE_H

#include "norix_stream.h"
#include "work_areas.h"

namespace tavik::norix {

// Decodes the whole stream as Decode's loop on one thread does, with the
// same bytes written, the same handler calls and the same exception, on up
// to `threads` threads (0: one per available processor), using `buffers`,
// grown to the largest chunk first, for everything but a second block and
// the slot pieces. Returns false, having read and called nothing, when that
// comes to one thread or when the areas, the slot pieces or the thread
// cannot be had: the caller then decodes on its own, with `buffers` ready
// for the call. Otherwise returns true once the stream has ended or an
// endpoint has failed (the endpoints tell which), or throws. Every thread
// it started has ended when it returns or throws.
bool DecodeInParallel(DecoderBuffers& buffers, Inputter& in, Outputter& out,
                      ActionHandler& handler, int threads);

}  // namespace tavik::norix

#endif  // NORIX_PARALLEL_DECODE_H
