// The handler of the one-shot calls, which report no progress.
#ifndef NORIX_QUIET_HANDLER_H
#define NORIX_QUIET_HANDLER_H

#include <cstdint>

#include "norix_stream.h"

namespace tavik::norix {

class QuietHandler final : public ActionHandler {
 public:
  void OnStart() override {}
  void OnFinish() override {}
  void OnBlock(const uint8_t*, uint64_t) override {}
};

}  // namespace tavik::norix

#endif  // NORIX_QUIET_HANDLER_H
