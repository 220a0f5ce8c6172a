// xz through liblzma's buffer calls: the .xz container at the default preset.
#include <lzma.h>

#include <cstdint>

#include "codec_setting.h"

namespace tavik::norix::bench {

void AddLzmaSettings(std::vector<CodecSetting>& settings) {
  for (uint32_t preset : {6u}) {
    settings.push_back(
        {"xz", std::to_string(preset),
         [](size_t size) { return lzma_stream_buffer_bound(size); },
         [preset](const uint8_t* src, size_t size, uint8_t* dst,
                  size_t capacity) -> size_t {
           size_t n = 0;
           return lzma_easy_buffer_encode(preset, LZMA_CHECK_CRC64, nullptr,
                                          src, size, dst, &n,
                                          capacity) == LZMA_OK
                      ? n
                      : 0;
         },
         [](const uint8_t* src, size_t size, uint8_t* dst,
            size_t original_size) {
           uint64_t memory_limit = UINT64_MAX;
           size_t in_position = 0;
           size_t out_position = 0;
           return lzma_stream_buffer_decode(&memory_limit, 0, nullptr, src,
                                            &in_position, size, dst,
                                            &out_position,
                                            original_size) == LZMA_OK &&
                  out_position == original_size;
         }});
  }
}

}  // namespace tavik::norix::bench
