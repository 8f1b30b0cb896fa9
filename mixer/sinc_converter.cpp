#include "mixer/sinc_converter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <numeric>

#if defined(__x86_64__) || defined(__i386__)
// GCC 12's AVX-512 header trips -Wuninitialized in its own "undefined" helpers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop
#define TARVIK_SINC_X86 1
#endif

namespace tarvik {

namespace {

constexpr std::size_t kTaps = SincConverter::kSincLength;
constexpr std::size_t kHalf = kTaps / 2;                   // 128 input frames each side
constexpr std::size_t kOver = SincConverter::kOversampling;
constexpr std::size_t kRows = kOver + 3;                   // offsets -1 .. 129 for the cubic's neighbours
constexpr std::int64_t kGridEnd = static_cast<std::int64_t>(kHalf * kOver);  // |m| >= this is outside the window

// Squared 4-term Blackman-Harris window at x input frames from the centre
// (|x| <= 128). With c = cos(pi x / 128) the cosines of the usual form become
// polynomials in c.
double window_bh2(double x) noexcept {
  constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  const double c = std::cos(std::numbers::pi * x / static_cast<double>(kHalf));
  const double w = a0 + a1 * c + a2 * (2.0 * c * c - 1.0) + a3 * (4.0 * c * c * c - 3.0 * c);
  return w * w;
}

// The kernel on the oversampled grid, g[m] = s(m / 128) for m = 0 .. kGridEnd + 1,
// normalised so that the taps of a phase sum to 1 on average (unity DC gain).
std::vector<double> kernel_grid(double cutoff) {
  std::vector<double> g(static_cast<std::size_t>(kGridEnd) + 2, 0.0);
  for (std::int64_t m = 0; m < kGridEnd; ++m) {
    const double x = static_cast<double>(m) / static_cast<double>(kOver);
    const double a = std::numbers::pi * cutoff * x;
    const double sinc = m == 0 ? 1.0 : std::sin(a) / a;
    g[static_cast<std::size_t>(m)] = cutoff * sinc * window_bh2(x);
  }
  double sum = g[0];
  for (std::int64_t m = 1; m < kGridEnd; ++m) sum += 2.0 * g[static_cast<std::size_t>(m)];
  const double scale = static_cast<double>(kOver) / sum;
  for (double& v : g) v *= scale;
  return g;
}

inline double grid_at(const std::vector<double>& g, std::int64_t m) noexcept {
  const std::int64_t a = m < 0 ? -m : m;
  return a >= kGridEnd ? 0.0 : g[static_cast<std::size_t>(a)];
}

// Lagrange weights of the four table points around fraction b (between the
// second and third point).
inline void cubic_weights(double b, double w[4]) noexcept {
  w[0] = -b * (b - 1.0) * (b - 2.0) / 6.0;
  w[1] = (b + 1.0) * (b - 1.0) * (b - 2.0) / 2.0;
  w[2] = -(b + 1.0) * b * (b - 2.0) / 2.0;
  w[3] = (b + 1.0) * b * (b - 1.0) / 6.0;
}

// ---- the chunk loop: 128 outputs, each 256 taps against both channel planes ----

// Everything one chunk needs, copied into locals so that the loop keeps its
// position in registers.
struct Chunk {
  const float* phases;  // cached kernels, or null
  const float* table;   // oversampled rows when not cached
  const float* hl;
  const float* hr;
  float* out;
  std::int64_t pos;  // relative to the history's first frame
  std::uint64_t rem;
  std::uint64_t q, step_whole, step_rem;
  double phase_scale;
  std::size_t first_wanted;
};

// Weights of output frame at phase rem, interpolating between table rows.
inline std::size_t interp_row(const Chunk& c, float w[4]) noexcept {
  const double x = static_cast<double>(c.rem) * c.phase_scale;
  std::size_t a = static_cast<std::size_t>(x);
  if (a > kOver - 1) a = kOver - 1;
  double wd[4];
  cubic_weights(x - static_cast<double>(a), wd);
  for (int i = 0; i < 4; ++i) w[i] = static_cast<float>(wd[i]);
  return a;
}

inline void advance(Chunk& c) noexcept {
  c.pos += static_cast<std::int64_t>(c.step_whole);
  c.rem += c.step_rem;
  if (c.rem >= c.q) {
    c.rem -= c.q;
    ++c.pos;
  }
}

// The loop itself, shared by every instruction set: DOT(kernel, xl, xr, out)
// and DOT_INTERP(rows, w, xl, xr, out) write one interleaved frame.
#define TARVIK_SINC_CHUNK_LOOP(DOT, DOT_INTERP)                                                   \
  for (std::size_t k = 0; k < SincConverter::kChunkFrames; ++k) {                                 \
    float* o = c.out + 2 * k;                                                                     \
    if (k >= c.first_wanted) {                                                                    \
      const std::size_t off = static_cast<std::size_t>(c.pos) - (kHalf - 1);                     \
      if (c.phases) {                                                                             \
        DOT(c.phases + static_cast<std::size_t>(c.rem) * kTaps, c.hl + off, c.hr + off, o);       \
      } else {                                                                                    \
        float w[4];                                                                               \
        const std::size_t a = interp_row(c, w);                                                   \
        DOT_INTERP(c.table + a * kTaps, w, c.hl + off, c.hr + off, o);                            \
      }                                                                                           \
    } else {                                                                                      \
      o[0] = 0.0f;                                                                                \
      o[1] = 0.0f;                                                                                \
    }                                                                                             \
    advance(c);                                                                                   \
  }

inline void dot_scalar(const float* k, const float* xl, const float* xr, float* o) noexcept {
  float l[4] = {}, r[4] = {};
  for (std::size_t j = 0; j < kTaps; j += 4)
    for (std::size_t u = 0; u < 4; ++u) {
      l[u] += k[j + u] * xl[j + u];
      r[u] += k[j + u] * xr[j + u];
    }
  o[0] = (l[0] + l[1]) + (l[2] + l[3]);
  o[1] = (r[0] + r[1]) + (r[2] + r[3]);
}

inline void dot_interp_scalar(const float* rows, const float* w, const float* xl, const float* xr,
                              float* o) noexcept {
  float l[4] = {}, r[4] = {};
  for (std::size_t j = 0; j < kTaps; j += 4)
    for (std::size_t u = 0; u < 4; ++u) {
      const std::size_t i = j + u;
      const float k = w[0] * rows[i] + w[1] * rows[kTaps + i] + w[2] * rows[2 * kTaps + i] +
                      w[3] * rows[3 * kTaps + i];
      l[u] += k * xl[i];
      r[u] += k * xr[i];
    }
  o[0] = (l[0] + l[1]) + (l[2] + l[3]);
  o[1] = (r[0] + r[1]) + (r[2] + r[3]);
}

void chunk_scalar(Chunk& c) noexcept { TARVIK_SINC_CHUNK_LOOP(dot_scalar, dot_interp_scalar) }

// ---- the block plan: 16 outputs against a band of `width` columns ----
//
// band[16 c + t] is the tap output t applies to input frame xl[c]; the 16
// outputs are written interleaved to o[0 .. 31].

constexpr std::size_t kLanes = SincConverter::kBlockFrames;

void block_scalar(const float* band, std::size_t width, const float* xl, const float* xr, float* o) noexcept {
  // From both edges of the band towards the middle, where the large taps are:
  // added last, they do not swamp the small ones.
  float la[kLanes] = {}, ra[kLanes] = {}, lb[kLanes] = {}, rb[kLanes] = {};
  const std::size_t half = width / 2;
  for (std::size_t c = 0; c < half; ++c) {
    const float* m = band + c * kLanes;
    for (std::size_t t = 0; t < kLanes; ++t) {
      la[t] += m[t] * xl[c];
      ra[t] += m[t] * xr[c];
    }
  }
  for (std::size_t c = width; c-- > half;) {
    const float* m = band + c * kLanes;
    for (std::size_t t = 0; t < kLanes; ++t) {
      lb[t] += m[t] * xl[c];
      rb[t] += m[t] * xr[c];
    }
  }
  for (std::size_t t = 0; t < kLanes; ++t) {
    o[2 * t] = la[t] + lb[t];
    o[2 * t + 1] = ra[t] + rb[t];
  }
}

#if TARVIK_SINC_X86

#define TARVIK_SSE2 __attribute__((always_inline)) inline
#define TARVIK_AVX2 __attribute__((always_inline, target("avx2,fma"))) inline
#define TARVIK_AVX512 __attribute__((always_inline, target("avx512f,avx2,fma"))) inline

// Sums of l and r stored as the interleaved frame (left, right).
TARVIK_SSE2 void store_sums128(__m128 l, __m128 r, float* o) noexcept {
  const __m128 t = _mm_add_ps(_mm_unpacklo_ps(l, r), _mm_unpackhi_ps(l, r));  // l0+l2 r0+r2 l1+l3 r1+r3
  const __m128 s = _mm_add_ps(t, _mm_movehl_ps(t, t));
  _mm_storel_pi(reinterpret_cast<__m64*>(o), s);
}

TARVIK_SSE2 void dot_sse2(const float* k, const float* xl, const float* xr, float* o) noexcept {
  __m128 l0 = _mm_setzero_ps(), l1 = l0, l2 = l0, l3 = l0, r0 = l0, r1 = l0, r2 = l0, r3 = l0;
  for (std::size_t j = 0; j < kTaps; j += 16) {
    const __m128 k0 = _mm_loadu_ps(k + j), k1 = _mm_loadu_ps(k + j + 4), k2 = _mm_loadu_ps(k + j + 8),
                 k3 = _mm_loadu_ps(k + j + 12);
    l0 = _mm_add_ps(l0, _mm_mul_ps(k0, _mm_loadu_ps(xl + j)));
    r0 = _mm_add_ps(r0, _mm_mul_ps(k0, _mm_loadu_ps(xr + j)));
    l1 = _mm_add_ps(l1, _mm_mul_ps(k1, _mm_loadu_ps(xl + j + 4)));
    r1 = _mm_add_ps(r1, _mm_mul_ps(k1, _mm_loadu_ps(xr + j + 4)));
    l2 = _mm_add_ps(l2, _mm_mul_ps(k2, _mm_loadu_ps(xl + j + 8)));
    r2 = _mm_add_ps(r2, _mm_mul_ps(k2, _mm_loadu_ps(xr + j + 8)));
    l3 = _mm_add_ps(l3, _mm_mul_ps(k3, _mm_loadu_ps(xl + j + 12)));
    r3 = _mm_add_ps(r3, _mm_mul_ps(k3, _mm_loadu_ps(xr + j + 12)));
  }
  store_sums128(_mm_add_ps(_mm_add_ps(l0, l1), _mm_add_ps(l2, l3)),
                _mm_add_ps(_mm_add_ps(r0, r1), _mm_add_ps(r2, r3)), o);
}

TARVIK_SSE2 void dot_interp_sse2(const float* rows, const float* w, const float* xl, const float* xr,
                                 float* o) noexcept {
  const __m128 w0 = _mm_set1_ps(w[0]), w1 = _mm_set1_ps(w[1]), w2 = _mm_set1_ps(w[2]), w3 = _mm_set1_ps(w[3]);
  __m128 l0 = _mm_setzero_ps(), l1 = l0, r0 = l0, r1 = l0;
  for (std::size_t j = 0; j < kTaps; j += 8) {
    __m128 k0 = _mm_mul_ps(w0, _mm_loadu_ps(rows + j));
    __m128 k1 = _mm_mul_ps(w0, _mm_loadu_ps(rows + j + 4));
    k0 = _mm_add_ps(k0, _mm_mul_ps(w1, _mm_loadu_ps(rows + kTaps + j)));
    k1 = _mm_add_ps(k1, _mm_mul_ps(w1, _mm_loadu_ps(rows + kTaps + j + 4)));
    k0 = _mm_add_ps(k0, _mm_mul_ps(w2, _mm_loadu_ps(rows + 2 * kTaps + j)));
    k1 = _mm_add_ps(k1, _mm_mul_ps(w2, _mm_loadu_ps(rows + 2 * kTaps + j + 4)));
    k0 = _mm_add_ps(k0, _mm_mul_ps(w3, _mm_loadu_ps(rows + 3 * kTaps + j)));
    k1 = _mm_add_ps(k1, _mm_mul_ps(w3, _mm_loadu_ps(rows + 3 * kTaps + j + 4)));
    l0 = _mm_add_ps(l0, _mm_mul_ps(k0, _mm_loadu_ps(xl + j)));
    r0 = _mm_add_ps(r0, _mm_mul_ps(k0, _mm_loadu_ps(xr + j)));
    l1 = _mm_add_ps(l1, _mm_mul_ps(k1, _mm_loadu_ps(xl + j + 4)));
    r1 = _mm_add_ps(r1, _mm_mul_ps(k1, _mm_loadu_ps(xr + j + 4)));
  }
  store_sums128(_mm_add_ps(l0, l1), _mm_add_ps(r0, r1), o);
}

void chunk_sse2(Chunk& c) noexcept { TARVIK_SINC_CHUNK_LOOP(dot_sse2, dot_interp_sse2) }

// Two passes of eight outputs (SSE2 has 16 registers), each from both edges
// of the band towards its middle.
// One column's eight taps (of this pass) into eight outputs' sums.
inline void column_sse2(const float* m, float xl, float xr, __m128& l0, __m128& l1, __m128& r0, __m128& r1) noexcept {
  const __m128 m0 = _mm_loadu_ps(m), m1 = _mm_loadu_ps(m + 4);
  const __m128 x = _mm_set1_ps(xl), y = _mm_set1_ps(xr);
  l0 = _mm_add_ps(l0, _mm_mul_ps(m0, x));
  l1 = _mm_add_ps(l1, _mm_mul_ps(m1, x));
  r0 = _mm_add_ps(r0, _mm_mul_ps(m0, y));
  r1 = _mm_add_ps(r1, _mm_mul_ps(m1, y));
}

void block_sse2(const float* band, std::size_t width, const float* xl, const float* xr, float* o) noexcept {
  for (std::size_t pass = 0; pass < 2; ++pass) {
    const float* mp = band + 8 * pass;
    __m128 la0 = _mm_setzero_ps(), la1 = la0, ra0 = la0, ra1 = la0, lb0 = la0, lb1 = la0, rb0 = la0, rb1 = la0;
    std::size_t a = 0, b = width;
    for (; a + 2 <= b; ++a, --b) {
      column_sse2(mp + a * kLanes, xl[a], xr[a], la0, la1, ra0, ra1);
      column_sse2(mp + (b - 1) * kLanes, xl[b - 1], xr[b - 1], lb0, lb1, rb0, rb1);
    }
    if (a < b) column_sse2(mp + a * kLanes, xl[a], xr[a], la0, la1, ra0, ra1);
    const __m128 l0 = _mm_add_ps(la0, lb0), l1 = _mm_add_ps(la1, lb1);
    const __m128 r0 = _mm_add_ps(ra0, rb0), r1 = _mm_add_ps(ra1, rb1);
    float* op = o + 16 * pass;
    _mm_storeu_ps(op, _mm_unpacklo_ps(l0, r0));
    _mm_storeu_ps(op + 4, _mm_unpackhi_ps(l0, r0));
    _mm_storeu_ps(op + 8, _mm_unpacklo_ps(l1, r1));
    _mm_storeu_ps(op + 12, _mm_unpackhi_ps(l1, r1));
  }
}

TARVIK_AVX2 void store_sums256(__m256 l, __m256 r, float* o) noexcept {
  const __m256 h = _mm256_hadd_ps(l, r);  // l01 l23 r01 r23 | l45 l67 r45 r67
  __m128 s = _mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
  s = _mm_hadd_ps(s, s);  // left right left right
  _mm_storel_pi(reinterpret_cast<__m64*>(o), s);
}

TARVIK_AVX2 void dot_avx2(const float* k, const float* xl, const float* xr, float* o) noexcept {
  __m256 l0 = _mm256_setzero_ps(), l1 = l0, l2 = l0, l3 = l0, r0 = l0, r1 = l0, r2 = l0, r3 = l0;
  for (std::size_t j = 0; j < kTaps; j += 32) {
    const __m256 k0 = _mm256_loadu_ps(k + j), k1 = _mm256_loadu_ps(k + j + 8), k2 = _mm256_loadu_ps(k + j + 16),
                 k3 = _mm256_loadu_ps(k + j + 24);
    l0 = _mm256_fmadd_ps(k0, _mm256_loadu_ps(xl + j), l0);
    r0 = _mm256_fmadd_ps(k0, _mm256_loadu_ps(xr + j), r0);
    l1 = _mm256_fmadd_ps(k1, _mm256_loadu_ps(xl + j + 8), l1);
    r1 = _mm256_fmadd_ps(k1, _mm256_loadu_ps(xr + j + 8), r1);
    l2 = _mm256_fmadd_ps(k2, _mm256_loadu_ps(xl + j + 16), l2);
    r2 = _mm256_fmadd_ps(k2, _mm256_loadu_ps(xr + j + 16), r2);
    l3 = _mm256_fmadd_ps(k3, _mm256_loadu_ps(xl + j + 24), l3);
    r3 = _mm256_fmadd_ps(k3, _mm256_loadu_ps(xr + j + 24), r3);
  }
  store_sums256(_mm256_add_ps(_mm256_add_ps(l0, l1), _mm256_add_ps(l2, l3)),
                _mm256_add_ps(_mm256_add_ps(r0, r1), _mm256_add_ps(r2, r3)), o);
}

TARVIK_AVX2 void dot_interp_avx2(const float* rows, const float* w, const float* xl, const float* xr,
                                 float* o) noexcept {
  const __m256 w0 = _mm256_set1_ps(w[0]), w1 = _mm256_set1_ps(w[1]), w2 = _mm256_set1_ps(w[2]),
               w3 = _mm256_set1_ps(w[3]);
  __m256 l0 = _mm256_setzero_ps(), l1 = l0, r0 = l0, r1 = l0;
  for (std::size_t j = 0; j < kTaps; j += 16) {
    __m256 k0 = _mm256_mul_ps(w0, _mm256_loadu_ps(rows + j));
    __m256 k1 = _mm256_mul_ps(w0, _mm256_loadu_ps(rows + j + 8));
    k0 = _mm256_fmadd_ps(w1, _mm256_loadu_ps(rows + kTaps + j), k0);
    k1 = _mm256_fmadd_ps(w1, _mm256_loadu_ps(rows + kTaps + j + 8), k1);
    k0 = _mm256_fmadd_ps(w2, _mm256_loadu_ps(rows + 2 * kTaps + j), k0);
    k1 = _mm256_fmadd_ps(w2, _mm256_loadu_ps(rows + 2 * kTaps + j + 8), k1);
    k0 = _mm256_fmadd_ps(w3, _mm256_loadu_ps(rows + 3 * kTaps + j), k0);
    k1 = _mm256_fmadd_ps(w3, _mm256_loadu_ps(rows + 3 * kTaps + j + 8), k1);
    l0 = _mm256_fmadd_ps(k0, _mm256_loadu_ps(xl + j), l0);
    r0 = _mm256_fmadd_ps(k0, _mm256_loadu_ps(xr + j), r0);
    l1 = _mm256_fmadd_ps(k1, _mm256_loadu_ps(xl + j + 8), l1);
    r1 = _mm256_fmadd_ps(k1, _mm256_loadu_ps(xr + j + 8), r1);
  }
  store_sums256(_mm256_add_ps(l0, l1), _mm256_add_ps(r0, r1), o);
}

__attribute__((target("avx2,fma"))) void chunk_avx2(Chunk& c) noexcept {
  TARVIK_SINC_CHUNK_LOOP(dot_avx2, dot_interp_avx2)
}

// Eight outputs' left and right sums as four interleaved frames each way.
TARVIK_AVX2 void store_frames256(__m256 l, __m256 r, float* o) noexcept {
  const __m256 lo = _mm256_unpacklo_ps(l, r);  // l0 r0 l1 r1 | l4 r4 l5 r5
  const __m256 hi = _mm256_unpackhi_ps(l, r);  // l2 r2 l3 r3 | l6 r6 l7 r7
  _mm256_storeu_ps(o, _mm256_permute2f128_ps(lo, hi, 0x20));
  _mm256_storeu_ps(o + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

// One column of the band into the 16 outputs' sums (lanes 0-7 and 8-15).
TARVIK_AVX2 void column_avx2(const float* m, const float* xl, const float* xr, __m256& l0, __m256& l1, __m256& r0,
                             __m256& r1) noexcept {
  const __m256 m0 = _mm256_loadu_ps(m), m1 = _mm256_loadu_ps(m + 8);
  const __m256 x = _mm256_broadcast_ss(xl), y = _mm256_broadcast_ss(xr);
  l0 = _mm256_fmadd_ps(m0, x, l0);
  l1 = _mm256_fmadd_ps(m1, x, l1);
  r0 = _mm256_fmadd_ps(m0, y, r0);
  r1 = _mm256_fmadd_ps(m1, y, r1);
}

// From both edges of the band towards its middle (see block_avx512).
__attribute__((target("avx2,fma"))) void block_avx2(const float* band, std::size_t width, const float* xl,
                                                     const float* xr, float* o) noexcept {
  __m256 la0 = _mm256_setzero_ps(), la1 = la0, ra0 = la0, ra1 = la0;  // from the left
  __m256 lb0 = la0, lb1 = la0, rb0 = la0, rb1 = la0;                  // from the right
  std::size_t a = 0, b = width;
  for (; a + 2 <= b; ++a, --b) {
    column_avx2(band + a * kLanes, xl + a, xr + a, la0, la1, ra0, ra1);
    column_avx2(band + (b - 1) * kLanes, xl + b - 1, xr + b - 1, lb0, lb1, rb0, rb1);
  }
  if (a < b) column_avx2(band + a * kLanes, xl + a, xr + a, la0, la1, ra0, ra1);
  store_frames256(_mm256_add_ps(la0, lb0), _mm256_add_ps(ra0, rb0), o);
  store_frames256(_mm256_add_ps(la1, lb1), _mm256_add_ps(ra1, rb1), o + 16);
}

TARVIK_AVX512 void store_sums512(__m512 l, __m512 r, float* o) noexcept {
  const __m256 l8 = _mm256_add_ps(_mm512_castps512_ps256(l),
                                  _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(l), 1)));
  const __m256 r8 = _mm256_add_ps(_mm512_castps512_ps256(r),
                                  _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(r), 1)));
  store_sums256(l8, r8, o);
}

TARVIK_AVX512 void dot_avx512(const float* k, const float* xl, const float* xr, float* o) noexcept {
  __m512 l0 = _mm512_setzero_ps(), l1 = l0, l2 = l0, l3 = l0, r0 = l0, r1 = l0, r2 = l0, r3 = l0;
  for (std::size_t j = 0; j < kTaps; j += 64) {
    const __m512 k0 = _mm512_loadu_ps(k + j), k1 = _mm512_loadu_ps(k + j + 16), k2 = _mm512_loadu_ps(k + j + 32),
                 k3 = _mm512_loadu_ps(k + j + 48);
    l0 = _mm512_fmadd_ps(k0, _mm512_loadu_ps(xl + j), l0);
    r0 = _mm512_fmadd_ps(k0, _mm512_loadu_ps(xr + j), r0);
    l1 = _mm512_fmadd_ps(k1, _mm512_loadu_ps(xl + j + 16), l1);
    r1 = _mm512_fmadd_ps(k1, _mm512_loadu_ps(xr + j + 16), r1);
    l2 = _mm512_fmadd_ps(k2, _mm512_loadu_ps(xl + j + 32), l2);
    r2 = _mm512_fmadd_ps(k2, _mm512_loadu_ps(xr + j + 32), r2);
    l3 = _mm512_fmadd_ps(k3, _mm512_loadu_ps(xl + j + 48), l3);
    r3 = _mm512_fmadd_ps(k3, _mm512_loadu_ps(xr + j + 48), r3);
  }
  store_sums512(_mm512_add_ps(_mm512_add_ps(l0, l1), _mm512_add_ps(l2, l3)),
                _mm512_add_ps(_mm512_add_ps(r0, r1), _mm512_add_ps(r2, r3)), o);
}

TARVIK_AVX512 void dot_interp_avx512(const float* rows, const float* w, const float* xl, const float* xr,
                                     float* o) noexcept {
  const __m512 w0 = _mm512_set1_ps(w[0]), w1 = _mm512_set1_ps(w[1]), w2 = _mm512_set1_ps(w[2]),
               w3 = _mm512_set1_ps(w[3]);
  __m512 l0 = _mm512_setzero_ps(), l1 = l0, r0 = l0, r1 = l0;
  for (std::size_t j = 0; j < kTaps; j += 32) {
    __m512 k0 = _mm512_mul_ps(w0, _mm512_loadu_ps(rows + j));
    __m512 k1 = _mm512_mul_ps(w0, _mm512_loadu_ps(rows + j + 16));
    k0 = _mm512_fmadd_ps(w1, _mm512_loadu_ps(rows + kTaps + j), k0);
    k1 = _mm512_fmadd_ps(w1, _mm512_loadu_ps(rows + kTaps + j + 16), k1);
    k0 = _mm512_fmadd_ps(w2, _mm512_loadu_ps(rows + 2 * kTaps + j), k0);
    k1 = _mm512_fmadd_ps(w2, _mm512_loadu_ps(rows + 2 * kTaps + j + 16), k1);
    k0 = _mm512_fmadd_ps(w3, _mm512_loadu_ps(rows + 3 * kTaps + j), k0);
    k1 = _mm512_fmadd_ps(w3, _mm512_loadu_ps(rows + 3 * kTaps + j + 16), k1);
    l0 = _mm512_fmadd_ps(k0, _mm512_loadu_ps(xl + j), l0);
    r0 = _mm512_fmadd_ps(k0, _mm512_loadu_ps(xr + j), r0);
    l1 = _mm512_fmadd_ps(k1, _mm512_loadu_ps(xl + j + 16), l1);
    r1 = _mm512_fmadd_ps(k1, _mm512_loadu_ps(xr + j + 16), r1);
  }
  store_sums512(_mm512_add_ps(l0, l1), _mm512_add_ps(r0, r1), o);
}

__attribute__((target("avx512f,avx2,fma"))) void chunk_avx512(Chunk& c) noexcept {
  TARVIK_SINC_CHUNK_LOOP(dot_avx512, dot_interp_avx512)
}

// acc + m x *x, with *x broadcast straight from memory. Written out because
// GCC otherwise reads m from memory twice (once per channel) and broadcasts x
// in a separate instruction, which makes the loop load-bound.
TARVIK_AVX512 __m512 fmadd_broadcast(__m512 m, const float* x, __m512 acc) noexcept {
  __asm__("vfmadd231ps %[x]%{1to16%}, %[m], %[acc]" : [acc] "+v"(acc) : [m] "v"(m), [x] "m"(*x));
  return acc;
}

// The columns are summed from both edges of the band towards its middle,
// where the large taps are: added last, they do not swamp the small ones (one
// long chain from the left edge loses about 6 dB of precision).
__attribute__((target("avx512f,avx2,fma"))) void block_avx512(const float* band, std::size_t width,
                                                               const float* xl, const float* xr,
                                                               float* o) noexcept {
  __m512 la0 = _mm512_setzero_ps(), la1 = la0, ra0 = la0, ra1 = la0;  // from the left edge
  __m512 lb0 = la0, lb1 = la0, rb0 = la0, rb1 = la0;                  // from the right edge
  std::size_t a = 0, b = width;  // next column from the left; one past the next from the right
  for (; a + 4 <= b; a += 2, b -= 2) {
    const float* ma = band + a * kLanes;
    const float* mb = band + (b - 2) * kLanes;
    const __m512 m0 = _mm512_loadu_ps(ma), m1 = _mm512_loadu_ps(ma + kLanes);
    const __m512 m2 = _mm512_loadu_ps(mb + kLanes), m3 = _mm512_loadu_ps(mb);
    la0 = fmadd_broadcast(m0, xl + a, la0);
    ra0 = fmadd_broadcast(m0, xr + a, ra0);
    la1 = fmadd_broadcast(m1, xl + a + 1, la1);
    ra1 = fmadd_broadcast(m1, xr + a + 1, ra1);
    lb0 = fmadd_broadcast(m2, xl + b - 1, lb0);
    rb0 = fmadd_broadcast(m2, xr + b - 1, rb0);
    lb1 = fmadd_broadcast(m3, xl + b - 2, lb1);
    rb1 = fmadd_broadcast(m3, xr + b - 2, rb1);
  }
  for (; a < b; ++a) {
    const __m512 m = _mm512_loadu_ps(band + a * kLanes);
    la0 = fmadd_broadcast(m, xl + a, la0);
    ra0 = fmadd_broadcast(m, xr + a, ra0);
  }
  const __m512 l = _mm512_add_ps(_mm512_add_ps(la0, la1), _mm512_add_ps(lb0, lb1));
  const __m512 r = _mm512_add_ps(_mm512_add_ps(ra0, ra1), _mm512_add_ps(rb0, rb1));
  const __m512i first = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i second = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  _mm512_storeu_ps(o, _mm512_permutex2var_ps(l, first, r));
  _mm512_storeu_ps(o + 16, _mm512_permutex2var_ps(l, second, r));
}

bool cpu_has_avx2_fma() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool cpu_has_avx512() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && cpu_has_avx2_fma();
}

#endif  // TARVIK_SINC_X86

// Interleaved stereo into one plane per channel.
void split_channels(const float* in, std::size_t frames, float* l, float* r) noexcept {
  std::size_t i = 0;
#if TARVIK_SINC_X86
  for (; i + 4 <= frames; i += 4) {
    const __m128 a = _mm_loadu_ps(in + 2 * i), b = _mm_loadu_ps(in + 2 * i + 4);
    _mm_storeu_ps(l + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(r + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
#endif
  for (; i < frames; ++i) {
    l[i] = in[2 * i];
    r[i] = in[2 * i + 1];
  }
}

using ChunkFn = void (*)(Chunk&) noexcept;
using BlockFn = void (*)(const float*, std::size_t, const float*, const float*, float*) noexcept;

// The inner loops of one instruction set: one output at a time, and blocks.
struct Loops {
  ChunkFn chunk;
  BlockFn block;
};

Loops loops_for(SincConverter::Kernel k) noexcept {
#if TARVIK_SINC_X86
  if (k == SincConverter::Kernel::Avx512) return {chunk_avx512, block_avx512};
  if (k == SincConverter::Kernel::Avx2) return {chunk_avx2, block_avx2};
  if (k == SincConverter::Kernel::Sse2) return {chunk_sse2, block_sse2};
#endif
  return {chunk_scalar, block_scalar};
}

SincConverter::Kernel best_kernel() noexcept {
#if TARVIK_SINC_X86
  static const SincConverter::Kernel best = cpu_has_avx512()     ? SincConverter::Kernel::Avx512
                                            : cpu_has_avx2_fma() ? SincConverter::Kernel::Avx2
                                                                 : SincConverter::Kernel::Sse2;
  return best;
#else
  return SincConverter::Kernel::Scalar;
#endif
}

}  // namespace

double SincConverter::automatic_cutoff(std::size_t length) noexcept {
  // The squared Blackman-Harris kernel falls from its -3 dB point to below
  // -140 dB over about 15.4 / length of the Nyquist band; this cutoff puts that
  // point at the Nyquist frequency, so images and aliases stay 140 dB down.
  return 1.0 - 15.36 / static_cast<double>(length == 0 ? 1 : length);
}

std::optional<SincConverter> SincConverter::create(std::uint32_t input_rate, std::uint32_t output_rate) {
  return create(input_rate, output_rate, Plan::Blocks);
}

std::optional<SincConverter> SincConverter::create(std::uint32_t input_rate, std::uint32_t output_rate,
                                                   Plan best_plan) {
  if (input_rate == 0 || output_rate == 0) return std::nullopt;
  const std::uint64_t in = input_rate, out = output_rate;
  if (out * 256 < in || out > in * 256) return std::nullopt;

  SincConverter c;
  const std::uint64_t g = std::gcd(in, out);
  c.p_ = in / g;
  c.q_ = out / g;
  c.step_whole_ = c.p_ / c.q_;
  c.step_rem_ = c.p_ % c.q_;
  c.phase_scale_ = static_cast<double>(kOver) / static_cast<double>(c.q_);
  c.delay_ = static_cast<std::size_t>(kHalf * c.q_ / c.p_);
  // -delay x p / q as floor and remainder.
  const std::uint64_t back = c.delay_ * c.p_;
  const std::uint64_t whole = (back + c.q_ - 1) / c.q_;
  c.start_pos_ = -static_cast<std::int64_t>(whole);
  c.start_rem_ = whole * c.q_ - back;
  c.max_input_ = static_cast<std::size_t>((kChunkFrames * c.p_ + c.q_ - 1) / c.q_) + 2;
  c.kernel_ = best_kernel();

  c.cutoff_ = automatic_cutoff(kTaps);
  if (c.q_ < c.p_) c.cutoff_ *= static_cast<double>(c.q_) / static_cast<double>(c.p_);
  const std::vector<double> grid = kernel_grid(c.cutoff_);

  if (best_plan != Plan::Interpolated && c.q_ <= kMaxCachedPhases) {
    c.phases_.resize(static_cast<std::size_t>(c.q_) * kTaps);
    for (std::uint64_t rem = 0; rem < c.q_; ++rem) {
      const std::int64_t a = static_cast<std::int64_t>(rem * kOver / c.q_);
      double w[4];
      cubic_weights(static_cast<double>(rem * kOver % c.q_) / static_cast<double>(c.q_), w);
      float* row = &c.phases_[static_cast<std::size_t>(rem) * kTaps];
      for (std::size_t j = 0; j < kTaps; ++j) {
        const std::int64_t m = (static_cast<std::int64_t>(kHalf) - 1 - static_cast<std::int64_t>(j)) *
                                   static_cast<std::int64_t>(kOver) + a;
        double v = 0.0;
        for (int i = 0; i < 4; ++i) v += w[i] * grid_at(grid, m + i - 1);
        row[j] = static_cast<float>(v);
      }
    }
  } else {
    c.table_.resize(kRows * kTaps);
    for (std::size_t r = 0; r < kRows; ++r)
      for (std::size_t j = 0; j < kTaps; ++j) {
        const std::int64_t m = (static_cast<std::int64_t>(kHalf) - 1 - static_cast<std::int64_t>(j)) *
                                   static_cast<std::int64_t>(kOver) +
                               static_cast<std::int64_t>(r) - 1;
        c.table_[r * kTaps + j] = static_cast<float>(grid_at(grid, m));
      }
  }

  if (best_plan == Plan::Blocks && !c.phases_.empty()) c.build_blocks();

  // History: 256 taps of look-back plus room for several chunks' input, so
  // that what the taps no longer reach is moved out only every few chunks.
  const std::size_t capacity = kTaps + 4 * c.max_input_ + 8;
  c.hist_l_.assign(capacity, 0.0f);
  c.hist_r_.assign(capacity, 0.0f);
  c.reset();
  return c;
}

void SincConverter::build_blocks() {
  // The phases runs of 16 outputs start at, beginning with the one after a reset.
  struct Run {
    std::uint64_t rem;
    std::uint32_t offset[kLanes];  // each output's first input frame, from the run's first
    std::uint64_t rem_of[kLanes];
    std::uint32_t pos_step;
    std::uint64_t next_rem;
  };
  std::vector<Run> runs;
  std::uint64_t rem = start_rem_;
  do {
    if (runs.size() == kMaxBlockShapes) return;  // too many shapes: one output at a time
    Run run{};
    run.rem = rem;
    std::uint64_t pos = 0;
    for (std::size_t t = 0; t < kLanes; ++t) {
      run.offset[t] = static_cast<std::uint32_t>(pos);
      run.rem_of[t] = rem;
      pos += step_whole_;
      rem += step_rem_;
      if (rem >= q_) {
        rem -= q_;
        ++pos;
      }
    }
    run.pos_step = static_cast<std::uint32_t>(pos);
    run.next_rem = rem;
    runs.push_back(run);
  } while (rem != start_rem_);

  block_of_rem_.assign(static_cast<std::size_t>(q_), -1);
  std::size_t total = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    block_of_rem_[static_cast<std::size_t>(runs[i].rem)] = static_cast<std::int32_t>(i);
    total += (runs[i].offset[kLanes - 1] + kTaps) * kLanes;
  }
  block_bands_.assign(total, 0.0f);
  block_shapes_.resize(runs.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Run& run = runs[i];
    BlockShape& shape = block_shapes_[i];
    shape.band = at;
    shape.width = static_cast<std::uint32_t>(run.offset[kLanes - 1] + kTaps);
    shape.pos_step = run.pos_step;
    shape.rem = run.rem;
    shape.next = static_cast<std::uint32_t>(block_of_rem_[static_cast<std::size_t>(run.next_rem)]);
    for (std::size_t t = 0; t < kLanes; ++t) {
      const float* row = &phases_[static_cast<std::size_t>(run.rem_of[t]) * kTaps];
      for (std::size_t j = 0; j < kTaps; ++j) block_bands_[at + (run.offset[t] + j) * kLanes + t] = row[j];
    }
    at += shape.width * kLanes;
  }
  // The rows are all in the bands now.
  aligned_vector<float>().swap(phases_);
}

const char* SincConverter::plan_name() const noexcept {
  switch (plan()) {
    case Plan::Blocks: return "blocks";
    case Plan::Phases: return "cached phases";
    case Plan::Interpolated: return "interpolated";
  }
  return "interpolated";
}

const char* SincConverter::kernel_name() const noexcept {
  switch (kernel_) {
    case Kernel::Avx512: return "avx512";
    case Kernel::Avx2: return "avx2+fma";
    case Kernel::Sse2: return "sse2";
    case Kernel::Scalar: return "scalar";
  }
  return "scalar";
}

bool SincConverter::set_kernel(Kernel k) noexcept {
#if TARVIK_SINC_X86
  if (k == Kernel::Avx512 && !cpu_has_avx512()) return false;
  if (k == Kernel::Avx2 && !cpu_has_avx2_fma()) return false;
#else
  if (k != Kernel::Scalar) return false;
#endif
  kernel_ = k;
  return true;
}

void SincConverter::reset() noexcept {
  pos_ = start_pos_;
  rem_ = start_rem_;
  // The history starts 127 frames before the first output's position; frames
  // before input 0 are silence.
  base_ = start_pos_ - static_cast<std::int64_t>(kHalf - 1);
  fill_ = static_cast<std::size_t>(-base_);
  std::fill(hist_l_.begin(), hist_l_.end(), 0.0f);
  std::fill(hist_r_.begin(), hist_r_.end(), 0.0f);
  update_needed();
}

void SincConverter::update_needed() noexcept {
  // The chunk's last output sits at pos + (rem + 127 p) / q and reads 128
  // frames past it.
  const std::int64_t last = pos_ + static_cast<std::int64_t>((rem_ + (kChunkFrames - 1) * p_) / q_);
  const std::int64_t need = last + static_cast<std::int64_t>(kHalf) + 1 - (base_ + static_cast<std::int64_t>(fill_));
  needed_ = need > 0 ? static_cast<std::size_t>(need) : 0;
}

expected<std::size_t, ConvertError> SincConverter::process(std::span<const float> in, std::span<float> out,
                                                           std::size_t first_wanted) noexcept {
  if (in.size() != needed_ * kChannels) return unexpected(ConvertError::WrongInputLength);
  return process_split(in.data(), needed_, out, first_wanted);
}

expected<std::size_t, ConvertError> SincConverter::process(std::span<const Frame> in, std::span<float> out,
                                                           std::size_t first_wanted) noexcept {
  static_assert(sizeof(Frame) == kChannels * sizeof(float) && offsetof(Frame, right) == sizeof(float));
  if (in.size() != needed_) return unexpected(ConvertError::WrongInputLength);
  return process_split(in.empty() ? nullptr : &in.data()->left, needed_, out, first_wanted);
}

expected<std::size_t, ConvertError> SincConverter::process_split(const float* in, std::size_t frames,
                                                                 std::span<float> out,
                                                                 std::size_t first_wanted) noexcept {
  if (out.size() < kChunkFrames * kChannels) return unexpected(ConvertError::OutputTooSmall);
  if (fill_ + frames > hist_l_.size()) return unexpected(ConvertError::WrongInputLength);  // cannot happen

  float* hl = hist_l_.data();
  float* hr = hist_r_.data();
  split_channels(in, frames, hl + fill_, hr + fill_);
  fill_ += frames;

  if (!block_shapes_.empty()) {
    process_blocks(out.data(), first_wanted);
  } else {
    process_rows(out.data(), first_wanted);
  }

  // Drop what the next chunk's first tap no longer reaches, once the next
  // chunk's input might not fit behind it.
  const std::int64_t fed = base_ + static_cast<std::int64_t>(fill_);
  const std::int64_t new_base = std::min(pos_ - static_cast<std::int64_t>(kHalf - 1), fed);
  const std::size_t drop = static_cast<std::size_t>(new_base - base_);
  if (drop > 0 && fill_ + max_input_ > hist_l_.size()) {
    const std::size_t keep = fill_ - drop;
    std::memmove(hl, hl + drop, keep * sizeof(float));
    std::memmove(hr, hr + drop, keep * sizeof(float));
    fill_ = keep;
    base_ = new_base;
  }
  update_needed();
  return kChunkFrames;
}

void SincConverter::process_blocks(float* out, std::size_t first_wanted) noexcept {
  const BlockFn block = loops_for(kernel_).block;
  const float* hl = hist_l_.data();
  const float* hr = hist_r_.data();
  std::int64_t pos = pos_ - base_;
  std::uint32_t shape = static_cast<std::uint32_t>(block_of_rem_[static_cast<std::size_t>(rem_)]);
  for (std::size_t k = 0; k < kChunkFrames; k += kBlockFrames) {
    const BlockShape& s = block_shapes_[shape];
    float* o = out + 2 * k;
    if (k + kBlockFrames <= first_wanted) {
      std::fill(o, o + 2 * kBlockFrames, 0.0f);
    } else {
      const std::size_t off = static_cast<std::size_t>(pos) - (kHalf - 1);
      block(block_bands_.data() + s.band, s.width, hl + off, hr + off, o);
      if (k < first_wanted) std::fill(o, o + 2 * (first_wanted - k), 0.0f);
    }
    pos += s.pos_step;
    shape = s.next;
  }
  pos_ = pos + base_;
  rem_ = block_shapes_[shape].rem;
}

void SincConverter::process_rows(float* out, std::size_t first_wanted) noexcept {
  Chunk c{phases_.empty() ? nullptr : phases_.data(),
          table_.data(),
          hist_l_.data(),
          hist_r_.data(),
          out,
          pos_ - base_,
          rem_,
          q_,
          step_whole_,
          step_rem_,
          phase_scale_,
          first_wanted};
  loops_for(kernel_).chunk(c);
  pos_ = c.pos + base_;
  rem_ = c.rem;
}

}  // namespace tarvik
