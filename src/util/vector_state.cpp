#include "util/vector_state.h"

#include <cpuid.h>

namespace tarvik {

namespace {

struct VectorFeatures {
  bool avx = false;
  bool in_use_readable = false;  // XGETBV with ECX = 1 tells which state is in use
};

VectorFeatures vector_features() {
  static const VectorFeatures features = [] {
    VectorFeatures f;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
    const bool osxsave = (c & bit_OSXSAVE) != 0;
    f.avx = osxsave && (c & bit_AVX) != 0;
    if (f.avx && __get_cpuid_count(0xd, 1, &a, &b, &c, &d)) f.in_use_readable = (a & (1u << 2)) != 0;
    return f;
  }();
  return features;
}

}  // namespace

void clear_vector_upper_state() noexcept {
  if (vector_features().avx) __asm__ volatile("vzeroupper" ::: "memory");
}

bool vector_upper_state_known() noexcept { return vector_features().in_use_readable; }

bool vector_upper_state_dirty() noexcept {
  if (!vector_features().in_use_readable) return false;
  unsigned low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
  // The upper halves of ymm0-15 (bit 2) or of zmm0-15 (bit 6).
  return (low & ((1u << 2) | (1u << 6))) != 0;
}

}  // namespace tarvik
