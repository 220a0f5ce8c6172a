// brotli's one-shot calls with the default 4 MiB window, at two qualities.
#include <brotli/decode.h>
#include <brotli/encode.h>

#include "codec_setting.h"

namespace tavik::norix::bench {

void AddBrotliSettings(std::vector<CodecSetting>& settings) {
  for (int quality : {5, 9}) {
    settings.push_back(
        {"brotli", std::to_string(quality),
         [](size_t size) { return BrotliEncoderMaxCompressedSize(size); },
         [quality](const uint8_t* src, size_t size, uint8_t* dst,
                   size_t capacity) -> size_t {
           // Goes in as the room in dst and comes back as the compressed size, which is returned
           // on success; a failed call gives 0.
           size_t n = capacity;
           return BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW,
                                        BROTLI_DEFAULT_MODE, size, src, &n,
                                        dst)
                      ? n
                      : 0;
         },
         [](const uint8_t* src, size_t size, uint8_t* dst,
            size_t original_size) {
           // Again both input and output: the room in dst before the call, the bytes written after
           // it. Comparing it with original_size rejects a valid stream that restores too little.
           size_t n = original_size;
           return BrotliDecoderDecompress(size, src, &n, dst) ==
                      BROTLI_DECODER_RESULT_SUCCESS &&
                  n == original_size;
         }});
  }
}

}  // namespace tavik::norix::bench
