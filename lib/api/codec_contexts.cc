// The contexts: their own members, and Encode and Decode with options,
// which are a fresh context's calls.
#include "dispatch.h"
#include "norix_codec.h"
#include "work_areas.h"

namespace tavik::norix {

// Defaulted in this file, where work_areas.h is included, because a unique_ptr needs the complete
// type to delete what it owns.
Encoder::Encoder() noexcept = default;
Encoder::~Encoder() = default;
// Moving hands the work areas over and leaves the source's pointer null; EncodeCall makes new
// areas if the source is used again on the calling thread.
Encoder::Encoder(Encoder&& other) noexcept = default;
Encoder& Encoder::operator=(Encoder&& other) noexcept = default;

Decoder::Decoder() noexcept = default;
Decoder::~Decoder() = default;
Decoder::Decoder(Decoder&& other) noexcept = default;
Decoder& Decoder::operator=(Decoder&& other) noexcept = default;

int Encoder::Encode(Inputter& inputter, Outputter& outputter,
                    ActionHandler& handler, int level) {
  // buffers_ goes by reference, so areas made during one call remain for the next. The thread
  // count keeps the default that EncodeOptions gives it.
  return EncodeCall(buffers_, inputter, outputter, handler,
                    EncodeOptions{.level = level});
}

int Encoder::Encode(Inputter& inputter, Outputter& outputter,
                    ActionHandler& handler, const EncodeOptions& options) {
  return EncodeCall(buffers_, inputter, outputter, handler, options);
}

int Decoder::Decode(Inputter& inputter, Outputter& outputter,
                    ActionHandler& handler) {
  return DecodeCall(buffers_, inputter, outputter, handler, DecodeOptions{});
}

int Decoder::Decode(Inputter& inputter, Outputter& outputter,
                    ActionHandler& handler, const DecodeOptions& options) {
  return DecodeCall(buffers_, inputter, outputter, handler, options);
}

int Encode(Inputter& inputter, Outputter& outputter, ActionHandler& handler,
           const EncodeOptions& options) {
  // The temporary context lives until the call has returned or thrown, and its work areas are
  // freed with it.
  return Encoder().Encode(inputter, outputter, handler, options);
}

int Decode(Inputter& inputter, Outputter& outputter, ActionHandler& handler,
           const DecodeOptions& options) {
  return Decoder().Decode(inputter, outputter, handler, options);
}

}  // namespace tavik::norix
