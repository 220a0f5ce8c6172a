// libdeflate, raw deflate with a compressor and decompressor made per call:
// its default level and its strongest.
#include <libdeflate.h>

#include "codec_setting.h"

namespace tavik::norix::bench {

void AddLibdeflateSettings(std::vector<CodecSetting>& settings) {
  for (int level : {6, 12}) {
    settings.push_back(
        {"libdeflate", std::to_string(level),
         [level](size_t size) {
           // The bound is asked of a compressor of the same level, made just for this question and
           // released again.
           libdeflate_compressor* c = libdeflate_alloc_compressor(level);
           const size_t bound = libdeflate_deflate_compress_bound(c, size);
           libdeflate_free_compressor(c);
           return bound;
         },
         [level](const uint8_t* src, size_t size, uint8_t* dst,
                 size_t capacity) -> size_t {
           libdeflate_compressor* c = libdeflate_alloc_compressor(level);
           if (c == nullptr) return 0;
           // libdeflate returns 0 when the output does not fit in capacity, which already is the
           // failure value a compress call must give.
           const size_t n =
               libdeflate_deflate_compress(c, src, size, dst, capacity);
           libdeflate_free_compressor(c);
           return n;
         },
         [](const uint8_t* src, size_t size, uint8_t* dst,
            size_t original_size) {
           // Allocated and freed inside the call, so the timing includes this setup.
           libdeflate_decompressor* d = libdeflate_alloc_decompressor();
           if (d == nullptr) return false;
           // With a null pointer for the actual size, libdeflate requires the output to fill
           // original_size exactly and reports a shorter result as an error, so no separate size
           // comparison is needed.
           const libdeflate_result result = libdeflate_deflate_decompress(
               d, src, size, dst, original_size, nullptr);
           libdeflate_free_decompressor(d);
           return result == LIBDEFLATE_SUCCESS;
         }});
  }
}

}  // namespace tavik::norix::bench
