// The codecs of the per-call comparison, each as a fresh call (the codec
// sets up and releases its state inside the call, as the peer comparison
// runs it) and with a context made once and reused for every call.
#ifndef NORIX_BENCH_CALL_SETTINGS_H
#define NORIX_BENCH_CALL_SETTINGS_H

#include <string>
#include <vector>

#include "../peers/codec_setting.h"

namespace tavik::norix::bench {

// The peer comparison's setting of a codec at `level`, as the fresh form
// here: `add` is that codec's Add...Settings.
CodecSetting FreshSetting(void (*add)(std::vector<CodecSetting>&),
                          const std::string& level);

// norix at each of `levels`: norix_compress and norix_decompress, then the
// same through one norix_cctx and one norix_dctx.
void AddNorixCallSettings(const std::vector<int>& levels,
                          std::vector<CodecSetting>& settings);
// zstd -5: ZSTD_compress and ZSTD_decompress, then ZSTD_compressCCtx and
// ZSTD_decompressDCtx with contexts kept across calls.
void AddZstdCallSettings(std::vector<CodecSetting>& settings);
// lz4: LZ4_compress_default, then LZ4_compress_fast_extState over one
// state; LZ4_decompress_safe for both.
void AddLz4CallSettings(std::vector<CodecSetting>& settings);
// libdeflate 6: a compressor and decompressor made per call, then one pair
// kept across calls.
void AddLibdeflateCallSettings(std::vector<CodecSetting>& settings);

}  // namespace tavik::norix::bench

#endif  // NORIX_BENCH_CALL_SETTINGS_H
