// Measuring a sine in a stretch of samples: frequency, amplitude and THD+N
// (everything that is not the tone, relative to the tone), by a least-squares
// sine fit with the frequency refined too; and a recording's peak. Header
// only; used by the resampler tests and its benchmark, and the tests that
// record a sound server's sinks.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>

namespace tarvik::test {

struct ToneFit {
  double frequency_hz = 0.0;
  double amplitude = 0.0;
  double offset = 0.0;
  double residual_rms = 0.0;
  double thdn_db = 0.0;  // 20 log10(residual RMS / tone RMS)
};

namespace detail {

// Solves the n x n system a x = b in place (Gaussian elimination, partial pivoting).
template <std::size_t N>
bool solve(std::array<std::array<double, N>, N> a, std::array<double, N>& b) {
  for (std::size_t c = 0; c < N; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < N; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    if (a[p][c] == 0.0) return false;
    std::swap(a[p], a[c]);
    std::swap(b[p], b[c]);
    for (std::size_t r = c + 1; r < N; ++r) {
      const double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k < N; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  for (std::size_t c = N; c-- > 0;) {
    for (std::size_t k = c + 1; k < N; ++k) b[c] -= a[c][k] * b[k];
    b[c] /= a[c][c];
  }
  return true;
}

}  // namespace detail

// Fits x[n] = A cos(w t) + B sin(w t) + C with t = n - centre, starting from
// guess_hz and refining the frequency (four-parameter fit).
inline ToneFit fit_tone(std::span<const double> x, double rate, double guess_hz) {
  const double centre = static_cast<double>(x.size()) / 2.0;
  double w = 2.0 * std::numbers::pi * guess_hz / rate;
  double A = 0.0, B = 0.0, C = 0.0;
  for (int iter = 0; iter < 8; ++iter) {
    // Three-parameter fit at w, then one linearised step in w.
    for (int pass = 0; pass < 2; ++pass) {
      constexpr std::size_t N = 4;
      std::array<std::array<double, N>, N> m{};
      std::array<double, N> v{};
      const std::size_t used = pass == 0 ? 3 : 4;
      for (std::size_t n = 0; n < x.size(); ++n) {
        const double t = static_cast<double>(n) - centre;
        const double c = std::cos(w * t), s = std::sin(w * t);
        const std::array<double, N> row{c, s, 1.0, t * (-A * s + B * c)};
        for (std::size_t i = 0; i < used; ++i) {
          v[i] += row[i] * x[n];
          for (std::size_t k = 0; k < used; ++k) m[i][k] += row[i] * row[k];
        }
      }
      if (used == 3) {
        std::array<std::array<double, 3>, 3> m3{};
        std::array<double, 3> v3{v[0], v[1], v[2]};
        for (std::size_t i = 0; i < 3; ++i)
          for (std::size_t k = 0; k < 3; ++k) m3[i][k] = m[i][k];
        if (!detail::solve(m3, v3)) return {};
        A = v3[0], B = v3[1], C = v3[2];
      } else {
        if (!detail::solve(m, v)) return {};
        A = v[0], B = v[1], C = v[2];
        w += v[3];
      }
    }
  }
  double sq = 0.0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double t = static_cast<double>(n) - centre;
    const double e = x[n] - (A * std::cos(w * t) + B * std::sin(w * t) + C);
    sq += e * e;
  }
  ToneFit f;
  f.frequency_hz = w * rate / (2.0 * std::numbers::pi);
  f.amplitude = std::hypot(A, B);
  f.offset = C;
  f.residual_rms = std::sqrt(sq / static_cast<double>(x.empty() ? 1 : x.size()));
  f.thdn_db = 20.0 * std::log10(f.residual_rms / (f.amplitude / std::numbers::sqrt2) + 1e-300);
  return f;
}

// The largest magnitude of the samples from `skip` on (a recording's first
// samples may hold the stream's start).
inline float peak(std::span<const float> samples, std::size_t skip = 0) {
  float p = 0.0f;
  for (std::size_t i = skip; i < samples.size(); ++i) p = std::max(p, std::fabs(samples[i]));
  return p;
}

// RMS of a stretch relative to a sine of amplitude ref, in dB.
inline double level_db(std::span<const double> x, double ref_amplitude) {
  double sq = 0.0;
  for (double v : x) sq += v * v;
  const double rms = std::sqrt(sq / static_cast<double>(x.empty() ? 1 : x.size()));
  return 20.0 * std::log10(rms / (ref_amplitude / std::numbers::sqrt2) + 1e-300);
}

}  // namespace tarvik::test
