// Checks shared by the fuzz targets: a handler that counts its calls, and a
// check that aborts with the failed condition, which libFuzzer reports as a
// crash and the replay driver as a failed run.
#ifndef NORIX_FUZZ_SUPPORT_H
#define NORIX_FUZZ_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "norix_stream.h"

#define NORIX_FUZZ_CHECK(condition)                                       \
  do {                                                                    \
    if (!(condition)) {                                                   \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__,         \
                   __LINE__, #condition);                                 \
      std::abort();                                                       \
    }                                                                     \
  } while (false)

namespace tavik::norix::fuzz {

class CountingHandler : public ActionHandler {
 public:
  void OnStart() override { ++starts; }
  void OnFinish() override { ++finishes; }
  void OnBlock(const uint8_t*, uint64_t size) override {
    NORIX_FUZZ_CHECK(starts == 1 && finishes == 0);
    ++blocks;
    block_bytes += size;
  }

  int starts = 0;
  int finishes = 0;
  uint64_t blocks = 0;
  uint64_t block_bytes = 0;  // sum of the sizes OnBlock reported
};

}  // namespace tavik::norix::fuzz

#endif  // NORIX_FUZZ_SUPPORT_H
