#include "util/allocator_limits.h"

#include <malloc.h>

namespace tarvik {

void fix_allocator_thresholds() noexcept {
  constexpr int kMapped = 16 * 1024 * 1024;
  constexpr int kKeptAtTop = 16 * 1024 * 1024;
  constexpr int kArenas = 2;
  (void)mallopt(M_MMAP_THRESHOLD, kMapped);
  (void)mallopt(M_TRIM_THRESHOLD, kKeptAtTop);
  (void)mallopt(M_ARENA_MAX, kArenas);
}

void return_free_heap_memory() noexcept { (void)malloc_trim(0); }

}  // namespace tarvik
