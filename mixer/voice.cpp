#include "mixer/voice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/shared_codes.h"

namespace tarvik {

namespace {

struct Preset {
  double attack_s, release_s, ratio, knee_db, threshold_db;
};
constexpr Preset kPresets[3] = {
    {0.003, 0.250, 1.0, 0.0, 0.0},
    {0.015, 0.300, 2.0, 18.0, -18.0},
    {0.008, 0.220, 4.0, 12.0, -24.0},
};
const Preset& preset_row(std::uint8_t p) noexcept { return kPresets[p == 0 ? 0 : (p == 1 ? 1 : 2)]; }

// dB = 20 log10(x) = kDbPerNeper ln(x); x = e^(dB x kNepersPerDb). The natural
// logarithm and exponential in float cost a fraction of log10 and pow in
// double, and the samples they scale are floats.
constexpr double kDbPerNeper = 20.0 / std::numbers::ln10;
constexpr double kNepersPerDb = std::numbers::ln10 / 20.0;

// A state that rounds to 0 below `below`. The recursions carry their state
// from frame to frame, so the test is a branch (taken only as a sound dies
// away), not a mask: the next frame's sum need not wait for it. The empty
// statement keeps the compiler from turning the branch back into a mask.
inline double flush(double x, double below) noexcept {
  if (std::fabs(x) < below) [[unlikely]] {
    x = 0.0;
    asm volatile("");
  }
  return x;
}

inline double biquad(const VoiceProcessor& v, double x, double& z1, double& z2) noexcept {
  const double y = v.b0 * x + z1;
  z1 = flush(v.b1 * x - v.a1 * y + z2, 1e-20);
  z2 = flush(v.b2 * x - v.a2 * y, 1e-20);
  return y;
}

// The curve for a slope of 1 / ratio - 1, worked out once for a run.
inline double curve_of_slope(double over, double knee, double slope) noexcept {
  if (over <= -knee / 2.0) return 0.0;
  if (over >= knee / 2.0) return slope * over;
  const double t = over + knee / 2.0;
  return slope * t * t / (2.0 * knee);
}

inline double curve(double over, double knee, double ratio) noexcept {
  return curve_of_slope(over, knee, 1.0 / ratio - 1.0);
}

}  // namespace

double compressor_curve(double over, double knee, double ratio) noexcept { return curve(over, knee, ratio); }

VoiceProcessor voice_new(std::uint32_t sample_rate) noexcept {
  VoiceProcessor v;
  v.sample_rate = sample_rate == 0 ? 1.0 : static_cast<double>(sample_rate);
  v.makeup_coef = 1.0 - std::exp(-1.0 / (0.005 * v.sample_rate));
  return v;
}

void set_voice_processing(VoiceProcessor& v, std::uint32_t corner_hz, std::uint8_t preset) noexcept {
  if (std::find(kVoiceFilterHz.begin(), kVoiceFilterHz.end(), corner_hz) == kVoiceFilterHz.end()) corner_hz = 0;
  if (corner_hz == v.highpass_hz && preset == v.preset) return;
  const double rate = v.sample_rate;
  if (corner_hz != v.highpass_hz) {
    v.filter_state = {};
    const double f = std::min(0.45 * rate, static_cast<double>(corner_hz));
    const double w = 2.0 * std::numbers::pi * f / rate;
    const double alpha = std::sin(w) / 1.414;
    const double d = 1.0 + alpha;
    const double cw = std::cos(w);
    v.b0 = (1.0 + cw) / (2.0 * d);
    v.b1 = -(1.0 + cw) / d;
    v.b2 = v.b0;
    v.a1 = -2.0 * cw / d;
    v.a2 = (1.0 - alpha) / d;
  }
  const Preset& row = preset_row(preset);
  v.attack_coef = std::exp(-1.0 / (row.attack_s * rate));
  v.release_coef = std::exp(-1.0 / (row.release_s * rate));
  if (preset != v.preset) v.gain_db = 0.0;
  v.makeup_target_db = -0.6 * compressor_curve(0.0 - row.threshold_db, row.knee_db, row.ratio);
  // The peak where the knee begins, a little low so that rounding cannot
  // skip a level on the knee.
  v.knee_peak = std::pow(10.0, (row.threshold_db - row.knee_db / 2.0) / 20.0) * (1.0 - 1e-9);
  v.highpass_hz = corner_hz;
  v.preset = preset;
}

void reset_voice(VoiceProcessor& v) noexcept {
  v.filter_state = {};
  v.gain_db = 0.0;
  v.makeup_db = 0.0;
}

namespace {

constexpr std::size_t kVoiceRun = 64;
// A run's samples interleaved, left then right of each frame, so that the
// two channels' filters run side by side.
using StereoRun = std::array<double, 2 * kVoiceRun>;
using VoiceRun = std::array<double, kVoiceRun>;

// Both channels' high-pass filters, the left in the low lane: each lane does
// what biquad does, the state in registers for a run.
#if defined(__SSE2__)
// Rounds each lane below `below` to 0, by a branch as flush does.
inline __m128d flush_pair(__m128d x, double below) noexcept {
  const __m128d small = _mm_cmplt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), x), _mm_set1_pd(below));
  if (_mm_movemask_pd(small) != 0) [[unlikely]] {
    x = _mm_andnot_pd(small, x);
    asm volatile("");
  }
  return x;
}

struct PairFilter {
  __m128d b0, b1, b2, a1, a2, z1, z2;

  explicit PairFilter(const VoiceProcessor& v) noexcept
      : b0(_mm_set1_pd(v.b0)), b1(_mm_set1_pd(v.b1)), b2(_mm_set1_pd(v.b2)), a1(_mm_set1_pd(v.a1)),
        a2(_mm_set1_pd(v.a2)), z1(_mm_set_pd(v.filter_state[2], v.filter_state[0])),
        z2(_mm_set_pd(v.filter_state[3], v.filter_state[1])) {}
  // The frame at lr (16-byte aligned), filtered in place.
  void run(double* lr) noexcept {
    const __m128d x = _mm_load_pd(lr);
    const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), z1);
    z1 = flush_pair(_mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1, x), _mm_mul_pd(a1, y)), z2), 1e-20);
    z2 = flush_pair(_mm_sub_pd(_mm_mul_pd(b2, x), _mm_mul_pd(a2, y)), 1e-20);
    _mm_store_pd(lr, y);
  }
  void save(VoiceProcessor& v) const noexcept {
    v.filter_state = {_mm_cvtsd_f64(z1), _mm_cvtsd_f64(z2), _mm_cvtsd_f64(_mm_unpackhi_pd(z1, z1)),
                      _mm_cvtsd_f64(_mm_unpackhi_pd(z2, z2))};
  }
};
#else
struct PairFilter {
  const VoiceProcessor& v;
  double z1l, z2l, z1r, z2r;

  explicit PairFilter(const VoiceProcessor& p) noexcept
      : v(p), z1l(p.filter_state[0]), z2l(p.filter_state[1]), z1r(p.filter_state[2]), z2r(p.filter_state[3]) {}
  void run(double* lr) noexcept {
    lr[0] = biquad(v, lr[0], z1l, z2l);
    lr[1] = biquad(v, lr[1], z1r, z2r);
  }
  void save(VoiceProcessor& out) const noexcept { out.filter_state = {z1l, z2l, z1r, z2r}; }
};
#endif

// Frames first..first+run-1 of the input as finite doubles; past the input's
// end, silence.
void load_run(std::span<const Frame> in, std::size_t first, std::size_t run, StereoRun& lr) noexcept {
  const std::size_t given = first < in.size() ? std::min(run, in.size() - first) : 0;
  std::size_t k = 0;
#if defined(__SSE2__)
  // Both samples of a frame at once: a magnitude below infinity (false for
  // a NaN) keeps the sample, anything else becomes +0.
  const __m128d magnitude = _mm_set1_pd(-0.0), infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
  for (; k < given; ++k) {
    const __m128i f = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&in[first + k]));
    const __m128d x = _mm_cvtps_pd(_mm_castsi128_ps(f));
    _mm_store_pd(&lr[2 * k], _mm_and_pd(x, _mm_cmplt_pd(_mm_andnot_pd(magnitude, x), infinity)));
  }
#endif
  for (; k < run; ++k) {
    const Frame f = k < given ? in[first + k] : Frame{};
    lr[2 * k] = std::isfinite(f.left) ? f.left : 0.0;
    lr[2 * k + 1] = std::isfinite(f.right) ? f.right : 0.0;
  }
}

// The compressor's gain in dB of each frame (`db`) applied as a factor; a
// settled gain (no compression, make-up reached) is not worked out again.
void apply_gain_run(VoiceProcessor& v, const VoiceRun& db, std::size_t run, StereoRun& lr) noexcept {
  double gain_of_db = v.gain_of_db, gain = v.gain;
  for (std::size_t k = 0; k < run; ++k) {
    if (db[k] != gain_of_db) {
      gain_of_db = db[k];
      gain = static_cast<double>(std::exp(static_cast<float>(gain_of_db * kNepersPerDb)));
    }
    lr[2 * k] *= gain;
    lr[2 * k + 1] *= gain;
  }
  v.gain_of_db = gain_of_db;
  v.gain = gain;
}

}  // namespace

void process_voice_block(VoiceProcessor& v, std::span<const Frame> in, std::span<VoiceOutput> out) noexcept {
  // The filter and the compressor's gain each carry a recursion from frame
  // to frame. A run is taken a few frames at a time, the filter of one group
  // in the same loop as the gain of the group before it, so that the two
  // recursions run side by side instead of one after the other.
  constexpr std::size_t kGroup = 16;
  // Per frame, in passes over a run: the filtered samples, then the
  // compressor's target (a logarithm above the knee), then its gain in dB
  // (two smoothing chains), then the gain as a factor.
  alignas(16) StereoRun lr;
  VoiceRun db;
  const bool filtered = v.highpass_hz != 0;
  const bool compressed = v.preset != 0;
  const Preset& row = preset_row(v.preset);
  const double threshold = row.threshold_db, knee = row.knee_db, slope = 1.0 / row.ratio - 1.0;
  for (std::size_t first = 0; first < out.size(); first += kVoiceRun) {
    const std::size_t run = std::min(kVoiceRun, out.size() - first);
    load_run(in, first, run, lr);
    PairFilter filter(v);
    double makeup = v.makeup_db, gain_db = v.gain_db;
    // Below the knee the curve is 0 whatever the level: no logarithm needed.
    const auto find_targets = [&](std::size_t from, std::size_t to) {
      for (std::size_t k = from; k < to; ++k) {
        const double peak = std::max(std::fabs(lr[2 * k]), std::fabs(lr[2 * k + 1]));
        double target = 0.0;
        if (peak >= v.knee_peak) {
          const double level =
              kDbPerNeper * static_cast<double>(std::log(static_cast<float>(std::max(peak, 1e-12))));
          target = curve_of_slope(level - threshold, knee, slope);
        }
        db[k] = target;
      }
    };
    const auto follow = [&](std::size_t k) {
      makeup += (v.makeup_target_db - makeup) * v.makeup_coef;
      const double target = db[k];
      const double coef = target < gain_db ? v.attack_coef : v.release_coef;
      gain_db = flush(target + (gain_db - target) * coef, 1e-12);
      db[k] = makeup + gain_db;
    };
    if (!compressed) {
      if (filtered)
        for (std::size_t k = 0; k < run; ++k) filter.run(&lr[2 * k]);
    } else if (!filtered) {
      find_targets(0, run);
      for (std::size_t k = 0; k < run; ++k) follow(k);
    } else {
      // Group g's filter beside group g - 1's gain; the last group's gain alone.
      std::size_t done = std::min(kGroup, run);
      for (std::size_t k = 0; k < done; ++k) filter.run(&lr[2 * k]);
      find_targets(0, done);
      std::size_t behind = 0;
      while (done < run) {
        const std::size_t next = std::min(done + kGroup, run);
        const std::size_t both = next - done;
        for (std::size_t k = 0; k < both; ++k) {
          filter.run(&lr[2 * (done + k)]);
          follow(behind + k);
        }
        for (std::size_t k = behind + both; k < done; ++k) follow(k);
        find_targets(done, next);
        behind = done;
        done = next;
      }
      for (std::size_t k = behind; k < done; ++k) follow(k);
    }
    if (filtered) filter.save(v);
    VoiceOutput* o = out.data() + first;
    for (std::size_t k = 0; k < run; ++k) o[k].detector = static_cast<float>((lr[2 * k] + lr[2 * k + 1]) * 0.5);
    if (compressed) {
      v.makeup_db = makeup;
      v.gain_db = gain_db;
      apply_gain_run(v, db, run, lr);
    }
    for (std::size_t k = 0; k < run; ++k) {
      o[k].left = static_cast<float>(lr[2 * k]);
      o[k].right = static_cast<float>(lr[2 * k + 1]);
    }
  }
}

VoiceOutput process_voice(VoiceProcessor& v, float left, float right) noexcept {
  const Frame in{left, right};
  VoiceOutput out;
  process_voice_block(v, std::span(&in, 1), std::span(&out, 1));
  return out;
}

DuckingState ducking_new(std::uint32_t sample_rate) noexcept {
  DuckingState d;
  const double rate = sample_rate == 0 ? 1.0 : static_cast<double>(sample_rate);
  const double hold = rate * 0.28;
  constexpr double kMax = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
  d.hold_frames = hold >= kMax ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(hold);
  d.envelope_coef = static_cast<float>(1.0 - std::exp(-1.0 / (0.02 * rate)));
  return d;
}

void refresh_ducking(DuckingState& d, const DuckingSettings& s, std::uint32_t sample_rate) noexcept {
  if (d.applied_valid && d.applied == s) return;  // NaN never compares equal
  const double rate = sample_rate == 0 ? 1.0 : static_cast<double>(sample_rate);
  // std::clamp keeps a NaN; treat it as the lower bound so nothing non-finite
  // reaches the coefficients.
  auto clamp = [](float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); };
  d.applied = s;
  d.applied_valid = true;
  d.threshold_power = static_cast<float>(std::pow(10.0, clamp(s.threshold_db, -60.0f, -20.0f) / 10.0));
  d.duck_level = static_cast<float>(std::pow(10.0, clamp(s.duck_db, -24.0f, -3.0f) / 20.0));
  d.attack_coef = static_cast<float>(1.0 - std::exp(-3000.0 / (clamp(s.attack_ms, 20.0f, 500.0f) * rate)));
  d.release_coef = static_cast<float>(1.0 - std::exp(-3000.0 / (clamp(s.release_ms, 100.0f, 3000.0f) * rate)));
}

void step_ducking_block(DuckingState& d, std::span<const VoiceOutput> voice, bool bypass,
                        std::span<float> gains) noexcept {
  const bool off = bypass || !d.applied.enabled;
  float duck_gain = d.duck_gain;
  if (off) {
    d.envelope = 0.0f;
    d.hold = 0;
    d.holding = false;
    for (float& g : gains) {
      duck_gain += (1.0f - duck_gain) * (1.0f < duck_gain ? d.attack_coef : d.release_coef);
      g = duck_gain;
    }
  } else {
    float envelope = d.envelope;
    std::uint32_t hold = d.hold;
    bool holding = d.holding;
    // The settings in locals: the gains written cannot change them.
    const float envelope_coef = d.envelope_coef, attack = d.attack_coef, release = d.release_coef;
    const float duck_level = d.duck_level, threshold_power = d.threshold_power;
    const float held_threshold = threshold_power * 0.39810717f;
    const std::uint32_t hold_frames = d.hold_frames;
    for (std::size_t k = 0; k < gains.size(); ++k) {
      const float detector = voice[k].detector;
      envelope += (detector * detector - envelope) * envelope_coef;
      if (envelope < 1e-15f) envelope = 0.0f;
      const float threshold = holding ? held_threshold : threshold_power;
      if (envelope >= threshold)
        hold = hold_frames;
      else if (hold > 0)
        --hold;
      holding = hold != 0;
      const float target = holding ? duck_level : 1.0f;
      duck_gain += (target - duck_gain) * (target < duck_gain ? attack : release);
      gains[k] = duck_gain;
    }
    d.envelope = envelope;
    d.hold = hold;
    d.holding = holding;
  }
  d.duck_gain = duck_gain;
}

float step_ducking(DuckingState& d, float detector, bool bypass) noexcept {
  const VoiceOutput v{detector, 0.0f, 0.0f};
  float gain;
  step_ducking_block(d, std::span(&v, 1), bypass, std::span(&gain, 1));
  return gain;
}

}  // namespace tarvik
