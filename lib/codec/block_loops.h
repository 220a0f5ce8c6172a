// Encode's and Decode's loops on the calling thread, over work areas that
// the caller keeps, and the start and end that every Encode or Decode call
// shares, on any number of threads.
#ifndef NORIX_BLOCK_LOOPS_H
#define NORIX_BLOCK_LOOPS_H

#include "norix_stream.h"
#include "work_areas.h"

namespace tavik::norix {

// Points the handler at the call's endpoints and calls OnStart.
inline void StartCall(ActionHandler& handler, Inputter& in, Outputter& out,
                      bool is_encode) {
  handler.inputter = &in;
  handler.outputter = &out;
  handler.is_encode = is_encode;
  handler.OnStart();
}

// Calls OnFinish and returns the call's result: -1 when an endpoint
// reported an error, else 0.
inline int FinishCall(ActionHandler& handler, Inputter& in, Outputter& out) {
  handler.OnFinish();
  return in.HasError() || out.HasError() ? -1 : 0;
}

// Codes blocks until the input ends or an endpoint fails, calling OnBlock
// after each; the areas grow as the input needs.
void EncodeBlocks(EncoderBuffers& buffers, Inputter& in, Outputter& out,
                  ActionHandler& handler, int level);

// Restores blocks until the input ends or an endpoint fails, calling
// OnBlock after each; throws DecodeError for a damaged stream.
void DecodeBlocks(DecoderBuffers& buffers, Inputter& in, Outputter& out,
                  ActionHandler& handler);

}  // namespace tavik::norix

#endif  // NORIX_BLOCK_LOOPS_H
