#include "mixer/master.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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

Frame master_process(MasterLimiter& l, Frame music, Frame mic, bool muted, bool silent) noexcept {
  // 1. A new mute or a new silence starts an epoch.
  if (muted && !l.was_muted) ++l.microphone_epoch;
  if (silent && !l.was_silent) ++l.silence_epoch;
  l.was_muted = muted;
  l.was_silent = silent;

  // 2-3. Safe samples; silence and mute.
  music = {sanitize(music.left, l.safety_events), sanitize(music.right, l.safety_events)};
  mic = {sanitize(mic.left, l.safety_events), sanitize(mic.right, l.safety_events)};
  if (silent) {
    music = {};
    mic = {};
  } else if (muted) {
    mic = {};
  }

  // 4. The sum and its peak.
  const Frame sum{music.left + mic.left, music.right + mic.right};
  l.input_peak = abs_max(l.input_peak, sum.left, sum.right);

  // 5. Without look-ahead: hard clipping at ±1.
  if (!l.lookahead) {
    if (std::fabs(sum.left) > 1.0f) ++l.safety_events;
    if (std::fabs(sum.right) > 1.0f) ++l.safety_events;
    const Frame out{std::clamp(sum.left, -1.0f, 1.0f), std::clamp(sum.right, -1.0f, 1.0f)};
    l.gain_stage_peak = abs_max(l.gain_stage_peak, out.left, out.right);
    l.output_peak = abs_max(l.output_peak, out.left, out.right);
    return out;
  }

  // 6.1 Gain from the block's probe channel. The frames themselves go
  // through this limiter's own delay line, so the block is asked for its gain
  // alone: the probe it would delay is always kLimiterProbe (primed so at
  // creation), and the gain read from it is worked out the same way. The
  // peak of the scaled frame is that of the sum, scaled (a division by the
  // positive ceiling keeps the order); the probe is far below 1.
  const float scaled_peak = std::max(std::fabs(sum.left), std::fabs(sum.right)) / l.ceiling;
  const bool nan = std::isnan(sum.left) || std::isnan(sum.right);
  const double required = nan ? 0.0 : scaled_peak > 1.0f ? 1.0 / static_cast<double>(scaled_peak) : 1.0;
  const float probe_out = kLimiterProbe * l.dynamics->next_gain(required);
  float gain;
  if (std::isfinite(probe_out)) {
    gain = std::clamp(probe_out / kLimiterProbe, 0.0f, 1.0f);
  } else {
    gain = 0.0f;
    ++l.safety_events;
  }

  // 6.2 The delayed frame out, this frame in.
  LimiterDelayEntry& slot = l.delay_line[l.write_index];
  const LimiterDelayEntry delayed = slot;
  slot = {music, mic, l.microphone_epoch, l.silence_epoch};
  l.write_index = l.write_index + 1 == l.lookahead_frames ? 0 : l.write_index + 1;

  // 6.3-6.5 Microphone frames from before a mute never come out.
  Frame d = delayed.music;
  if (!muted && delayed.microphone_epoch == l.microphone_epoch) {
    d.left += delayed.microphone.left;
    d.right += delayed.microphone.right;
  }
  Frame out{d.left * gain, d.right * gain};
  l.gain_stage_peak = abs_max(l.gain_stage_peak, out.left, out.right);

  // 6.6 Whatever overshoot is left is scaled back under the ceiling.
  const float m = std::max(std::fabs(out.left), std::fabs(out.right));
  if (m > l.ceiling) {
    const float f = l.ceiling / m;
    out.left = std::clamp(out.left * f, -l.ceiling, l.ceiling);
    out.right = std::clamp(out.right * f, -l.ceiling, l.ceiling);
    gain *= f;
    ++l.safety_events;
  }

  // 6.7-6.9
  if (!std::isnan(gain)) l.min_gain = std::min(l.min_gain, gain);
  if (silent || delayed.silence_epoch != l.silence_epoch) out = {};
  l.output_peak = abs_max(l.output_peak, out.left, out.right);
  return out;
}

LimiterMeters limiter_meters(const MasterLimiter& l) noexcept {
  return {l.safety_events, l.lookahead_frames, l.input_peak, l.gain_stage_peak, l.output_peak, l.gain_reduction_db};
}

}  // namespace tarvik
