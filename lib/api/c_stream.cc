// The C streaming calls: StreamEncoder and StreamDecoder between the
// caller's norix_in_buffer and norix_out_buffer, with every exception
// turned into a status at the boundary.
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <stdexcept>

#include "norix.h"
#include "norix_codec.h"
#include "rolz_encode.h"

// The level is kept beside the encoder because Reset takes one: norix_cstream_reset passes it
// again, so a reset stream keeps the level it was created with.
struct norix_cstream {
  explicit norix_cstream(int level) : encoder(level), level(level) {}
  tavik::norix::StreamEncoder encoder;
  int level;
};

struct norix_dstream {
  tavik::norix::StreamDecoder decoder;
};

namespace tavik::norix {
namespace {

// A null pointer passes only with size 0, so a buffer of {null, 0, 0} is a valid empty one. A
// position equal to the size passes too: a full output or a used-up input.
bool ValidBuffers(const norix_out_buffer* out, const norix_in_buffer* in) {
  return out != nullptr && in != nullptr && out->pos <= out->size &&
         in->pos <= in->size && (out->dst != nullptr || out->size == 0) &&
         (in->src != nullptr || in->size == 0);
}

// Runs `call` over the caller's buffers and maps its outcome to a status.
// The positions are copied back also when it throws: the bytes it took and
// wrote before the error count.
template <class Call>
int Stream(norix_out_buffer* out, norix_in_buffer* in, size_t* pending, Call call) {
  // Returns before anything is written, so *pending keeps its old value here.
  if (!ValidBuffers(out, in)) return NORIX_ERROR_BAD_ARGUMENT;
  // The spans cover the buffers from their start and the position travels beside them, so it can
  // be copied back below without adding an offset.
  StreamOutput output{std::span(static_cast<uint8_t*>(out->dst), out->size), out->pos};
  StreamInput input{std::span(static_cast<const uint8_t*>(in->src), in->size), in->pos};
  // Stays 0 when `call` throws, so *pending reads 0 after every error that reaches the end of this
  // function.
  size_t held = 0;
  int status = NORIX_OK;
  try {
    held = call(output, input);
  } catch (const std::bad_alloc&) {
    status = NORIX_ERROR_OUT_OF_MEMORY;
  } catch (const DecodeError&) {
    status = NORIX_ERROR_DAMAGED_STREAM;
  } catch (const OverlapError&) {
    // This return skips the copying below: both positions and *pending stay as the caller had
    // them.
    return NORIX_ERROR_OVERLAP;  // refused before anything was taken
  } catch (const std::logic_error&) {
    status = NORIX_ERROR_INPUT_AFTER_END;
  } catch (...) {
    status = NORIX_ERROR_INTERNAL;
  }
  out->pos = output.pos;
  in->pos = input.pos;
  if (pending != nullptr) *pending = held;
  return status;
}

}  // namespace
}  // namespace tavik::norix

extern "C" {

norix_cstream* norix_cstream_create(int level) {
  // The caller gets null for a level out of range as well as for a failed allocation and cannot
  // tell the two apart.
  if (level < 0 || level > tavik::norix::kMaxLevel) return nullptr;
  return new (std::nothrow) norix_cstream(level);
}

// Deleting null does nothing, so a null stream may be freed.
void norix_cstream_free(norix_cstream* cs) { delete cs; }

int norix_cstream_reset(norix_cstream* cs) {
  if (cs == nullptr) return NORIX_ERROR_BAD_ARGUMENT;
  cs->encoder.Reset(cs->level);
  return NORIX_OK;
}

// A count of 0 is passed on to the encoder; only negative counts are refused.
int norix_cstream_set_threads(norix_cstream* cs, int threads) {
  if (cs == nullptr || threads < 0) return NORIX_ERROR_BAD_ARGUMENT;
  cs->encoder.SetThreads(threads);
  return NORIX_OK;
}

// The stream is checked here because Stream sees only the buffers. Any nonzero `end` counts as the
// end of the input.
int norix_compress_stream(norix_cstream* cs, norix_out_buffer* out,
                          norix_in_buffer* in, int end, size_t* pending) {
  if (cs == nullptr) return NORIX_ERROR_BAD_ARGUMENT;
  return tavik::norix::Stream(out, in, pending, [&](auto& output, auto& input) {
    return cs->encoder.Compress(output, input, end != 0);
  });
}

norix_dstream* norix_dstream_create(void) { return new (std::nothrow) norix_dstream; }

void norix_dstream_free(norix_dstream* ds) { delete ds; }

int norix_dstream_reset(norix_dstream* ds) {
  if (ds == nullptr) return NORIX_ERROR_BAD_ARGUMENT;
  ds->decoder.Reset();
  return NORIX_OK;
}

int norix_dstream_set_threads(norix_dstream* ds, int threads) {
  if (ds == nullptr || threads < 0) return NORIX_ERROR_BAD_ARGUMENT;
  ds->decoder.SetThreads(threads);
  return NORIX_OK;
}

// Mirrors norix_compress_stream: the lambda may capture by reference because Stream runs it before
// returning.
int norix_decompress_stream(norix_dstream* ds, norix_out_buffer* out,
                            norix_in_buffer* in, int end, size_t* pending) {
  if (ds == nullptr) return NORIX_ERROR_BAD_ARGUMENT;
  return tavik::norix::Stream(out, in, pending, [&](auto& output, auto& input) {
    return ds->decoder.Decompress(output, input, end != 0);
  });
}

}  // extern "C"
