// norix itself, through its public entry points over memory endpoints.
#include <exception>

#include "../memory_endpoints.h"
#include "codec_setting.h"
#include "norix_codec.h"

namespace tavik::norix::bench {

void AddNorixSettings(std::vector<CodecSetting>& settings) {
  for (int level = 0; level <= 4; ++level) {
    settings.push_back(
        {"norix", std::to_string(level),
         [](size_t size) { return static_cast<size_t>(CompressBound(size)); },
         [level](const uint8_t* src, size_t size, uint8_t* dst,
                 size_t capacity) -> size_t {
           MemoryInputter source(src, size);
           MemoryOutputter sink(dst, capacity);
           QuietActionHandler handler;
           if (Encode(source, sink, handler, level) != 0) return 0;
           return sink.size();
         },
         [](const uint8_t* src, size_t size, uint8_t* dst,
            size_t original_size) {
           MemoryInputter source(src, size);
           MemoryOutputter sink(dst, original_size);
           QuietActionHandler handler;
           return Decode(source, sink, handler) == 0 &&
                  sink.size() == original_size;
         }});
  }
}

}  // namespace tavik::norix::bench
