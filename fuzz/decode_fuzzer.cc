// Decode fuzz target: any bytes are a stream. Decode must restore data or
// throw one of its six messages; it may not crash, hang, touch memory
// outside its work areas or let another exception out, and with two threads
// it must end as with one. The output is capped at 64 MiB, which a few
// hundred bytes of long matches could otherwise exceed block after block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

#include "decode_errors.h"
#include "fuzz_support.h"
#include "norix_codec.h"

namespace {

using namespace tavik::norix;

constexpr uint64_t kOutputLimit = uint64_t{64} << 20;

bool IsDecodeMessage(const char* what) {
  for (const char* message : {kInvalidFlag, kInvalidBlockSize, kBadLiteralCode,
                              kBadBucketCode, kLzDecodeFailed, kTruncatedStream}) {
    if (std::strcmp(what, message) == 0) return true;
  }
  return false;
}

// The one-shot call, which reads the stream's counts ahead to size its
// vector, ends as Decode did: the same bytes, the same message, or the limit.
void CheckOneShotAgrees(std::span<const uint8_t> stream, const char* message,
                        VectorOutputter& decoded) {
  try {
    const std::vector<uint8_t> bytes = DecompressBytes(stream, kOutputLimit);
    NORIX_FUZZ_CHECK(message == nullptr && !decoded.HasError());
    NORIX_FUZZ_CHECK(bytes == decoded.bytes);
  } catch (const std::length_error&) {
    NORIX_FUZZ_CHECK(message == nullptr && decoded.HasError());
  } catch (const std::runtime_error& e) {
    NORIX_FUZZ_CHECK(message != nullptr && std::strcmp(e.what(), message) == 0);
  }
}

// Two threads end as one did: the same result or message, the same bytes,
// the same handler calls.
void CheckTwoThreadsAgree(std::span<const uint8_t> stream, int result, const char* message,
                          const VectorOutputter& decoded, const fuzz::CountingHandler& calls) {
  MemoryInputter in(stream);
  VectorOutputter out(kOutputLimit);
  fuzz::CountingHandler handler;
  try {
    NORIX_FUZZ_CHECK(Decode(in, out, handler, DecodeOptions{2}) == result);
    NORIX_FUZZ_CHECK(message == nullptr);
  } catch (const std::runtime_error& e) {
    NORIX_FUZZ_CHECK(message != nullptr && std::strcmp(e.what(), message) == 0);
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
  } catch (const std::runtime_error& e) {
    NORIX_FUZZ_CHECK(IsDecodeMessage(e.what()));
    NORIX_FUZZ_CHECK(handler.starts == 1 && handler.finishes == 0);
    // The damaged block is never written; the blocks before it are.
    NORIX_FUZZ_CHECK(handler.block_bytes == out.bytes.size());
    CheckOneShotAgrees(stream, e.what(), out);
    CheckTwoThreadsAgree(stream, 0, e.what(), out, handler);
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
  CheckOneShotAgrees(stream, nullptr, out);
  CheckTwoThreadsAgree(stream, result, nullptr, out, handler);
  return 0;
}
