// norix through its C interface: the one-shot calls, and one compression
// and one decompression context kept across calls.
#include <memory>
#include <string>

#include "call_settings.h"
#include "norix.h"

namespace tavik::norix::bench {
namespace {

size_t NorixBound(size_t size) { return norix_compress_bound(size); }

}  // namespace

void AddNorixCallSettings(const std::vector<int>& levels,
                          std::vector<CodecSetting>& settings) {
  // One pair of contexts serves the reused settings of all levels: with levels 0, 2 and 4, six
  // settings are added and three of them share this pair. Their calls must therefore not overlap.
  // The lambdas' shared ownership keeps both contexts alive after this function returns.
  std::shared_ptr<norix_cctx> cctx(norix_cctx_create(), norix_cctx_free);
  std::shared_ptr<norix_dctx> dctx(norix_dctx_create(), norix_dctx_free);
  for (int level : levels) {
    settings.push_back(
        {"norix", std::to_string(level) + " fresh", NorixBound,
         [level](const uint8_t* src, size_t size, uint8_t* dst,
                 size_t capacity) -> size_t {
           size_t n = 0;
           // Folds status and size into one value: 0 means failure, which Prepare relies on to
           // mark a non-empty input's cell as failed.
           return norix_compress(src, size, dst, capacity, &n, level) == NORIX_OK
                      ? n
                      : 0;
         },
         [](const uint8_t* src, size_t size, uint8_t* dst, size_t original) {
           size_t n = 0;
           // A successful status is not enough; the call must also have produced exactly
           // `original` bytes.
           return norix_decompress(src, size, dst, original, &n) == NORIX_OK &&
                  n == original;
         }});
    settings.push_back(
        {"norix", std::to_string(level) + " reused", NorixBound,
         [cctx, level](const uint8_t* src, size_t size, uint8_t* dst,
                       size_t capacity) -> size_t {
           size_t n = 0;
           // The level goes in with each call, which lets one context serve settings of different
           // levels.
           return norix_compress_cctx(cctx.get(), src, size, dst, capacity, &n,
                                      level) == NORIX_OK
                      ? n
                      : 0;
         },
         [dctx](const uint8_t* src, size_t size, uint8_t* dst,
                size_t original) {
           size_t n = 0;
           return norix_decompress_dctx(dctx.get(), src, size, dst, original,
                                        &n) == NORIX_OK &&
                  n == original;
         }});
  }
}

}  // namespace tavik::norix::bench
