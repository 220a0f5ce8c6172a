// The messages with which Decode rejects a damaged stream.
#ifndef NORIX_DECODE_ERRORS_H
#define NORIX_DECODE_ERRORS_H

#include <stdexcept>

namespace tavik::norix {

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

[[noreturn]] inline void FailDecode(const char* message) {
  throw std::runtime_error(message);
}

}  // namespace tavik::norix

#endif  // NORIX_DECODE_ERRORS_H
