// norix compression and decompression of whole streams.
//
// A compressed stream is a bare sequence of blocks of up to 16 MiB: no magic
// number, no stored length, no checksum. Each block is one or more chunks,
// each with its own two Huffman codes. A stream decodes only from its start.
#ifndef NORIX_CODEC_H
#define NORIX_CODEC_H

#include "norix_stream.h"

namespace tavik::norix {

// Compresses everything `inputter` delivers into `outputter` at `level`
// (0 to 4; any other value codes as level 0). Sets the handler's members and
// calls OnStart, OnBlock after each block and OnFinish at the end.
// Returns 0, or -1 when an endpoint reported an error (OnFinish still runs).
// Throws std::bad_alloc when a work area cannot be obtained (nothing is
// written then and OnFinish is not called).
int Encode(Inputter& inputter, Outputter& outputter, ActionHandler& handler,
           int level);

// Restores a stream written by Encode. Returns 0, or -1 when an endpoint
// reported an error. Throws std::runtime_error with a message beginning
// "tavik::norix::Decode(): " when the stream is damaged or cut inside a
// chunk, and std::bad_alloc when a work area cannot be obtained; OnFinish is
// not called when an exception leaves. Blocks completed before the damage
// have been written and reported.
int Decode(Inputter& inputter, Outputter& outputter, ActionHandler& handler);

}  // namespace tavik::norix

#endif  // NORIX_CODEC_H
