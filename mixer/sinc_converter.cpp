#include "mixer/sinc_converter.h"

#include <algorithm>
#include <cmath>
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

bool cpu_has_avx2_fma() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool cpu_has_avx512() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && cpu_has_avx2_fma();
}

#endif  // TARVIK_SINC_X86

using ChunkFn = void (*)(Chunk&) noexcept;

ChunkFn chunk_for(SincConverter::Kernel k) noexcept {
#if TARVIK_SINC_X86
  if (k == SincConverter::Kernel::Avx512) return chunk_avx512;
  if (k == SincConverter::Kernel::Avx2) return chunk_avx2;
  if (k == SincConverter::Kernel::Sse2) return chunk_sse2;
#endif
  return chunk_scalar;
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
  return create(input_rate, output_rate, true);
}

std::optional<SincConverter> SincConverter::create(std::uint32_t input_rate, std::uint32_t output_rate,
                                                   bool cache_phases) {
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

  if (cache_phases && c.q_ <= kMaxCachedPhases) {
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

  // History: 256 taps of look-back plus the most one chunk appends, with room to spare.
  const std::size_t capacity = kTaps + c.max_input_ + 8;
  c.hist_l_.assign(capacity, 0.0f);
  c.hist_r_.assign(capacity, 0.0f);
  c.reset();
  return c;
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
  if (out.size() < kChunkFrames * kChannels) return unexpected(ConvertError::OutputTooSmall);
  if (fill_ + needed_ > hist_l_.size()) return unexpected(ConvertError::WrongInputLength);  // cannot happen

  float* hl = hist_l_.data();
  float* hr = hist_r_.data();
  for (std::size_t i = 0; i < needed_; ++i) {
    hl[fill_ + i] = in[2 * i];
    hr[fill_ + i] = in[2 * i + 1];
  }
  fill_ += needed_;

  Chunk c{phases_.empty() ? nullptr : phases_.data(),
          table_.data(),
          hl,
          hr,
          out.data(),
          pos_ - base_,
          rem_,
          q_,
          step_whole_,
          step_rem_,
          phase_scale_,
          first_wanted};
  chunk_for(kernel_)(c);
  pos_ = c.pos + base_;
  rem_ = c.rem;

  // Drop what the next chunk's first tap no longer reaches.
  const std::int64_t fed = base_ + static_cast<std::int64_t>(fill_);
  const std::int64_t new_base = std::min(pos_ - static_cast<std::int64_t>(kHalf - 1), fed);
  const std::size_t drop = static_cast<std::size_t>(new_base - base_);
  if (drop > 0) {
    const std::size_t keep = fill_ - drop;
    std::memmove(hl, hl + drop, keep * sizeof(float));
    std::memmove(hr, hr + drop, keep * sizeof(float));
    fill_ = keep;
    base_ = new_base;
  }
  update_needed();
  return kChunkFrames;
}

}  // namespace tarvik
