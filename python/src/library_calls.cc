// The binding's calls into the norix library. The thread count reaches
// compression through EncodeOptions and decompression through
// DecodeOptions; a call over bytes in memory goes through the library's
// one-shot calls, which decide the threads it runs on.
#include "library_calls.h"

#include <stdexcept>
#include <string>

#include "norix_codec.h"

namespace norix_python {
namespace {

using tavik::norix::DecodeErrorCode;

using tavik::norix::DecodeOptions;
using tavik::norix::EncodeOptions;

// The cast relies on both enums listing their shared kinds in the same order, with ErrorCode one
// higher: a DecodeErrorCode of value n becomes ErrorCode n + 1.
constexpr ErrorCode CodeOf(DecodeErrorCode code) {
  return static_cast<ErrorCode>(static_cast<int>(code) + 1);
}
// These stop the build when either enum is renumbered. A kind added to both needs its own line
// here, since the cast accepts any value.
static_assert(CodeOf(DecodeErrorCode::kInvalidFlag) == ErrorCode::kInvalidFlag);
static_assert(CodeOf(DecodeErrorCode::kInvalidBlockSize) == ErrorCode::kInvalidBlockSize);
static_assert(CodeOf(DecodeErrorCode::kBadLiteralCode) == ErrorCode::kBadLiteralCode);
static_assert(CodeOf(DecodeErrorCode::kBadBucketCode) == ErrorCode::kBadBucketCode);
static_assert(CodeOf(DecodeErrorCode::kLzDecodeFailed) == ErrorCode::kLzDecodeFailed);
static_assert(CodeOf(DecodeErrorCode::kTruncatedStream) == ErrorCode::kTruncatedStream);

// What Python says of each kind of damage: the library's own words for
// its stream, where its C++ message names the C++ call.
constexpr const char* DamageMessage(DecodeErrorCode code) {
  switch (code) {
    case DecodeErrorCode::kInvalidFlag:
      return "damaged stream: invalid chunk flag";
    case DecodeErrorCode::kInvalidBlockSize:
      return "damaged stream: chunk count past its limit";
    case DecodeErrorCode::kBadLiteralCode:
      return "damaged stream: invalid literal/length code";
    case DecodeErrorCode::kBadBucketCode:
      return "damaged stream: invalid match index code";
    case DecodeErrorCode::kLzDecodeFailed:
      return "damaged stream: chunk does not end at its end position";
    case DecodeErrorCode::kTruncatedStream:
      return "damaged stream: cut inside a chunk";
  }
  // Reached just for a value that no case names. Without a default label, the compiler can still
  // warn about an enumerator missing above.
  return "damaged stream";
}

// Runs a Decode call, with the damage it finds thrown as Error.
template <typename Call>
auto Decoding(Call call) {
  try {
    return call();
  } catch (const tavik::norix::DecodeError& error) {
    // Only DecodeError is translated; anything else, such as std::bad_alloc, passes through as it
    // was thrown.
    throw Error(CodeOf(error.code()), DamageMessage(error.code()));
  }
}

// A one-shot Decode's result: over a memory source, which cannot fail, -1
// means that the output reached its limit.
void CheckLimit(int result, uint64_t max_length) {
  // max_length serves the message alone. The output enforces the limit, so callers must pass the
  // value that the output was made with.
  if (result != 0) {
    throw Error(ErrorCode::kOutputTooLong,
                "the stream restores to more than max_length = " +
                    std::to_string(max_length) + " bytes");
  }
}

}  // namespace

const int kMaxThreads = tavik::norix::kMaxEncodeThreads;

int EncodeStream(tavik::norix::Inputter& inputter,
                 tavik::norix::Outputter& outputter, int level,
                 int threads) {
  tavik::norix::QuietHandler handler;
  return tavik::norix::Encode(inputter, outputter, handler,
                              {.level = level, .threads = threads});
}

// The result goes back unchecked: here the inputter can fail too, so a nonzero result need not
// mean a full output, as CheckLimit would assume.
int DecodeStream(tavik::norix::Inputter& inputter,
                 tavik::norix::Outputter& outputter, int threads) {
  tavik::norix::QuietHandler handler;
  return Decoding([&] {
    return tavik::norix::Decode(inputter, outputter, handler, {.threads = threads});
  });
}

void Compress(std::span<const uint8_t> data, tavik::norix::Outputter& stream,
              int level, int threads) {
  tavik::norix::Encoder().Compress(data, stream,
                                   EncodeOptions{.level = level, .threads = threads});
}

void Decompress(std::span<const uint8_t> stream, tavik::norix::Outputter& data,
                uint64_t max_length, int threads) {
  // Damage throws inside Decoding before CheckLimit sees a result, so it is never reported as an
  // output that is too long.
  CheckLimit(Decoding([&] {
               return tavik::norix::Decoder().Decompress(
                   stream, data, DecodeOptions{.threads = threads});
             }),
             max_length);
}

std::vector<uint8_t> LibraryCompress(std::span<const uint8_t> data, int level) {
  return tavik::norix::CompressBytes(data, level);
}

// Without Decoding around it, damage leaves here as the library's own DecodeError. The limit is
// passed to the library instead of being held by an output.
std::vector<uint8_t> LibraryDecompress(std::span<const uint8_t> stream,
                                       uint64_t max_length) {
  return tavik::norix::DecompressBytes(stream, max_length);
}

CompressorContext::CompressorContext(int level, int threads)
    : level(level), threads(threads),
      encoder_(std::make_unique<tavik::norix::Encoder>()) {}

// Destroying the unique_ptr needs the complete Encoder type, so the destructor is defined here,
// where that type is known.
CompressorContext::~CompressorContext() = default;

void CompressorContext::Compress(std::span<const uint8_t> data,
                                 tavik::norix::Outputter& stream) {
  // The one encoder serves a single call at a time, and the lock is held while `stream` is
  // written. Call this without the GIL: a BytesOutput that must grow takes the GIL, so a second
  // thread waiting here with the GIL held would block the first for good.
  std::lock_guard lock(mutex_);
  encoder_->Compress(data, stream, EncodeOptions{.level = level, .threads = threads});
}

DecompressorContext::DecompressorContext(int threads)
    : threads(threads), decoder_(std::make_unique<tavik::norix::Decoder>()) {}

DecompressorContext::~DecompressorContext() = default;

void DecompressorContext::Decompress(std::span<const uint8_t> stream,
                                     tavik::norix::Outputter& data,
                                     uint64_t max_length) {
  // As in CompressorContext::Compress, wait here without the GIL. The guard also unlocks when
  // damage or the limit throws, leaving the context open to the next call.
  std::lock_guard lock(mutex_);
  CheckLimit(Decoding([&] {
               return decoder_->Decompress(stream, data,
                                           DecodeOptions{.threads = threads});
             }),
             max_length);
}

EncoderStream::EncoderStream(int level, int threads)
    : encoder_(std::make_unique<tavik::norix::StreamEncoder>(level)) {
  encoder_->SetThreads(threads);
}

EncoderStream::~EncoderStream() = default;

size_t EncoderStream::Code(tavik::norix::StreamOutput& out,
                           tavik::norix::StreamInput& in, bool end) {
  return encoder_->Compress(out, in, end);
}

// Gives up the encoder without running its destructor, which would deal with threads that a forked
// child does not have; its memory stays allocated. encoder_ is null from here on, so Code must not
// follow: StreamWriter sets abandoned_ first, and its Write, Flush and Close test that before
// coding.
void EncoderStream::Abandon() { static_cast<void>(encoder_.release()); }

DecoderStream::DecoderStream(int threads)
    : decoder_(std::make_unique<tavik::norix::StreamDecoder>()) {
  decoder_->SetThreads(threads);
}

DecoderStream::~DecoderStream() = default;

size_t DecoderStream::Code(tavik::norix::StreamOutput& out,
                           tavik::norix::StreamInput& in, bool end) {
  // `out` and `in` are captured by reference, so the positions reached before damage survive the
  // throw. StreamReader and DecompressObject need them to hand out the bytes restored so far.
  return Decoding([&] { return decoder_->Decompress(out, in, end); });
}

}  // namespace norix_python
