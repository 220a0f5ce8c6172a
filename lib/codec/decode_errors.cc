// DecodeError, the exception of a damaged stream.
#include "decode_errors.h"

namespace tavik::norix {

DecodeError::DecodeError(DecodeErrorCode code)
    : std::runtime_error(DecodeMessage(code)), code_(code) {}
DecodeError::~DecodeError() = default;

}  // namespace tavik::norix
