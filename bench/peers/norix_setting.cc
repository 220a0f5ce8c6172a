// norix itself, through its public entry points over memory endpoints.
#include <string>
#include <vector>

#include "codec_setting.h"
#include "norix_codec.h"

namespace tavik::norix::bench {

namespace {

// The lambdas capture level and threads by value because they outlive this call. The thread count
// is also stored in the setting, where the measurement reads it to choose the number of cores.
CodecSetting NorixSetting(int level, int threads) {
  return {"norix", std::to_string(level),
          [](size_t size) { return static_cast<size_t>(CompressBound(size)); },
          [level, threads](const uint8_t* src, size_t size, uint8_t* dst,
                           size_t capacity) -> size_t {
            MemoryInputter source({src, size});
            BufferOutputter sink({dst, capacity});
            QuietHandler handler;
            // Encode reports success as 0, while a compress callback reports failure as 0, so the
            // result is translated here.
            if (Encode(source, sink, handler, EncodeOptions{level, threads}) != 0) {
              return 0;
            }
            return sink.byte_count;
          },
          [](const uint8_t* src, size_t size, uint8_t* dst,
             size_t original_size) {
            MemoryInputter source({src, size});
            BufferOutputter sink({dst, original_size});
            QuietHandler handler;
            // A clean return is not enough: if 100 bytes are expected and 99 arrive, the call
            // counts as failed.
            return Decode(source, sink, handler) == 0 &&
                   sink.byte_count == original_size;
          },
          threads};
}

}  // namespace

void AddNorixSettings(std::vector<CodecSetting>& settings) {
  for (int level = 0; level <= 4; ++level) {
    settings.push_back(NorixSetting(level, 1));
  }
}

void AddNorixThreadSettings(std::vector<CodecSetting>& settings,
                            const std::vector<int>& threads) {
  // Threads vary fastest: counts 1 and 2 give level 0 on 1 and 2, then level 4 on 1 and 2.
  for (int level : {0, 4}) {
    for (int n : threads) settings.push_back(NorixSetting(level, n));
  }
}

}  // namespace tavik::norix::bench
