// zstd through its one-shot calls (a fresh context per call), at the levels
// from fast to strong that users usually pick.
#include <zstd.h>

#include "codec_setting.h"

namespace tavik::norix::bench {

void AddZstdSettings(std::vector<CodecSetting>& settings) {
  for (int level : {1, 3, 5, 6, 7, 8, 9, 12, 19}) {
    settings.push_back(
        {"zstd", std::to_string(level),
         [](size_t size) { return ZSTD_compressBound(size); },
         [level](const uint8_t* src, size_t size, uint8_t* dst,
                 size_t capacity) -> size_t {
           const size_t n = ZSTD_compress(dst, capacity, src, size, level);
           return ZSTD_isError(n) ? 0 : n;
         },
         [](const uint8_t* src, size_t size, uint8_t* dst,
            size_t original_size) {
           const size_t n = ZSTD_decompress(dst, original_size, src, size);
           return !ZSTD_isError(n) && n == original_size;
         }});
  }
}

}  // namespace tavik::norix::bench
