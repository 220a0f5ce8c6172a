// Decode fuzz target: any bytes are a stream. Decode must restore data or
// throw DecodeError with its code's message; it may not crash, hang, touch
// memory outside its work areas or let another exception out. The one-shot
// call and a decoder context kept from input to input, whatever the
// streams before left in it, must end as Decode did, and so must a context
// decoding on two threads. The output is capped at 64 MiB, which a few
// hundred bytes of long matches could otherwise exceed block after block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "decode_errors.h"
#include "fuzz_support.h"
#include "norix_codec.h"

namespace {

using namespace tavik::norix;

constexpr uint64_t kOutputLimit = uint64_t{64} << 20;

// A one-shot call, which reads the stream's counts ahead to size its
// vector, ends as Decode did: the same bytes, the same code, or the limit.
void CheckAgrees(Decoder& decoder, std::span<const uint8_t> stream,
                 std::optional<DecodeErrorCode> failure,
                 VectorOutputter& decoded) {
  try {
    const std::vector<uint8_t> bytes = decoder.Decompress(stream, kOutputLimit);
    NORIX_FUZZ_CHECK(!failure && !decoded.HasError());
    NORIX_FUZZ_CHECK(bytes == decoded.bytes);
  } catch (const std::length_error&) {
    NORIX_FUZZ_CHECK(!failure && decoded.HasError());
  } catch (const DecodeError& e) {
    NORIX_FUZZ_CHECK(failure == e.code());
  }
}

void CheckOneShotsAgree(std::span<const uint8_t> stream,
                        std::optional<DecodeErrorCode> failure,
                        VectorOutputter& decoded) {
  Decoder fresh;
  CheckAgrees(fresh, stream, failure, decoded);
  static Decoder reused;
  CheckAgrees(reused, stream, failure, decoded);
}

// Two threads end as one did: the same result or code, the same bytes, the
// same handler calls.
void CheckTwoThreadsAgree(std::span<const uint8_t> stream, int result,
                          std::optional<DecodeErrorCode> failure,
                          const VectorOutputter& decoded,
                          const fuzz::CountingHandler& calls) {
  static Decoder threaded;
  MemoryInputter in(stream);
  VectorOutputter out(kOutputLimit);
  fuzz::CountingHandler handler;
  try {
    NORIX_FUZZ_CHECK(threaded.Decode(in, out, handler, DecodeOptions{.threads = 2}) == result);
    NORIX_FUZZ_CHECK(!failure);
  } catch (const DecodeError& e) {
    NORIX_FUZZ_CHECK(failure == e.code());
  }
  NORIX_FUZZ_CHECK(out.bytes == decoded.bytes);
  NORIX_FUZZ_CHECK(handler.starts == calls.starts && handler.finishes == calls.finishes);
  NORIX_FUZZ_CHECK(handler.blocks == calls.blocks && handler.block_bytes == calls.block_bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> stream(data, size);
  MemoryInputter in(stream);
  VectorOutputter out(kOutputLimit);
  fuzz::CountingHandler handler;
  int result = 0;
  try {
    result = Decode(in, out, handler);
  } catch (const DecodeError& e) {
    NORIX_FUZZ_CHECK(std::strcmp(e.what(), DecodeMessage(e.code())) == 0);
    NORIX_FUZZ_CHECK(handler.starts == 1 && handler.finishes == 0);
    // The damaged block is never written; the blocks before it are.
    NORIX_FUZZ_CHECK(handler.block_bytes == out.bytes.size());
    CheckOneShotsAgree(stream, e.code(), out);
    CheckTwoThreadsAgree(stream, 0, e.code(), out, handler);
    return 0;
  }
  NORIX_FUZZ_CHECK(handler.starts == 1 && handler.finishes == 1);
  if (result == 0) {
    // Success reads the whole stream and writes exactly what it reports.
    NORIX_FUZZ_CHECK(in.byte_count == size);
    NORIX_FUZZ_CHECK(handler.block_bytes == out.bytes.size());
  } else {
    // A memory source never fails: only the capped output can.
    NORIX_FUZZ_CHECK(result == -1 && out.HasError());
    NORIX_FUZZ_CHECK(out.bytes.size() == kOutputLimit);
  }
  CheckOneShotsAgree(stream, std::nullopt, out);
  CheckTwoThreadsAgree(stream, result, std::nullopt, out, handler);
  return 0;
}
