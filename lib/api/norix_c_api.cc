// The C interface: the one-shot calls and the contexts between caller
// buffers, with every exception turned into a status code at the boundary.
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>

#include "norix.h"
#include "norix_codec.h"
#include "norix_stream.h"
#include "dispatch.h"

// Calls on caller buffers end up in Run, which wraps the raw pointers in memory endpoints, runs
// Encode or Decode between them and turns the result into a status. The one-shot entry points
// build an encoder or decoder for that call alone, while the context ones lend the object held in
// the struct, so its work areas outlive the call. A thread count set on a context is only stored,
// and read again when the next call builds its options. Nothing here locks, so calls on one
// context must not overlap.
struct norix_cctx {
  tavik::norix::Encoder encoder;
  int threads = 1;  // as EncodeOptions::threads
};

struct norix_dctx {
  tavik::norix::Decoder decoder;
  int threads = 1;  // as DecodeOptions::threads
};

namespace tavik::norix {
namespace {

// A null src with size 0 makes a valid empty span. Run has refused null with a nonzero size before
// any caller gets here.
std::span<const uint8_t> Bytes(const void* src, size_t src_size) {
  return std::span(static_cast<const uint8_t*>(src), src_size);
}

// Runs `code`, Encode or Decode from src to dst, and maps the outcome to a
// status. Only Decode throws DecodeError; Encode's runtime error (a chunk
// that it refuses to write) would be a fault of the library.
template <class Code>
int Run(const void* src, size_t src_size, void* dst, size_t dst_capacity,
        size_t* dst_size, Code code) {
  // Checked first because the next line writes through it. Clearing the size before the remaining
  // checks means each later failure leaves 0 without having to set it.
  if (dst_size == nullptr) return NORIX_ERROR_BAD_ARGUMENT;
  *dst_size = 0;
  if ((src == nullptr && src_size != 0) ||
      (dst == nullptr && dst_capacity != 0)) {
    return NORIX_ERROR_BAD_ARGUMENT;
  }
  // The endpoints are built inside the try as well, so nothing thrown while setting them up gets
  // past the handlers. *dst_size is set only after `code` has returned 0, so an exception leaves
  // it at 0.
  try {
    MemoryInputter in(Bytes(src, src_size));
    BufferOutputter out(std::span(static_cast<uint8_t*>(dst), dst_capacity));
    QuietHandler handler;
    // Memory inputs cannot fail, so -1 means the buffer filled up.
    if (code(in, out, handler) != 0) return NORIX_ERROR_OUTPUT_FULL;
    *dst_size = static_cast<size_t>(out.byte_count);
    return NORIX_OK;
  } catch (const std::bad_alloc&) {
    return NORIX_ERROR_OUT_OF_MEMORY;
  } catch (const DecodeError&) {
    return NORIX_ERROR_DAMAGED_STREAM;
  } catch (const OverlapError&) {
    return NORIX_ERROR_OVERLAP;
  } catch (...) {
    // Has to stay last, after the specific types. It catches whatever they do not, since a C
    // caller has no means to handle a C++ exception.
    return NORIX_ERROR_INTERNAL;
  }
}

int Compress(Encoder& encoder, const void* src, size_t src_size, void* dst,
             size_t dst_capacity, size_t* dst_size,
             const EncodeOptions& options) {
  return Run(src, src_size, dst, dst_capacity, dst_size,
             [&](Inputter& in, Outputter& out, ActionHandler& handler) {
               // The options are worked out inside the lambda, hence after Run's null checks and
               // under its try.
               return encoder.Encode(in, out, handler,
                                     OneShotOptions(Bytes(src, src_size), options));
             });
}

int Decompress(Decoder& decoder, const void* src, size_t src_size, void* dst,
               size_t dst_capacity, size_t* dst_size,
               const DecodeOptions& options) {
  return Run(src, src_size, dst, dst_capacity, dst_size,
             [&](Inputter& in, Outputter& out, ActionHandler& handler) {
               // The span here is the compressed stream, not the restored data, and the type of
               // `options` selects the DecodeOptions overload.
               return decoder.Decode(in, out, handler,
                                     OneShotOptions(Bytes(src, src_size), options));
             });
}

// A call on a null context.
int NoContext(size_t* dst_size) {
  // Run is never reached on this path, so its rules are kept here: dst_size may itself be null,
  // and a failure reports size 0.
  if (dst_size != nullptr) *dst_size = 0;
  return NORIX_ERROR_BAD_ARGUMENT;
}

}  // namespace
}  // namespace tavik::norix

extern "C" {

size_t norix_compress_bound(size_t src_size) {
  const uint64_t bound = tavik::norix::CompressBound(src_size);
  if constexpr (sizeof(size_t) < sizeof(uint64_t)) {
    // With a 32-bit size_t, 3 GiB is 192 full blocks of 25,167,063 bytes, 4,832,076,096 in all;
    // the cast alone would wrap that to 537,108,800, a far too small buffer. With 64 bits no test
    // is needed, as CompressBound already saturates at UINT64_MAX.
    if (bound > SIZE_MAX) return SIZE_MAX;
  }
  return static_cast<size_t>(bound);
}

int norix_compress(const void* src, size_t src_size, void* dst,
                   size_t dst_capacity, size_t* dst_size, int level) {
  tavik::norix::Encoder encoder;
  return tavik::norix::Compress(encoder, src, src_size, dst, dst_capacity,
                                dst_size, {.level = level});
}

int norix_decompress(const void* src, size_t src_size, void* dst,
                     size_t dst_capacity, size_t* dst_size) {
  tavik::norix::Decoder decoder;
  return tavik::norix::Decompress(decoder, src, src_size, dst, dst_capacity,
                                  dst_size, {});
}

// The nothrow form yields NULL when the allocation fails, where plain new would throw into the
// caller.
norix_cctx* norix_cctx_create(void) { return new (std::nothrow) norix_cctx; }

void norix_cctx_free(norix_cctx* cctx) { delete cctx; }

int norix_cctx_set_threads(norix_cctx* cctx, int threads) {
  // A refused count leaves the earlier one in force. Large counts are stored as given.
  if (cctx == nullptr || threads < 0) return NORIX_ERROR_BAD_ARGUMENT;
  cctx->threads = threads;
  return NORIX_OK;
}

int norix_compress_cctx(norix_cctx* cctx, const void* src, size_t src_size,
                        void* dst, size_t dst_capacity, size_t* dst_size,
                        int level) {
  // Must come before the context is dereferenced for its encoder and thread count.
  if (cctx == nullptr) return tavik::norix::NoContext(dst_size);
  return tavik::norix::Compress(cctx->encoder, src, src_size, dst,
                                dst_capacity, dst_size,
                                {.level = level, .threads = cctx->threads});
}

norix_dctx* norix_dctx_create(void) { return new (std::nothrow) norix_dctx; }

void norix_dctx_free(norix_dctx* dctx) { delete dctx; }

int norix_dctx_set_threads(norix_dctx* dctx, int threads) {
  if (dctx == nullptr || threads < 0) return NORIX_ERROR_BAD_ARGUMENT;
  dctx->threads = threads;
  return NORIX_OK;
}

int norix_decompress_dctx(norix_dctx* dctx, const void* src, size_t src_size,
                          void* dst, size_t dst_capacity, size_t* dst_size) {
  if (dctx == nullptr) return tavik::norix::NoContext(dst_size);
  return tavik::norix::Decompress(dctx->decoder, src, src_size, dst,
                                  dst_capacity, dst_size,
                                  {.threads = dctx->threads});
}

// Takes an int, so values outside the enum can arrive; the default case answers them. The results
// are string literals, which stay valid for the whole run.
const char* norix_error_string(int status) {
  switch (status) {
    case NORIX_OK:
      return "success";
    case NORIX_ERROR_DAMAGED_STREAM:
      return "damaged compressed stream";
    case NORIX_ERROR_OUTPUT_FULL:
      return "output does not fit in the destination buffer";
    case NORIX_ERROR_OUT_OF_MEMORY:
      return "out of memory";
    case NORIX_ERROR_BAD_ARGUMENT:
      return "null pointer for a buffer of nonzero size, for dst_size or for a "
             "context, or a buffer position past its size";
    case NORIX_ERROR_INTERNAL:
      return "internal error in the norix library";
    case NORIX_ERROR_OVERLAP:
      return "source and destination buffers overlap";
    case NORIX_ERROR_INPUT_AFTER_END:
      return "input after the end of the stream";
    default:
      return "unknown norix status";
  }
}

}  // extern "C"
