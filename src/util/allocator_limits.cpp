/*
 * Pins glibc's mmap and trim thresholds through mallopt; setting either one also stops their
 * automatic adjustment.
 */
#include "util/allocator_limits.h"

#include <malloc.h>

namespace tarvik {

void fix_allocator_thresholds() noexcept {
  constexpr int kMapped = 16 * 1024 * 1024;
  constexpr int kKeptAtTop = 16 * 1024 * 1024;
  (void)mallopt(M_MMAP_THRESHOLD, kMapped);
  (void)mallopt(M_TRIM_THRESHOLD, kKeptAtTop);
}

}  // namespace tarvik
