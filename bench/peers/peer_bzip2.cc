// bzip2's buffer-to-buffer calls with 900 KB blocks.
#include <bzlib.h>

#include "codec_setting.h"

namespace tavik::norix::bench {

void AddBzip2Settings(std::vector<CodecSetting>& settings) {
  for (int block_size : {9}) {
    // In the bound, the integer division drops the fraction of the 1%, and the last byte of 601
    // makes up for it: 199 bytes give 199 + 1 + 601 = 801, just above 199 + 1.99 + 600.
    settings.push_back(
        {"bzip2", std::to_string(block_size),
         // The documented worst case: 1% larger plus 600 bytes.
         [](size_t size) { return size + size / 100 + 601; },
         [block_size](const uint8_t* src, size_t size, uint8_t* dst,
                      size_t capacity) -> size_t {
           // The library counts in unsigned int, so input size and capacity must both fit that
           // type.
           unsigned int n = static_cast<unsigned int>(capacity);
           // The source parameter is not const in bzip2's interface, hence the cast. The two
           // trailing zeros mean no diagnostic output and the default work factor.
           return BZ2_bzBuffToBuffCompress(
                      reinterpret_cast<char*>(dst), &n,
                      const_cast<char*>(reinterpret_cast<const char*>(src)),
                      static_cast<unsigned int>(size), block_size, 0,
                      0) == BZ_OK
                      ? n
                      : 0;
         },
         [](const uint8_t* src, size_t size, uint8_t* dst,
            size_t original_size) {
           unsigned int n = static_cast<unsigned int>(original_size);
           // The first zero selects the normal decompressor rather than the slower one that uses
           // less memory, which affects both the time and the peak memory measured.
           return BZ2_bzBuffToBuffDecompress(
                      reinterpret_cast<char*>(dst), &n,
                      const_cast<char*>(reinterpret_cast<const char*>(src)),
                      static_cast<unsigned int>(size), 0, 0) == BZ_OK &&
                  n == original_size;
         }});
  }
}

}  // namespace tavik::norix::bench
