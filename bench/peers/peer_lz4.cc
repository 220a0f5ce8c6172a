// lz4: the fast block compressor and its high-compression variant.
#include <lz4.h>
#include <lz4hc.h>

#include "codec_setting.h"

namespace tavik::norix::bench {
namespace {

size_t Lz4Bound(size_t size) {
  // LZ4 counts sizes in int, hence the narrowing here and in the calls below. The bound is 0 for
  // an input above LZ4_MAX_INPUT_SIZE, a little under 2 GiB.
  return static_cast<size_t>(LZ4_compressBound(static_cast<int>(size)));
}

bool Lz4Decompress(const uint8_t* src, size_t size, uint8_t* dst,
                   size_t original_size) {
  // The call returns the number of bytes written, or a negative number for a malformed stream, so
  // this one comparison rejects both an error and a short result.
  return LZ4_decompress_safe(reinterpret_cast<const char*>(src),
                             reinterpret_cast<char*>(dst),
                             static_cast<int>(size),
                             static_cast<int>(original_size)) ==
         static_cast<int>(original_size);
}

}  // namespace

void AddLz4Settings(std::vector<CodecSetting>& settings) {
  settings.push_back(
      {"lz4", "default", Lz4Bound,
       [](const uint8_t* src, size_t size, uint8_t* dst,
          size_t capacity) -> size_t {
         const int n = LZ4_compress_default(
             reinterpret_cast<const char*>(src), reinterpret_cast<char*>(dst),
             static_cast<int>(size), static_cast<int>(capacity));
         // LZ4 returns 0 when the output does not fit, so 0 stands for failure here.
         return n > 0 ? static_cast<size_t>(n) : 0;
       },
       Lz4Decompress});
  settings.push_back(
      {"lz4", "HC 9", Lz4Bound,
       [](const uint8_t* src, size_t size, uint8_t* dst,
          size_t capacity) -> size_t {
         // The 9 is the HC level. Both variants write the same block format, so they share
         // Lz4Decompress.
         const int n = LZ4_compress_HC(
             reinterpret_cast<const char*>(src), reinterpret_cast<char*>(dst),
             static_cast<int>(size), static_cast<int>(capacity), 9);
         return n > 0 ? static_cast<size_t>(n) : 0;
       },
       Lz4Decompress});
}

}  // namespace tavik::norix::bench
