// Huge-page advice for the work areas.
#include "work_areas.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tavik::norix {

void AdviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Advice only: where the system declines, ordinary pages serve as well.
  madvise(data, size, MADV_HUGEPAGE);
#endif
}

}  // namespace tavik::norix
