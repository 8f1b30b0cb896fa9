#include "mixer/master.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

// Smallest form until the full limiter lands: sanitise, sum, delay by the
// look-ahead and hard-clip at the ceiling.

MasterLimiter limiter_new(std::uint32_t sample_rate, bool lookahead, const LimiterSettings& s) {
  MasterLimiter l;
  const double fs = sample_rate == 0 ? 1.0 : sample_rate;
  l.lookahead_frames = lookahead ? std::max<std::uint64_t>(std::llround(s.lookahead_ms / 1000.0 * fs), 1) : 0;
  l.delay.assign(l.lookahead_frames, Frame{});
  l.ceiling = static_cast<float>(std::pow(10.0, s.ceiling_db / 20.0));
  return l;
}

void limiter_begin_block(MasterLimiter& l) noexcept {
  l.input_peak = l.gain_stage_peak = l.output_peak = l.gain_reduction_db = 0.0f;
  l.min_gain = 1.0f;
}

static float sanitize(float x, std::uint64_t& events) noexcept {
  if (!std::isfinite(x)) {
    ++events;
    return 0.0f;
  }
  if (std::fabs(x) > 1.0e6f) {
    ++events;
    return std::copysign(1.0e6f, x);
  }
  return x;
}

Frame master_process(MasterLimiter& l, Frame music, Frame mic, bool muted, bool silent) noexcept {
  Frame in{sanitize(music.left, l.safety_events) + sanitize(mic.left, l.safety_events),
           sanitize(music.right, l.safety_events) + sanitize(mic.right, l.safety_events)};
  if (silent) in = {};
  l.input_peak = std::max({l.input_peak, std::fabs(in.left), std::fabs(in.right)});
  Frame out = in;
  if (!l.delay.empty()) {
    out = l.delay[l.delay_pos];
    l.delay[l.delay_pos] = in;
    l.delay_pos = l.delay_pos + 1 == l.delay.size() ? 0 : l.delay_pos + 1;
  }
  out.left = std::clamp(out.left, -l.ceiling, l.ceiling);
  out.right = std::clamp(out.right, -l.ceiling, l.ceiling);
  l.output_peak = std::max({l.output_peak, std::fabs(out.left), std::fabs(out.right)});
  return out;
}

LimiterMeters limiter_meters(const MasterLimiter& l) noexcept {
  return {l.safety_events, l.lookahead_frames, l.input_peak, l.gain_stage_peak, l.output_peak, l.gain_reduction_db};
}

}  // namespace tarvik
