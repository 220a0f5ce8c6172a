// lz4's fast compressor, fresh and over one state kept across calls; both
// restore with LZ4_decompress_safe, which keeps no state.
#include <lz4.h>

#include <memory>

#include "call_settings.h"

namespace tavik::norix::bench {

void AddLz4CallSettings(std::vector<CodecSetting>& settings) {
  CodecSetting fresh = FreshSetting(AddLz4Settings, "default");
  CodecSetting reused = fresh;
  fresh.level = "fresh";
  reused.level = "reused";
  std::shared_ptr<char[]> state(new char[LZ4_sizeofState()]);
  reused.compress = [state](const uint8_t* src, size_t size, uint8_t* dst,
                            size_t capacity) -> size_t {
    const int n = LZ4_compress_fast_extState(
        state.get(), reinterpret_cast<const char*>(src),
        reinterpret_cast<char*>(dst), static_cast<int>(size),
        static_cast<int>(capacity), 1);
    return n > 0 ? static_cast<size_t>(n) : 0;
  };
  settings.push_back(fresh);
  settings.push_back(reused);
}

}  // namespace tavik::norix::bench
