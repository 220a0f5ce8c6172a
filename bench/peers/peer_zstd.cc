// zstd through its one-shot calls (a fresh context per call), at the levels
// from fast to strong that users usually pick; on worker threads through a
// context with ZSTD_c_nbWorkers, whose jobs it compresses side by side.
#include <zstd.h>

#include "codec_setting.h"

namespace tavik::norix::bench {
namespace {

bool ZstdDecompress(const uint8_t* src, size_t size, uint8_t* dst,
                    size_t original_size) {
  const size_t n = ZSTD_decompress(dst, original_size, src, size);
  return !ZSTD_isError(n) && n == original_size;
}

// `threads` 1 is the one-shot call; more are workers besides the caller.
size_t ZstdCompress(int level, int threads, const uint8_t* src, size_t size,
                    uint8_t* dst, size_t capacity) {
  if (threads == 1) {
    const size_t n = ZSTD_compress(dst, capacity, src, size, level);
    return ZSTD_isError(n) ? 0 : n;
  }
  ZSTD_CCtx* context = ZSTD_createCCtx();
  if (context == nullptr) return 0;
  size_t n = ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
  if (!ZSTD_isError(n)) {
    n = ZSTD_CCtx_setParameter(context, ZSTD_c_nbWorkers, threads);
  }
  if (!ZSTD_isError(n)) n = ZSTD_compress2(context, dst, capacity, src, size);
  ZSTD_freeCCtx(context);
  return ZSTD_isError(n) ? 0 : n;
}

CodecSetting ZstdSetting(int level, int threads) {
  return {"zstd", std::to_string(level),
          [](size_t size) { return ZSTD_compressBound(size); },
          [level, threads](const uint8_t* src, size_t size, uint8_t* dst,
                           size_t capacity) {
            return ZstdCompress(level, threads, src, size, dst, capacity);
          },
          ZstdDecompress, threads};
}

}  // namespace

void AddZstdSettings(std::vector<CodecSetting>& settings) {
  for (int level : {1, 3, 5, 6, 7, 8, 9, 12, 19}) {
    settings.push_back(ZstdSetting(level, 1));
  }
}

void AddZstdThreadSettings(std::vector<CodecSetting>& settings,
                           const std::vector<int>& threads) {
  for (int level : {5, 8}) {
    for (int n : threads) settings.push_back(ZstdSetting(level, n));
  }
}

}  // namespace tavik::norix::bench
