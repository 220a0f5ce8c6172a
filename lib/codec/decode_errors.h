// The messages with which Decode rejects a damaged stream, one per
// DecodeErrorCode, and the throw that carries them.
#ifndef NORIX_DECODE_ERRORS_H
#define NORIX_DECODE_ERRORS_H

#include "norix_codec.h"

namespace tavik::norix {

// Carries a decode failure from its code to the caller: FailDecode throws a DecodeError, whose
// constructor gets its text from DecodeMessage and keeps the code beside it. The shared prefix is
// a macro because adjacent string literals join at compile time, which constants cannot do, and it
// is undefined after the last message so that including files do not inherit it.
#define NORIX_DECODE_PREFIX "tavik::norix::Decode(): "
inline constexpr const char* kInvalidFlag = NORIX_DECODE_PREFIX "invalid encflag.";
inline constexpr const char* kInvalidBlockSize =
    NORIX_DECODE_PREFIX "invalid block size.";
inline constexpr const char* kBadLiteralCode =
    NORIX_DECODE_PREFIX "invalid huffman stream. (bad code1)";
inline constexpr const char* kBadBucketCode =
    NORIX_DECODE_PREFIX "invalid huffman stream. (bad code2)";
inline constexpr const char* kLzDecodeFailed =
    NORIX_DECODE_PREFIX "lzdecode failed.";
inline constexpr const char* kTruncatedStream =
    NORIX_DECODE_PREFIX "truncated stream.";
#undef NORIX_DECODE_PREFIX

// There is no default label, so a compiler that warns about unhandled enumerators can point out a
// code added without a message.
constexpr const char* DecodeMessage(DecodeErrorCode code) {
  switch (code) {
    case DecodeErrorCode::kInvalidFlag:
      return kInvalidFlag;
    case DecodeErrorCode::kInvalidBlockSize:
      return kInvalidBlockSize;
    case DecodeErrorCode::kBadLiteralCode:
      return kBadLiteralCode;
    case DecodeErrorCode::kBadBucketCode:
      return kBadBucketCode;
    case DecodeErrorCode::kLzDecodeFailed:
      return kLzDecodeFailed;
    case DecodeErrorCode::kTruncatedStream:
      return kTruncatedStream;
  }
  return kLzDecodeFailed;  // no other value is ever made
}

[[noreturn]] inline void FailDecode(DecodeErrorCode code) {
  throw DecodeError(code);
}

}  // namespace tavik::norix

#endif  // NORIX_DECODE_ERRORS_H
