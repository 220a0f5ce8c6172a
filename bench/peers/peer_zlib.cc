// zlib's compress2 and uncompress: the classic deflate, fast to best.
#include <zlib.h>

#include "codec_setting.h"

namespace tavik::norix::bench {

void AddZlibSettings(std::vector<CodecSetting>& settings) {
  for (int level : {1, 6, 9}) {
    // The lambda takes level by value because it outlives the loop variable.
    settings.push_back(
        {"zlib", std::to_string(level),
         [](size_t size) { return static_cast<size_t>(compressBound(size)); },
         [level](const uint8_t* src, size_t size, uint8_t* dst,
                 size_t capacity) -> size_t {
           // n goes in as the room in dst and comes back as the compressed size.
           uLongf n = capacity;
           return compress2(dst, &n, src, size, level) == Z_OK ? n : 0;
         },
         [](const uint8_t* src, size_t size, uint8_t* dst,
            size_t original_size) {
           uLongf n = original_size;
           // A valid stream can decode to fewer bytes than expected and still give Z_OK, so the
           // size is compared too.
           return uncompress(dst, &n, src, size) == Z_OK && n == original_size;
         }});
  }
}

}  // namespace tavik::norix::bench
