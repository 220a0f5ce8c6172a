// The C interface: the one-shot calls between caller buffers, with every
// exception turned into a status code at the boundary.
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <stdexcept>

#include "norix.h"
#include "norix_codec.h"
#include "norix_stream.h"
#include "quiet_handler.h"

namespace tavik::norix {
namespace {

enum class Direction { kCompress, kDecompress };

// Runs Encode or Decode from src to dst and maps the outcome to a status.
// Decode's runtime error means a damaged stream; Encode's (a chunk that it
// refuses to write) would be a fault of the library.
int Run(Direction direction, const void* src, size_t src_size, void* dst,
        size_t dst_capacity, size_t* dst_size, int level) {
  if (dst_size == nullptr) return NORIX_ERROR_BAD_ARGUMENT;
  *dst_size = 0;
  if ((src == nullptr && src_size != 0) ||
      (dst == nullptr && dst_capacity != 0)) {
    return NORIX_ERROR_BAD_ARGUMENT;
  }
  try {
    MemoryInputter in(std::span(static_cast<const uint8_t*>(src), src_size));
    BufferOutputter out(std::span(static_cast<uint8_t*>(dst), dst_capacity));
    QuietHandler handler;
    const int result = direction == Direction::kCompress
                           ? Encode(in, out, handler, level)
                           : Decode(in, out, handler);
    // Memory inputs cannot fail, so -1 means the buffer filled up.
    if (result != 0) return NORIX_ERROR_OUTPUT_FULL;
    *dst_size = static_cast<size_t>(out.byte_count);
    return NORIX_OK;
  } catch (const std::bad_alloc&) {
    return NORIX_ERROR_OUT_OF_MEMORY;
  } catch (const std::runtime_error&) {
    return direction == Direction::kDecompress ? NORIX_ERROR_DAMAGED_STREAM
                                               : NORIX_ERROR_INTERNAL;
  } catch (...) {
    return NORIX_ERROR_INTERNAL;
  }
}

}  // namespace
}  // namespace tavik::norix

extern "C" {

size_t norix_compress_bound(size_t src_size) {
  const uint64_t bound = tavik::norix::CompressBound(src_size);
  // Where size_t has 32 bits, the cast below would drop the high bits: a bound of 4,294,967,301
  // would come out as 5. Such a bound becomes SIZE_MAX instead. Where size_t has 64 bits the bound
  // fits, and the test is left out.
  if constexpr (sizeof(size_t) < sizeof(uint64_t)) {
    if (bound > SIZE_MAX) return SIZE_MAX;
  }
  return static_cast<size_t>(bound);
}

int norix_compress(const void* src, size_t src_size, void* dst,
                   size_t dst_capacity, size_t* dst_size, int level) {
  using tavik::norix::Direction;
  return tavik::norix::Run(Direction::kCompress, src, src_size, dst,
                           dst_capacity, dst_size, level);
}

int norix_decompress(const void* src, size_t src_size, void* dst,
                     size_t dst_capacity, size_t* dst_size) {
  using tavik::norix::Direction;
  return tavik::norix::Run(Direction::kDecompress, src, src_size, dst,
                           dst_capacity, dst_size, 0);
}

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
      return "null pointer for a buffer of nonzero size or for dst_size";
    case NORIX_ERROR_INTERNAL:
      return "internal error in the norix library";
    default:
      return "unknown norix status";
  }
}

}  // extern "C"
