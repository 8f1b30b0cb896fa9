// The carts' inner loops, shared by the portable build and the x86 one
// (cart_kernels_x86.cpp): reading a slot's frames at fractional positions
// and adding them into a run's sum, one, two (SSE2) or four (AVX) frames at
// a time, every width giving the same sums bit for bit. Private to the cart
// bank; render path only, so nothing here allocates, locks or calls out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mixer/track.h"

#if defined(__x86_64__) || defined(__i386__)
#define TARVIK_CARTS_X86 1
#endif

namespace tarvik::cart_kernels {

// The frame at position p of audio whose last frame is f[last], for a p that
// is never negative and below last + 1: its whole part is the index.
inline Frame interpolate_within(const Frame* f, std::int64_t last, double p) noexcept {
  const auto i = static_cast<std::int64_t>(p);
  const Frame f0 = f[i];
  const Frame f1 = f[i < last ? i + 1 : last];
  const float t = static_cast<float>(p - static_cast<double>(i));
  return {f0.left + (f1.left - f0.left) * t, f0.right + (f1.right - f0.right) * t};
}

#if defined(__SSE2__)
// Frames k and k + 1 of a slot read at positions p[0] and p[1] (each below
// the end, p 16-byte aligned), interpolated as interpolate_within does. A slot
// holds at most kCartSlotMaxFrames, well within 32 bits, so the two positions
// convert to whole frames at once.
inline __m128 interpolate_pair(const Frame* f, int top, const double* p) noexcept {
  const __m128d at = _mm_load_pd(p);
  const __m128i whole = _mm_cvttpd_epi32(at);
  const __m128 t = _mm_cvtpd_ps(_mm_sub_pd(at, _mm_cvtepi32_pd(whole)));
  const __m128 tt = _mm_unpacklo_ps(t, t);  // t0 t0 t1 t1
  const int i0 = _mm_cvtsi128_si32(whole);
  const int i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1));
  __m128 a, b;  // the frames at i0 and i1, and those after them
  if (i1 < top) {  // i0 <= i1: both frames after them are in the audio
    const __m128 x0 = _mm_loadu_ps(&f[i0].left);
    const __m128 x1 = _mm_loadu_ps(&f[i1].left);
    a = _mm_movelh_ps(x0, x1);
    b = _mm_movehl_ps(x1, x0);
  } else {
    const int j0 = i0 < top ? i0 + 1 : top;
    a = _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f + i0))),
                     reinterpret_cast<const __m64*>(f + i1));
    b = _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f + j0))),
                     reinterpret_cast<const __m64*>(f + top));
  }
  return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), tt));
}
#endif

// Adds frames 0..count-1 of one slot, read at the positions `at` (each below
// the end), at `volume` into `sum`: the same sums as interpolate_within frame
// by frame, two frames at a time where the processor allows. `at` and `sum`
// are 16-byte aligned.
inline void add_slot_run(const Frame* f, std::int64_t last, const double* at, std::size_t count, float volume,
                         Frame* sum) noexcept {
  std::size_t k = 0;
#if defined(__SSE2__)
  if (last < 0x7fffffff) {
    const auto top = static_cast<int>(last);
    const __m128 gain = _mm_set1_ps(volume);
    for (; k + 2 <= count; k += 2) {
      float* out = &sum[k].left;
      _mm_store_ps(out, _mm_add_ps(_mm_load_ps(out), _mm_mul_ps(interpolate_pair(f, top, at + k), gain)));
    }
  }
#endif
  for (; k < count; ++k) {
    const Frame v = interpolate_within(f, last, at[k]);
    sum[k].left += v.left * volume;
    sum[k].right += v.right * volume;
  }
}

// Four slots added as add_slot_run would add them one after the other: frame
// by frame each sum takes the four in order, held in a register between
// them. Each slot's frames 0..count[j]-1 are added.
inline void add_four_slot_runs(const Frame* const* f, const std::int64_t* last, const double* const* at,
                               const std::size_t* count, const float* volume, Frame* sum) noexcept {
  std::size_t k = 0;
#if defined(__SSE2__)
  if (last[0] < 0x7fffffff && last[1] < 0x7fffffff && last[2] < 0x7fffffff && last[3] < 0x7fffffff) {
    const std::size_t both = std::min(std::min(count[0], count[1]), std::min(count[2], count[3])) & ~std::size_t{1};
    const int t0 = static_cast<int>(last[0]), t1 = static_cast<int>(last[1]), t2 = static_cast<int>(last[2]),
              t3 = static_cast<int>(last[3]);
    const __m128 g0 = _mm_set1_ps(volume[0]), g1 = _mm_set1_ps(volume[1]), g2 = _mm_set1_ps(volume[2]),
                 g3 = _mm_set1_ps(volume[3]);
    for (; k < both; k += 2) {
      float* out = &sum[k].left;
      __m128 s = _mm_load_ps(out);
      s = _mm_add_ps(s, _mm_mul_ps(interpolate_pair(f[0], t0, at[0] + k), g0));
      s = _mm_add_ps(s, _mm_mul_ps(interpolate_pair(f[1], t1, at[1] + k), g1));
      s = _mm_add_ps(s, _mm_mul_ps(interpolate_pair(f[2], t2, at[2] + k), g2));
      s = _mm_add_ps(s, _mm_mul_ps(interpolate_pair(f[3], t3, at[3] + k), g3));
      _mm_store_ps(out, s);
    }
  }
#endif
  for (std::size_t j = 0; j < 4; ++j)
    add_slot_run(f[j], last[j], at[j] + k, count[j] - k, volume[j], sum + k);
}

#if TARVIK_CARTS_X86
// add_four_slot_runs four frames at a time with AVX: the same sums in the
// same order. Only where the processor has AVX (cpu_features()).
void add_four_slot_runs_avx(const Frame* const* f, const std::int64_t* last, const double* const* at,
                            const std::size_t* count, const float* volume, Frame* sum) noexcept;
#endif

}  // namespace tarvik::cart_kernels
