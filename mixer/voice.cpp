#include "mixer/voice.h"

#include <cmath>
#include <limits>

namespace tarvik {

// Placeholder processing until the voice chain lands: the microphone passes
// unchanged and the music is never ducked.

VoiceProcessor voice_new(std::uint32_t sample_rate) noexcept {
  VoiceProcessor v;
  v.sample_rate = sample_rate == 0 ? 1 : sample_rate;
  v.makeup_coef = static_cast<float>(1.0 - std::exp(-1.0 / (0.005 * v.sample_rate)));
  return v;
}

void set_voice_processing(VoiceProcessor& v, std::uint32_t corner_hz, std::uint8_t preset) noexcept {
  v.highpass_hz = corner_hz;
  v.preset = preset;
}

void reset_voice(VoiceProcessor&) noexcept {}

VoiceOutput process_voice(VoiceProcessor&, float left, float right) noexcept {
  if (!std::isfinite(left)) left = 0.0f;
  if (!std::isfinite(right)) right = 0.0f;
  return {0.5f * (left + right), left, right};
}

DuckingState ducking_new(std::uint32_t sample_rate) noexcept {
  DuckingState d;
  const double rate = sample_rate == 0 ? 1.0 : sample_rate;
  const double hold = rate * 0.28;
  d.hold_frames = hold >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())
                      ? std::numeric_limits<std::uint32_t>::max()
                      : static_cast<std::uint32_t>(hold);
  d.envelope_coef = static_cast<float>(1.0 - std::exp(-1.0 / (0.02 * rate)));
  return d;
}

void refresh_ducking(DuckingState& d, const DuckingSettings& s, std::uint32_t) noexcept {
  if (d.derived_valid && d.derived_for == s) return;
  d.derived_for = s;
  d.derived_valid = true;
}

float step_ducking(DuckingState& d, float, bool bypass) noexcept {
  if (bypass) {
    d.envelope = 0.0f;
    d.hold = 0;
    d.holding = false;
  }
  d.gain = 1.0f;
  return d.gain;
}

}  // namespace tarvik
