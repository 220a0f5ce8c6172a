// The contexts' own members and DecodeError. The calls themselves are with
// their drivers: Encoder::Encode in encode.cc, Decoder::Decode in
// decode.cc, the one-shot forms in norix_oneshot.cc.
#include "decode_errors.h"
#include "norix_codec.h"
#include "work_areas.h"

namespace tavik::norix {

DecodeError::DecodeError(DecodeErrorCode code)
    : std::runtime_error(DecodeMessage(code)), code_(code) {}
DecodeError::~DecodeError() = default;

Encoder::Encoder() noexcept = default;
Encoder::~Encoder() = default;
Encoder::Encoder(Encoder&& other) noexcept = default;
Encoder& Encoder::operator=(Encoder&& other) noexcept = default;

Decoder::Decoder() noexcept = default;
Decoder::~Decoder() = default;
Decoder::Decoder(Decoder&& other) noexcept = default;
Decoder& Decoder::operator=(Decoder&& other) noexcept = default;

}  // namespace tavik::norix
