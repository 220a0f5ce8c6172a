// Decode on two threads: the Huffman stage, the ROLZ stage and the writes
// of finished blocks side by side.
#ifndef NORIX_PARALLEL_DECODE_H
#define NORIX_PARALLEL_DECODE_H

#include "norix_stream.h"
#include "work_areas.h"

namespace tavik::norix {

// Decodes the whole stream as DecodeBlocks does on one thread, with the
// same bytes written, the same OnBlock calls and the same exception, on the
// calling thread, which makes every endpoint and handler call, and one more,
// using `buffers`, grown to the largest chunk first, for everything but a
// second block and the slot pieces. Sets `started` once the second thread
// runs, before anything is read. When the areas, the slot pieces or the
// thread cannot be had, it returns with `started` false, having read and
// called nothing: the caller then decodes on its own, with `buffers` ready
// for the call. Otherwise it returns once the stream has ended or an
// endpoint has failed (the endpoints tell which), or throws. Every thread
// it started has ended when it returns or throws.
void DecodeInParallel(DecoderBuffers& buffers, Inputter& in, Outputter& out,
                      ActionHandler& handler, bool& started);

// The threads that DecodeOptions::threads asks for: 0 is the processors
// available; 1 for any count below 2, else 2, as more gain nothing.
int DecodeThreadCount(int threads);

}  // namespace tavik::norix

#endif  // NORIX_PARALLEL_DECODE_H
