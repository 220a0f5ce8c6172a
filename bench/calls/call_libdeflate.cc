// libdeflate at its default level 6, raw deflate, fresh and with a
// compressor and decompressor kept across calls.
#include <libdeflate.h>

#include <memory>
#include <string>

#include "call_settings.h"

namespace tavik::norix::bench {

constexpr int kLibdeflateLevel = 6;

void AddLibdeflateCallSettings(std::vector<CodecSetting>& settings) {
  CodecSetting fresh = FreshSetting(AddLibdeflateSettings,
                                     std::to_string(kLibdeflateLevel));
  // Copied before the suffixes are added, so the two settings differ just in their level text and
  // the two calls replaced below.
  CodecSetting reused = fresh;
  fresh.level += " fresh";
  reused.level += " reused";
  // The lambda shares ownership, so the compressor outlives this function and is freed with the
  // last copy of the setting. A unique_ptr capture would make the lambda impossible to copy.
  std::shared_ptr<libdeflate_compressor> compressor(
      libdeflate_alloc_compressor(kLibdeflateLevel), libdeflate_free_compressor);
  std::shared_ptr<libdeflate_decompressor> decompressor(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  reused.compress = [compressor](const uint8_t* src, size_t size, uint8_t* dst,
                                 size_t capacity) {
    return libdeflate_deflate_compress(compressor.get(), src, size, dst,
                                       capacity);
  };
  reused.decompress = [decompressor](const uint8_t* src, size_t size,
                                     uint8_t* dst, size_t original) {
    // With a null pointer for the actual size, libdeflate reports success only if the output is
    // exactly `original` bytes long; a shorter result counts as a failure.
    return libdeflate_deflate_decompress(decompressor.get(), src, size, dst,
                                         original, nullptr) ==
           LIBDEFLATE_SUCCESS;
  };
  settings.push_back(fresh);
  settings.push_back(reused);
}

}  // namespace tavik::norix::bench
