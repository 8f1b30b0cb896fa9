// The carts' AVX inner loop. Its functions carry their own target attribute,
// so the file builds for any x86 machine and the bank uses it where the
// processor has AVX.
#include "mixer/cart_kernels.h"

#if TARVIK_CARTS_X86

#include <immintrin.h>

namespace tarvik::cart_kernels {

#define TARVIK_AVX __attribute__((always_inline, target("avx"))) inline

// Frames lo, lo + 1 in the low half and hi, hi + 1 in the high half.
TARVIK_AVX __m256d frame_pairs(const Frame* f, unsigned lo, unsigned hi) noexcept {
  const __m256 low = _mm256_castps128_ps256(_mm_loadu_ps(&f[lo].left));
  return _mm256_castps_pd(_mm256_insertf128_ps(low, _mm_loadu_ps(&f[hi].left), 1));
}

// Frames k .. k + 3 of a slot read at positions p[0..3] (each below the end),
// interpolated as interpolate_within does: interpolate_pair for four frames.
// The whole parts are unsigned (a position is never negative), so that they
// index without a sign extension.
TARVIK_AVX __m256 interpolate_four(const Frame* f, unsigned top, const double* p) noexcept {
  const __m256d at = _mm256_loadu_pd(p);
  const __m128i whole = _mm256_cvttpd_epi32(at);
  const __m128 t = _mm256_cvtpd_ps(_mm256_sub_pd(at, _mm256_cvtepi32_pd(whole)));
  const __m256 tt = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_unpacklo_ps(t, t)), _mm_unpackhi_ps(t, t), 1);
  const auto i0 = static_cast<unsigned>(_mm_cvtsi128_si32(whole));
  const auto i1 = static_cast<unsigned>(_mm_extract_epi32(whole, 1));
  const auto i2 = static_cast<unsigned>(_mm_extract_epi32(whole, 2));
  const auto i3 = static_cast<unsigned>(_mm_extract_epi32(whole, 3));
  __m256 a, b;  // the frames at i0 .. i3, and those after them
  if (i3 < top) {  // the positions only grow: every frame after them is in the audio
    const __m256d x02 = frame_pairs(f, i0, i2), x13 = frame_pairs(f, i1, i3);
    a = _mm256_castpd_ps(_mm256_unpacklo_pd(x02, x13));
    b = _mm256_castpd_ps(_mm256_unpackhi_pd(x02, x13));
  } else {
    const auto next = [top](unsigned i) { return i < top ? i + 1 : top; };
    const Frame fa[4] = {f[i0], f[i1], f[i2], f[i3]};
    const Frame fb[4] = {f[next(i0)], f[next(i1)], f[next(i2)], f[next(i3)]};
    a = _mm256_loadu_ps(&fa[0].left);
    b = _mm256_loadu_ps(&fb[0].left);
  }
  return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), tt));
}

// add_four_slot_runs four frames at a time: the same sums in the same order.
__attribute__((target("avx"))) void add_four_slot_runs_avx(const Frame* const* f, const std::int64_t* last,
                                                             const double* const* at, const std::size_t* count,
                                                             const float* volume, Frame* sum) noexcept {
  std::size_t k = 0;
  if (last[0] < 0x7fffffff && last[1] < 0x7fffffff && last[2] < 0x7fffffff && last[3] < 0x7fffffff) {
    const std::size_t all = std::min(std::min(count[0], count[1]), std::min(count[2], count[3])) & ~std::size_t{3};
    const auto t0 = static_cast<unsigned>(last[0]), t1 = static_cast<unsigned>(last[1]),
               t2 = static_cast<unsigned>(last[2]), t3 = static_cast<unsigned>(last[3]);
    const __m256 g0 = _mm256_set1_ps(volume[0]), g1 = _mm256_set1_ps(volume[1]), g2 = _mm256_set1_ps(volume[2]),
                 g3 = _mm256_set1_ps(volume[3]);
    for (; k < all; k += 4) {
      float* out = &sum[k].left;
      __m256 s = _mm256_load_ps(out);
      s = _mm256_add_ps(s, _mm256_mul_ps(interpolate_four(f[0], t0, at[0] + k), g0));
      s = _mm256_add_ps(s, _mm256_mul_ps(interpolate_four(f[1], t1, at[1] + k), g1));
      s = _mm256_add_ps(s, _mm256_mul_ps(interpolate_four(f[2], t2, at[2] + k), g2));
      s = _mm256_add_ps(s, _mm256_mul_ps(interpolate_four(f[3], t3, at[3] + k), g3));
      _mm256_store_ps(out, s);
    }
  }
  for (std::size_t j = 0; j < 4; ++j)
    add_slot_run(f[j], last[j], at[j] + k, count[j] - k, volume[j], sum + k);
}

}  // namespace tarvik::cart_kernels

#endif  // TARVIK_CARTS_X86
