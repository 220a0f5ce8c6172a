// Huge-page advice for the work areas.
#include "work_areas.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tavik::norix {

void AdviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // The advice needs whole pages; the system then backs the 2 MiB-aligned
  // stretches inside with huge pages. Advice only: where it declines,
  // ordinary pages serve as well.
  constexpr uintptr_t kPage = 4096;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kPage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace tavik::norix
