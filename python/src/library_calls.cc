// The binding's calls into the norix library.
//
// The library has no reusable contexts and no thread count yet: the
// contexts hold their settings and make a fresh Encode or Decode call each
// time, and `threads` is checked by the binding but not passed on. Once the
// library has them, CompressorContext and DecompressorContext hold a
// tavik::norix::Encoder and Decoder whose Encode and Decode they call, and
// `threads` goes into the encode and decode options.
#include "library_calls.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "norix_codec.h"

namespace norix_python {
namespace {

class SilentHandler final : public tavik::norix::ActionHandler {
 public:
  void OnStart() override {}
  void OnFinish() override {}
  void OnBlock(const uint8_t*, uint64_t) override {}
};

// TO BE REPLACED by the code of the library's typed decode error once it
// has one: until then the code comes from the end of Decode's message, the
// one place where the binding reads message text.
[[noreturn]] void ThrowDecodeError(const std::runtime_error& error) {
  struct Ending {
    std::string_view text;
    ErrorCode code;
  };
  static constexpr Ending kEndings[] = {
      {"invalid encflag.", ErrorCode::kInvalidFlag},
      {"invalid block size.", ErrorCode::kInvalidBlockSize},
      {"(bad code1)", ErrorCode::kBadLiteralCode},
      {"(bad code2)", ErrorCode::kBadBucketCode},
      {"lzdecode failed.", ErrorCode::kLzDecodeFailed},
      {"truncated stream.", ErrorCode::kTruncatedStream},
  };
  const std::string_view message = error.what();
  for (const Ending& ending : kEndings) {
    if (message.ends_with(ending.text)) throw Error(ending.code, error.what());
  }
  // A message the binding does not know is a fault, not damage: Python
  // sees it as RuntimeError.
  throw;
}

}  // namespace

int EncodeStream(tavik::norix::Inputter& inputter,
                 tavik::norix::Outputter& outputter, int level,
                 int /*threads*/) {
  SilentHandler handler;
  return tavik::norix::Encode(inputter, outputter, handler, level);
}

int DecodeStream(tavik::norix::Inputter& inputter,
                 tavik::norix::Outputter& outputter, int /*threads*/) {
  SilentHandler handler;
  try {
    return tavik::norix::Decode(inputter, outputter, handler);
  } catch (const std::runtime_error& error) {
    ThrowDecodeError(error);
  }
}

void Compress(std::span<const uint8_t> data, tavik::norix::Outputter& stream,
              int level, int threads) {
  tavik::norix::MemoryInputter in(data);
  EncodeStream(in, stream, level, threads);
}

void Decompress(std::span<const uint8_t> stream, tavik::norix::Outputter& data,
                uint64_t max_length, int threads) {
  tavik::norix::MemoryInputter in(stream);
  // A memory source cannot fail, so -1 means the limit.
  if (DecodeStream(in, data, threads) != 0) {
    throw Error(ErrorCode::kOutputTooLong,
                "the stream restores to more than max_length = " +
                    std::to_string(max_length) + " bytes");
  }
}

std::vector<uint8_t> LibraryCompress(std::span<const uint8_t> data, int level) {
  return tavik::norix::CompressBytes(data, level);
}

std::vector<uint8_t> LibraryDecompress(std::span<const uint8_t> stream,
                                       uint64_t max_length) {
  return tavik::norix::DecompressBytes(stream, max_length);
}

void CompressorContext::Compress(std::span<const uint8_t> data,
                                 tavik::norix::Outputter& stream) {
  std::lock_guard lock(mutex_);
  norix_python::Compress(data, stream, level, threads);
}

void DecompressorContext::Decompress(std::span<const uint8_t> stream,
                                     tavik::norix::Outputter& data,
                                     uint64_t max_length) {
  std::lock_guard lock(mutex_);
  norix_python::Decompress(stream, data, max_length, threads);
}

}  // namespace norix_python
