// The settings this binary was built with, in the order the report lists
// them.
#include "codec_setting.h"

namespace tavik::norix::bench {

// Each call appends to the same vector, so the order of the calls is the order of the report.
// norix is always present, while a peer whose macro is undefined adds nothing: with only zlib
// enabled, the list is the norix settings followed by zlib's.
std::vector<CodecSetting> AllSettings() {
  std::vector<CodecSetting> settings;
  AddNorixSettings(settings);
#ifdef NORIX_BENCH_HAVE_ZSTD
  AddZstdSettings(settings);
#endif
#ifdef NORIX_BENCH_HAVE_ZLIB
  AddZlibSettings(settings);
#endif
#ifdef NORIX_BENCH_HAVE_LIBDEFLATE
  AddLibdeflateSettings(settings);
#endif
#ifdef NORIX_BENCH_HAVE_BROTLI
  AddBrotliSettings(settings);
#endif
#ifdef NORIX_BENCH_HAVE_LZMA
  AddLzmaSettings(settings);
#endif
#ifdef NORIX_BENCH_HAVE_BZIP2
  AddBzip2Settings(settings);
#endif
#ifdef NORIX_BENCH_HAVE_LZ4
  AddLz4Settings(settings);
#endif
  return settings;
}

// Every codec receives the whole list of thread counts, so the result is grouped by codec first.
std::vector<CodecSetting> ThreadSettings(const std::vector<int>& threads) {
  std::vector<CodecSetting> settings;
  AddNorixThreadSettings(settings, threads);
#ifdef NORIX_BENCH_HAVE_ZSTD
  AddZstdThreadSettings(settings, threads);
#endif
#ifdef NORIX_BENCH_HAVE_LZMA
  AddLzmaThreadSettings(settings, threads);
#endif
  return settings;
}

const char* PeersLeftOut() { return NORIX_BENCH_PEERS_LEFT_OUT; }

}  // namespace tavik::norix::bench
