// One codec at one setting, as the peer comparison drives it: whole buffers
// in, whole buffers out, each call creating and releasing its own state.
#ifndef NORIX_BENCH_CODEC_SETTING_H
#define NORIX_BENCH_CODEC_SETTING_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavik::norix::bench {

struct CodecSetting {
  std::string codec;  // "norix", "zstd", ...
  std::string level;  // "3", "HC 9", "default", ...
  // Room the compressed form of `size` bytes may need.
  std::function<size_t(size_t size)> bound;
  // Compresses `src` into `dst` (room for `capacity` bytes); returns the
  // compressed size, or 0 on failure.
  std::function<size_t(const uint8_t* src, size_t size, uint8_t* dst,
                       size_t capacity)>
      compress;
  // Restores exactly `original_size` bytes into `dst`; false on failure.
  std::function<bool(const uint8_t* src, size_t size, uint8_t* dst,
                     size_t original_size)>
      decompress;
  // Threads the compression runs on; it is measured on that many cores.
  int threads = 1;

  std::string Label() const { return codec + " " + level; }
};

// Each adds its codec's settings in the order the report lists them. All but
// norix are compiled only when CMake found the codec's package.
void AddNorixSettings(std::vector<CodecSetting>& settings);
void AddZstdSettings(std::vector<CodecSetting>& settings);
void AddZlibSettings(std::vector<CodecSetting>& settings);
void AddLibdeflateSettings(std::vector<CodecSetting>& settings);
void AddBrotliSettings(std::vector<CodecSetting>& settings);
void AddLzmaSettings(std::vector<CodecSetting>& settings);
void AddBzip2Settings(std::vector<CodecSetting>& settings);
void AddLz4Settings(std::vector<CodecSetting>& settings);

// Every setting built into this binary.
std::vector<CodecSetting> AllSettings();

// The same codecs' multithreaded forms, for the thread-scaling comparison:
// norix levels 0 and 4 and the zstd levels of equal ratio (5 and 8), whose
// workers split the input into jobs, and xz 6, which codes blocks side by
// side; each at every count in `threads` (1 being the plain form).
void AddNorixThreadSettings(std::vector<CodecSetting>& settings,
                            const std::vector<int>& threads);
void AddZstdThreadSettings(std::vector<CodecSetting>& settings,
                           const std::vector<int>& threads);
void AddLzmaThreadSettings(std::vector<CodecSetting>& settings,
                           const std::vector<int>& threads);
std::vector<CodecSetting> ThreadSettings(const std::vector<int>& threads);

// The peers CMake did not find, space-separated ("" when none is missing).
const char* PeersLeftOut();

}  // namespace tavik::norix::bench

#endif  // NORIX_BENCH_CODEC_SETTING_H
