/*
 * Probes the processor on the first call and returns that stored result from then on.
 */
#include "mixer/cpu_features.h"

namespace tarvik {

namespace {
CpuFeatures check() noexcept {
  CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  f.avx = __builtin_cpu_supports("avx");
  f.avx2_fma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  // Uses avx2_fma, so that must be set first.
  f.avx512 = __builtin_cpu_supports("avx512f") && f.avx2_fma;
#endif
  return f;
}
}  // namespace

const CpuFeatures& cpu_features() noexcept {
  // Threads racing on the first call wait for a single check.
  static const CpuFeatures features = check();
  return features;
}

}  // namespace tarvik
