// zstd -5, fresh and with reused contexts.
#include <zstd.h>

#include <memory>
#include <string>

#include "call_settings.h"

namespace tavik::norix::bench {

constexpr int kZstdLevel = 5;

void AddZstdCallSettings(std::vector<CodecSetting>& settings) {
  CodecSetting fresh = FreshSetting(AddZstdSettings, std::to_string(kZstdLevel));
  CodecSetting reused = fresh;
  // PrintTargets looks up the labels "zstd 5 fresh" and "zstd 5 reused"; with another level or
  // suffix it finds no match and prints no ratios.
  fresh.level += " fresh";
  reused.level += " reused";
  std::shared_ptr<ZSTD_CCtx> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  std::shared_ptr<ZSTD_DCtx> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  reused.compress = [cctx](const uint8_t* src, size_t size, uint8_t* dst,
                           size_t capacity) -> size_t {
    const size_t n = ZSTD_compressCCtx(cctx.get(), dst, capacity, src, size,
                                       kZstdLevel);
    // zstd returns errors as very large size_t values, so without this mapping a failure would
    // pass for a stream length.
    return ZSTD_isError(n) ? 0 : n;
  };
  reused.decompress = [dctx](const uint8_t* src, size_t size, uint8_t* dst,
                             size_t original) {
    // The comparison also rejects errors, since an error code does not equal a real content size.
    return ZSTD_decompressDCtx(dctx.get(), dst, original, src, size) == original;
  };
  settings.push_back(fresh);
  settings.push_back(reused);
}

}  // namespace tavik::norix::bench
