// The thread counts that a call over bytes in memory runs with. Threads
// share out whole blocks when compressing and decode the block after the
// one being written, so an input of one block's worth of data gains nothing
// from them and pays for their start and their areas (decoding 1,000 bytes
// took nine times as long on two threads): such a call runs on the calling
// thread. The outcome is the same on any thread count.
#ifndef NORIX_ONE_SHOT_OPTIONS_H
#define NORIX_ONE_SHOT_OPTIONS_H

#include <cstdint>
#include <span>

#include "norix_codec.h"

namespace tavik::norix {

EncodeOptions OneShotOptions(std::span<const uint8_t> data,
                             EncodeOptions options);
DecodeOptions OneShotOptions(std::span<const uint8_t> stream,
                             DecodeOptions options);

}  // namespace tavik::norix

#endif  // NORIX_ONE_SHOT_OPTIONS_H
