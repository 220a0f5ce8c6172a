// xz through liblzma: the .xz container at the default preset, through the
// buffer calls on one thread and through the multithreaded stream encoder,
// which codes blocks of three dictionary sizes side by side, on more.
#include <lzma.h>

#include <cstdint>

#include "codec_setting.h"

namespace tavik::norix::bench {
namespace {

bool LzmaDecompress(const uint8_t* src, size_t size, uint8_t* dst,
                    size_t original_size) {
  uint64_t memory_limit = UINT64_MAX;
  size_t in_position = 0;
  size_t out_position = 0;
  return lzma_stream_buffer_decode(&memory_limit, 0, nullptr, src,
                                   &in_position, size, dst, &out_position,
                                   original_size) == LZMA_OK &&
         out_position == original_size;
}

size_t LzmaCompress(uint32_t preset, int threads, const uint8_t* src,
                    size_t size, uint8_t* dst, size_t capacity) {
  if (threads == 1) {
    size_t n = 0;
    return lzma_easy_buffer_encode(preset, LZMA_CHECK_CRC64, nullptr, src,
                                   size, dst, &n, capacity) == LZMA_OK
               ? n
               : 0;
  }
  lzma_mt options{};
  options.threads = static_cast<uint32_t>(threads);
  options.preset = preset;
  options.check = LZMA_CHECK_CRC64;
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_stream_encoder_mt(&stream, &options) != LZMA_OK) return 0;
  stream.next_in = src;
  stream.avail_in = size;
  stream.next_out = dst;
  stream.avail_out = capacity;
  lzma_ret ret = LZMA_OK;
  while (ret == LZMA_OK) ret = lzma_code(&stream, LZMA_FINISH);
  const size_t n = stream.total_out;
  lzma_end(&stream);
  return ret == LZMA_STREAM_END ? n : 0;
}

CodecSetting LzmaSetting(uint32_t preset, int threads) {
  // Room for the headers of the many blocks of the threaded form, too.
  const size_t extra = threads == 1 ? 0 : 1 << 20;
  return {"xz", std::to_string(preset),
          [extra](size_t size) { return lzma_stream_buffer_bound(size) + extra; },
          [preset, threads](const uint8_t* src, size_t size, uint8_t* dst,
                            size_t capacity) {
            return LzmaCompress(preset, threads, src, size, dst, capacity);
          },
          LzmaDecompress, threads};
}

}  // namespace

void AddLzmaSettings(std::vector<CodecSetting>& settings) {
  settings.push_back(LzmaSetting(6, 1));
}

void AddLzmaThreadSettings(std::vector<CodecSetting>& settings,
                           const std::vector<int>& threads) {
  for (int n : threads) settings.push_back(LzmaSetting(6, n));
}

}  // namespace tavik::norix::bench
