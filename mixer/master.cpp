#include "mixer/master.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvik {

namespace {

bool within(float v, float lo, float hi) { return v >= lo && v <= hi; }  // false for NaN

// Replaces a non-finite sample by 0 and clamps an absurd one; each counts.
inline float sanitize(float x, std::uint64_t& events) noexcept {
  if (!std::isfinite(x)) {
    ++events;
    return 0.0f;
  }
  if (std::fabs(x) > kLimiterInputLimit) {
    ++events;
    return std::copysign(kLimiterInputLimit, x);
  }
  return x;
}

// Whether every sample of a music and a microphone frame is within the
// input limit (false for a NaN): sanitize then leaves all four as they are.
inline bool within_limit(const Frame& music, const Frame& mic) noexcept {
#if defined(__SSE2__)
  const __m128 lo = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&music)));
  const __m128 hi = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&mic)));
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_movelh_ps(lo, hi));
  return _mm_movemask_ps(_mm_cmple_ps(magnitude, _mm_set1_ps(kLimiterInputLimit))) == 0xf;
#else
  return std::fabs(music.left) <= kLimiterInputLimit && std::fabs(music.right) <= kLimiterInputLimit &&
         std::fabs(mic.left) <= kLimiterInputLimit && std::fabs(mic.right) <= kLimiterInputLimit;
#endif
}

inline float abs_max(float peak, float a, float b) noexcept {
  // std::max keeps `peak` when the other side is NaN.
  return std::max(std::max(peak, std::fabs(a)), std::fabs(b));
}

}  // namespace

Result<void> check_limiter_settings(const LimiterSettings& s) {
  if (!within(s.lookahead_ms, 0.1f, 20.0f)) return fail("limiter lookahead_ms must be within 0.1 to 20.0");
  if (!within(s.release_ms, 10.0f, 2000.0f)) return fail("limiter release_ms must be within 10.0 to 2000.0");
  if (!within(s.ceiling_db, -20.0f, 0.0f)) return fail("limiter ceiling_db must be within -20.0 to 0.0");
  return {};
}

MasterLimiter limiter_new(std::uint32_t sample_rate, bool lookahead, const LimiterSettings& s) {
  if (auto ok = check_limiter_settings(s); !ok) {
    std::fprintf(stderr, "%s\n", ok.error().c_str());
    std::abort();
  }
  MasterLimiter l;
  l.lookahead = lookahead;
  if (lookahead) {
    const double fs = sample_rate == 0 ? 1.0 : static_cast<double>(sample_rate);
    l.lookahead_frames =
        std::max<std::uint64_t>(static_cast<std::uint64_t>(std::llround(s.lookahead_ms / 1000.0 * fs)), 1);
    l.dynamics.emplace(3, sample_rate == 0 ? 1 : sample_rate, s.lookahead_ms / 1000.0, s.release_ms / 1000.0);
    // Fill the block's own delay so its first real frames carry the probe.
    const float prime[3] = {0.0f, 0.0f, kLimiterProbe};
    float out[3];
    for (std::uint64_t i = 0; i < l.lookahead_frames + 1; ++i) l.dynamics->process(prime, out);
  }
  l.delay_line.assign(l.lookahead_frames, LimiterDelayEntry{});
  l.ceiling = static_cast<float>(std::pow(10.0, static_cast<double>(s.ceiling_db) / 20.0));
  l.min_gain = 1.0f;
  return l;
}

void limiter_begin_block(MasterLimiter& l) noexcept {
  l.input_peak = l.gain_stage_peak = l.output_peak = l.gain_reduction_db = 0.0f;
  l.min_gain = 1.0f;
}

void limiter_bump_microphone_epoch(MasterLimiter& l) noexcept { ++l.microphone_epoch; }

namespace {

constexpr std::size_t kMasterRun = 64;

// Without look-ahead: the sums in `o` hard-clipped at ±1, each clipped
// sample counted.
void clip_run(MasterLimiter& l, Frame* o, std::size_t run, std::uint64_t& events) noexcept {
  for (std::size_t k = 0; k < run; ++k) {
    const Frame sum = o[k];
    if (std::fabs(sum.left) > 1.0f) ++events;
    if (std::fabs(sum.right) > 1.0f) ++events;
    o[k] = {std::clamp(sum.left, -1.0f, 1.0f), std::clamp(sum.right, -1.0f, 1.0f)};
    l.gain_stage_peak = abs_max(l.gain_stage_peak, o[k].left, o[k].right);
    l.output_peak = abs_max(l.output_peak, o[k].left, o[k].right);
  }
}

// The gain each frame needs, from the peak of its sum (NaN for a sum that is
// not a number, which needs silence). The peak scaled to the ceiling is that
// of the sum, scaled (a division by the positive ceiling keeps the order); the
// gain computer's probe is far below 1. Four frames at a time where the
// processor allows, each lane as the frame alone (peaks and required 16-byte
// aligned).
void required_gains(const float* peaks, float ceiling, double* required, std::size_t run) noexcept {
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128 c = _mm_set1_ps(ceiling);
  const __m128d one = _mm_set1_pd(1.0);
  const auto half = [one](__m128 scaled, double* out) {
    const __m128d s = _mm_cvtps_pd(scaled);  // exact: the comparisons agree with the float's
    const __m128d over = _mm_cmpgt_pd(s, one), number = _mm_cmpord_pd(s, s);
    const __m128d r = _mm_or_pd(_mm_and_pd(over, _mm_div_pd(one, s)), _mm_andnot_pd(over, one));
    _mm_store_pd(out, _mm_and_pd(r, number));
  };
  for (; k + 4 <= run; k += 4) {
    const __m128 scaled = _mm_div_ps(_mm_load_ps(peaks + k), c);
    half(scaled, required + k);
    half(_mm_movehl_ps(scaled, scaled), required + k + 2);
  }
#endif
  for (; k < run; ++k) {
    const float scaled_peak = peaks[k] / ceiling;
    required[k] = std::isnan(scaled_peak) ? 0.0 : scaled_peak > 1.0f ? 1.0 / static_cast<double>(scaled_peak) : 1.0;
  }
}

// The gain a probe of kLimiterProbe read back from the gain computer's
// gains: the probe scaled and divided again, within 0..1; a probe that is
// not finite is 0 and counted. Four at a time where the processor allows
// (each lane as the frame alone; `gains` 16-byte aligned).
void probe_gains(float* gains, std::size_t run, std::uint64_t& events) noexcept {
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128 probe = _mm_set1_ps(kLimiterProbe), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity()), sign = _mm_set1_ps(-0.0f);
  for (; k + 4 <= run; k += 4) {
    const __m128 out = _mm_mul_ps(probe, _mm_load_ps(gains + k));
    const __m128 finite = _mm_cmplt_ps(_mm_andnot_ps(sign, out), infinity);
    // std::clamp: below 0 gives 0, above 1 gives 1, anything else itself.
    const __m128 g = _mm_div_ps(out, probe);
    const __m128 low = _mm_cmplt_ps(g, zero), high = _mm_andnot_ps(low, _mm_cmplt_ps(one, g));
    const __m128 clamped = _mm_or_ps(_mm_andnot_ps(_mm_or_ps(low, high), g), _mm_and_ps(high, one));
    _mm_store_ps(gains + k, _mm_and_ps(clamped, finite));
    events += static_cast<std::uint64_t>(std::popcount(static_cast<unsigned>(~_mm_movemask_ps(finite) & 0xf)));
  }
#endif
  for (; k < run; ++k) {
    const float out = kLimiterProbe * gains[k];
    if (std::isfinite(out)) {
      gains[k] = std::clamp(out / kLimiterProbe, 0.0f, 1.0f);
    } else {
      gains[k] = 0.0f;
      ++events;
    }
  }
}

// With look-ahead: the gain for each frame from the gain computer (given
// the gain each frame needs, `required`), applied to the frame that leaves
// the delay line as this one enters it; microphone frames from before a
// mute never come out, an overshoot left is scaled under the ceiling, and
// frames from before a silence are silent.
void limit_run(MasterLimiter& l, std::span<const Frame> music, std::span<const Frame> mic,
               std::span<const double> required, Frame* o, bool muted, bool silent,
               std::uint64_t& events) noexcept {
  const std::size_t run = required.size();
  // The frames themselves go through this limiter's own delay line, so the
  // gain computer is asked for the gain alone: the probe it would delay is
  // always kLimiterProbe (primed so at creation), and the gain is read from
  // it the same way.
  alignas(16) std::array<float, kMasterRun> gains;
  l.dynamics->next_gains(required, std::span(gains).first(run));
  probe_gains(gains.data(), run, events);

  const float ceiling = l.ceiling;
  float gain_stage_peak = l.gain_stage_peak, output_peak = l.output_peak, min_gain = l.min_gain;
  float gain_stage_peak_r = 0.0f, output_peak_r = 0.0f;
  std::uint64_t write_index = l.write_index;
  LimiterDelayEntry* const line = l.delay_line.data();
  for (std::size_t k = 0; k < run; ++k) {
    float gain = gains[k];

    // The delayed frame out, this frame in.
    LimiterDelayEntry& slot = line[write_index];
    const LimiterDelayEntry delayed = slot;
    slot = {music[k], mic[k], l.microphone_epoch, l.silence_epoch};
    write_index = write_index + 1 == l.lookahead_frames ? 0 : write_index + 1;

    // Microphone frames from before a mute never come out.
    Frame d = delayed.music;
    if (!muted && delayed.microphone_epoch == l.microphone_epoch) {
      d.left += delayed.microphone.left;
      d.right += delayed.microphone.right;
    }
    Frame f{d.left * gain, d.right * gain};
    gain_stage_peak = std::max(gain_stage_peak, std::fabs(f.left));
    gain_stage_peak_r = std::max(gain_stage_peak_r, std::fabs(f.right));

    // Whatever overshoot is left is scaled back under the ceiling.
    const float m = std::max(std::fabs(f.left), std::fabs(f.right));
    if (m > ceiling) {
      const float s = ceiling / m;
      f.left = std::clamp(f.left * s, -ceiling, ceiling);
      f.right = std::clamp(f.right * s, -ceiling, ceiling);
      gain *= s;
      ++events;
    }

    // The block's deepest gain; silence, also for frames from before it.
    if (!std::isnan(gain)) min_gain = std::min(min_gain, gain);
    if (silent || delayed.silence_epoch != l.silence_epoch) f = {};
    output_peak = std::max(output_peak, std::fabs(f.left));
    output_peak_r = std::max(output_peak_r, std::fabs(f.right));
    o[k] = f;
  }
  l.write_index = write_index;
  l.gain_stage_peak = std::max(gain_stage_peak, gain_stage_peak_r);
  l.output_peak = std::max(output_peak, output_peak_r);
  l.min_gain = min_gain;
}

}  // namespace

void master_process_block(MasterLimiter& l, std::span<const Frame> music_in, std::span<const Frame> mic_in,
                          std::span<Frame> out, bool muted, bool silent) noexcept {
  const std::size_t n = out.size();
  if (n == 0) return;
  // A new mute or a new silence starts an epoch (at most at the first frame).
  if (muted && !l.was_muted) ++l.microphone_epoch;
  if (silent && !l.was_silent) ++l.silence_epoch;
  l.was_muted = muted;
  l.was_silent = silent;

  std::array<Frame, kMasterRun> music, mic;
  alignas(16) std::array<float, kMasterRun> peaks;  // of each sum, NaN where a side is
  alignas(16) std::array<double, kMasterRun> required;
  std::uint64_t events = l.safety_events;
  const float ceiling = l.ceiling;
  for (std::size_t first = 0; first < n; first += kMasterRun) {
    const std::size_t run = std::min(kMasterRun, n - first);
    Frame* o = out.data() + first;

    // Safe samples; silence and mute; the sum and its peak. (Each peak is
    // kept per side: the order does not change a maximum.)
    float input_peak = l.input_peak, input_peak_r = 0.0f;
    for (std::size_t k = 0; k < run; ++k) {
      Frame mu = music_in[first + k], mi = mic_in[first + k];
      if (!within_limit(mu, mi)) [[unlikely]] {
        mu = {sanitize(mu.left, events), sanitize(mu.right, events)};
        mi = {sanitize(mi.left, events), sanitize(mi.right, events)};
      }
      if (silent) {
        mu = {};
        mi = {};
      } else if (muted) {
        mi = {};
      }
      music[k] = mu;
      mic[k] = mi;
      const Frame sum{mu.left + mi.left, mu.right + mi.right};
      input_peak = std::max(input_peak, std::fabs(sum.left));
      input_peak_r = std::max(input_peak_r, std::fabs(sum.right));
      if (!l.lookahead) {
        o[k] = sum;
        continue;
      }
      const bool nan = std::isnan(sum.left) || std::isnan(sum.right);
      peaks[k] = nan ? std::numeric_limits<float>::quiet_NaN() : std::max(std::fabs(sum.left), std::fabs(sum.right));
    }
    l.input_peak = std::max(input_peak, input_peak_r);
    if (l.lookahead) required_gains(peaks.data(), ceiling, required.data(), run);

    if (l.lookahead)
      limit_run(l, std::span(music).first(run), std::span(mic).first(run), std::span(required).first(run), o,
                muted, silent, events);
    else
      clip_run(l, o, run, events);
  }
  l.safety_events = events;
}

Frame master_process(MasterLimiter& l, Frame music, Frame mic, bool muted, bool silent) noexcept {
  Frame out;
  master_process_block(l, std::span(&music, 1), std::span(&mic, 1), std::span(&out, 1), muted, silent);
  return out;
}

LimiterMeters limiter_meters(const MasterLimiter& l) noexcept {
  return {l.safety_events, l.lookahead_frames, l.input_peak, l.gain_stage_peak, l.output_peak, l.gain_reduction_db};
}

}  // namespace tarvik
