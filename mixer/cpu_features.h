// The vector instruction sets this processor has, checked once for the whole
// mixer: each kernel with a wide form (the sinc converter's, the carts') asks
// here which one to run. Any thread; never on the render path itself (the
// kernels' owners keep their choice).
#pragma once

namespace tarvik {

struct CpuFeatures {
  bool avx = false;
  bool avx2_fma = false;  // AVX2 and FMA together
  bool avx512 = false;    // AVX-512F, with AVX2 and FMA
};

// What the processor has; all false off x86.
const CpuFeatures& cpu_features() noexcept;

}  // namespace tarvik
