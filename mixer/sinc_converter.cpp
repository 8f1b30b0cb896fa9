#include "mixer/sinc_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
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

// ---- inner products: 256 taps against both channel planes ----

void dot_scalar(const float* k, const float* xl, const float* xr, float* yl, float* yr) noexcept {
  float l[4] = {}, r[4] = {};
  for (std::size_t j = 0; j < kTaps; j += 4)
    for (std::size_t u = 0; u < 4; ++u) {
      l[u] += k[j + u] * xl[j + u];
      r[u] += k[j + u] * xr[j + u];
    }
  *yl = (l[0] + l[1]) + (l[2] + l[3]);
  *yr = (r[0] + r[1]) + (r[2] + r[3]);
}

void dot_interp_scalar(const float* rows, const float* w, const float* xl, const float* xr, float* yl,
                       float* yr) noexcept {
  float l[4] = {}, r[4] = {};
  for (std::size_t j = 0; j < kTaps; j += 4)
    for (std::size_t u = 0; u < 4; ++u) {
      const std::size_t i = j + u;
      const float k = w[0] * rows[i] + w[1] * rows[kTaps + i] + w[2] * rows[2 * kTaps + i] +
                      w[3] * rows[3 * kTaps + i];
      l[u] += k * xl[i];
      r[u] += k * xr[i];
    }
  *yl = (l[0] + l[1]) + (l[2] + l[3]);
  *yr = (r[0] + r[1]) + (r[2] + r[3]);
}

#if TARVIK_SINC_X86

inline float hsum128(__m128 s) noexcept {
  s = _mm_add_ps(s, _mm_movehl_ps(s, s));
  s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
  return _mm_cvtss_f32(s);
}

void dot_sse2(const float* k, const float* xl, const float* xr, float* yl, float* yr) noexcept {
  __m128 l0 = _mm_setzero_ps(), l1 = _mm_setzero_ps(), r0 = _mm_setzero_ps(), r1 = _mm_setzero_ps();
  for (std::size_t j = 0; j < kTaps; j += 8) {
    const __m128 k0 = _mm_loadu_ps(k + j), k1 = _mm_loadu_ps(k + j + 4);
    l0 = _mm_add_ps(l0, _mm_mul_ps(k0, _mm_loadu_ps(xl + j)));
    l1 = _mm_add_ps(l1, _mm_mul_ps(k1, _mm_loadu_ps(xl + j + 4)));
    r0 = _mm_add_ps(r0, _mm_mul_ps(k0, _mm_loadu_ps(xr + j)));
    r1 = _mm_add_ps(r1, _mm_mul_ps(k1, _mm_loadu_ps(xr + j + 4)));
  }
  *yl = hsum128(_mm_add_ps(l0, l1));
  *yr = hsum128(_mm_add_ps(r0, r1));
}

void dot_interp_sse2(const float* rows, const float* w, const float* xl, const float* xr, float* yl,
                     float* yr) noexcept {
  const __m128 w0 = _mm_set1_ps(w[0]), w1 = _mm_set1_ps(w[1]), w2 = _mm_set1_ps(w[2]), w3 = _mm_set1_ps(w[3]);
  __m128 l0 = _mm_setzero_ps(), l1 = _mm_setzero_ps(), r0 = _mm_setzero_ps(), r1 = _mm_setzero_ps();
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
    l1 = _mm_add_ps(l1, _mm_mul_ps(k1, _mm_loadu_ps(xl + j + 4)));
    r0 = _mm_add_ps(r0, _mm_mul_ps(k0, _mm_loadu_ps(xr + j)));
    r1 = _mm_add_ps(r1, _mm_mul_ps(k1, _mm_loadu_ps(xr + j + 4)));
  }
  *yl = hsum128(_mm_add_ps(l0, l1));
  *yr = hsum128(_mm_add_ps(r0, r1));
}

__attribute__((target("avx2,fma"))) inline float hsum256(__m256 v) noexcept {
  __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  s = _mm_add_ps(s, _mm_movehl_ps(s, s));
  s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
  return _mm_cvtss_f32(s);
}

__attribute__((target("avx2,fma"))) void dot_avx2(const float* k, const float* xl, const float* xr, float* yl,
                                                  float* yr) noexcept {
  __m256 l0 = _mm256_setzero_ps(), l1 = _mm256_setzero_ps(), r0 = _mm256_setzero_ps(),
         r1 = _mm256_setzero_ps();
  for (std::size_t j = 0; j < kTaps; j += 16) {
    const __m256 k0 = _mm256_loadu_ps(k + j), k1 = _mm256_loadu_ps(k + j + 8);
    l0 = _mm256_fmadd_ps(k0, _mm256_loadu_ps(xl + j), l0);
    l1 = _mm256_fmadd_ps(k1, _mm256_loadu_ps(xl + j + 8), l1);
    r0 = _mm256_fmadd_ps(k0, _mm256_loadu_ps(xr + j), r0);
    r1 = _mm256_fmadd_ps(k1, _mm256_loadu_ps(xr + j + 8), r1);
  }
  *yl = hsum256(_mm256_add_ps(l0, l1));
  *yr = hsum256(_mm256_add_ps(r0, r1));
}

__attribute__((target("avx2,fma"))) void dot_interp_avx2(const float* rows, const float* w, const float* xl,
                                                         const float* xr, float* yl, float* yr) noexcept {
  const __m256 w0 = _mm256_set1_ps(w[0]), w1 = _mm256_set1_ps(w[1]), w2 = _mm256_set1_ps(w[2]),
               w3 = _mm256_set1_ps(w[3]);
  __m256 l0 = _mm256_setzero_ps(), l1 = _mm256_setzero_ps(), r0 = _mm256_setzero_ps(),
         r1 = _mm256_setzero_ps();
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
    l1 = _mm256_fmadd_ps(k1, _mm256_loadu_ps(xl + j + 8), l1);
    r0 = _mm256_fmadd_ps(k0, _mm256_loadu_ps(xr + j), r0);
    r1 = _mm256_fmadd_ps(k1, _mm256_loadu_ps(xr + j + 8), r1);
  }
  *yl = hsum256(_mm256_add_ps(l0, l1));
  *yr = hsum256(_mm256_add_ps(r0, r1));
}

bool cpu_has_avx2_fma() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

#endif  // TARVIK_SINC_X86

using DotFn = void (*)(const float*, const float*, const float*, float*, float*) noexcept;
using DotInterpFn = void (*)(const float*, const float*, const float*, const float*, float*, float*) noexcept;

DotFn dot_for(SincConverter::Kernel k) noexcept {
#if TARVIK_SINC_X86
  if (k == SincConverter::Kernel::Avx2) return dot_avx2;
  if (k == SincConverter::Kernel::Sse2) return dot_sse2;
#endif
  return dot_scalar;
}

DotInterpFn dot_interp_for(SincConverter::Kernel k) noexcept {
#if TARVIK_SINC_X86
  if (k == SincConverter::Kernel::Avx2) return dot_interp_avx2;
  if (k == SincConverter::Kernel::Sse2) return dot_interp_sse2;
#endif
  return dot_interp_scalar;
}

SincConverter::Kernel best_kernel() noexcept {
#if TARVIK_SINC_X86
  static const bool avx2 = cpu_has_avx2_fma();
  return avx2 ? SincConverter::Kernel::Avx2 : SincConverter::Kernel::Sse2;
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
    case Kernel::Avx2: return "avx2+fma";
    case Kernel::Sse2: return "sse2";
    case Kernel::Scalar: return "scalar";
  }
  return "scalar";
}

bool SincConverter::set_kernel(Kernel k) noexcept {
#if TARVIK_SINC_X86
  if (k == Kernel::Avx2 && best_kernel() != Kernel::Avx2) return false;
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

  const DotFn dot = dot_for(kernel_);
  const DotInterpFn dot_interp = dot_interp_for(kernel_);
  const bool cached = !phases_.empty();
  for (std::size_t k = 0; k < kChunkFrames; ++k) {
    if (k >= first_wanted) {
      const std::size_t off = static_cast<std::size_t>(pos_ - static_cast<std::int64_t>(kHalf - 1) - base_);
      float yl, yr;
      if (cached) {
        dot(&phases_[static_cast<std::size_t>(rem_) * kTaps], hl + off, hr + off, &yl, &yr);
      } else {
        const double x = static_cast<double>(rem_) * phase_scale_;
        std::size_t a = static_cast<std::size_t>(x);
        if (a > kOver - 1) a = kOver - 1;
        double wd[4];
        cubic_weights(x - static_cast<double>(a), wd);
        const float w[4] = {static_cast<float>(wd[0]), static_cast<float>(wd[1]), static_cast<float>(wd[2]),
                            static_cast<float>(wd[3])};
        dot_interp(&table_[a * kTaps], w, hl + off, hr + off, &yl, &yr);
      }
      out[2 * k] = yl;
      out[2 * k + 1] = yr;
    } else {
      out[2 * k] = 0.0f;
      out[2 * k + 1] = 0.0f;
    }
    pos_ += static_cast<std::int64_t>(step_whole_);
    rem_ += step_rem_;
    if (rem_ >= q_) {
      rem_ -= q_;
      ++pos_;
    }
  }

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
