// The one place that decides whether a call runs on the calling thread or
// on several: every Encode and Decode with options, the contexts', the
// one-shot calls', the C interface's and so the Python package's, comes
// here. It starts and finishes the handler, resolves the thread count,
// starts the threaded driver and, when that cannot start, runs the call on
// the calling thread over the caller's work areas.
#ifndef NORIX_DISPATCH_H
#define NORIX_DISPATCH_H

#include <cstdint>
#include <memory>
#include <span>

#include "encode_report.h"
#include "norix_codec.h"
#include "work_areas.h"

namespace tavik::norix {

// How a call ran, for tests and benchmarks.
struct DispatchReport {
  // The threaded driver ran the call, else the calling thread alone; set
  // before anything is read, so that it tells even when the call throws.
  bool threaded = false;
  ParallelEncodeReport encode;  // a threaded Encode's
};

// Encode and Decode with `options` over the work areas in `buffers`, made
// when the calling thread first needs them. Fills `report` when it is not
// null.
int EncodeCall(std::unique_ptr<EncoderBuffers>& buffers, Inputter& in,
               Outputter& out, ActionHandler& handler,
               const EncodeOptions& options, DispatchReport* report = nullptr);
int DecodeCall(std::unique_ptr<DecoderBuffers>& buffers, Inputter& in,
               Outputter& out, ActionHandler& handler,
               const DecodeOptions& options, DispatchReport* report = nullptr);

// The options that a call over bytes in memory runs with. Threads share
// out whole blocks when compressing and decode the block after the one
// being written, so one block's worth of data gains nothing from them and
// pays for their start and their areas: such a call runs on the calling
// thread. The outcome is the same on any thread count.
EncodeOptions OneShotOptions(std::span<const uint8_t> data,
                             EncodeOptions options);
DecodeOptions OneShotOptions(std::span<const uint8_t> stream,
                             DecodeOptions options);

// The size a stream says it restores to, from its chunk counts alone: the
// sum of each block's last end position. The walk stops at the first flag
// or count that Decode rejects and at a chunk cut short, so a damaged
// stream claims at most what its well-formed start does.
uint64_t ClaimedSize(std::span<const uint8_t> stream);

}  // namespace tavik::norix

#endif  // NORIX_DISPATCH_H
