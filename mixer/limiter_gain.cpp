#include "mixer/limiter_gain.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

LookaheadPeakLimiter::LookaheadPeakLimiter(std::size_t channels, std::uint32_t sample_rate, double attack_s,
                                           double release_s)
    : channels_(std::max<std::size_t>(channels, 1)) {
  const double fs = sample_rate == 0 ? 1.0 : static_cast<double>(sample_rate);
  const double attack_frames = std::isfinite(attack_s) ? std::max(attack_s, 0.0) * fs : 0.0;
  delay_ = std::max<std::size_t>(static_cast<std::size_t>(std::llround(attack_frames)), 1);
  window_ = delay_ + 1;
  const double release_frames = std::isfinite(release_s) ? std::max(release_s * fs, 1.0) : 1.0;
  release_coef_ = 1.0 - std::exp(-1.0 / release_frames);
  input_.assign(delay_ * channels_, 0.0f);
  min_frame_.assign(window_, 0);
  min_gain_.assign(window_, 1.0);
  avg_ring_.assign(window_, 1.0);
  avg_sum_ = static_cast<double>(window_);
}

void LookaheadPeakLimiter::process(const float* in, float* out) noexcept {
  // The gain this frame needs so that its peak is at most 1; a sample that is
  // not a number asks for silence.
  // (1 / the largest peak is the smallest of the 1 / peaks: one division.)
  float peak = 0.0f;
  bool nan = false;
  for (std::size_t c = 0; c < channels_; ++c) {
    const float m = std::fabs(in[c]);
    if (std::isnan(m)) nan = true;
    else peak = std::max(peak, m);
  }
  const double required = nan ? 0.0 : peak > 1.0f ? 1.0 / static_cast<double>(peak) : 1.0;
  const float gain = next_gain(required);

  float* slot = &input_[input_pos_ * channels_];
  for (std::size_t c = 0; c < channels_; ++c) {
    const float x = in[c];
    const float delayed = slot[c];
    slot[c] = x;
    out[c] = delayed * gain;
  }
  if (++input_pos_ == delay_) input_pos_ = 0;
}

float LookaheadPeakLimiter::next_gain(double required) noexcept {
  float gain;
  next_gains(std::span(&required, 1), std::span(&gain, 1));
  return gain;
}

void LookaheadPeakLimiter::next_gains(std::span<const double> required_gains, std::span<float> gains) noexcept {
  // The state in locals for the run: the rings' stores cannot touch them.
  const std::size_t window = window_;
  const double release_coef = release_coef_;
  std::uint64_t* const min_frame = min_frame_.data();
  double* const min_gain = min_gain_.data();
  double* const avg_ring = avg_ring_.data();
  std::size_t min_head = min_head_, min_count = min_count_, avg_pos = avg_pos_;
  std::uint64_t frame = frame_;
  double held = held_, avg_sum = avg_sum_;
  // Ring indices are below two windows and wrapped by one subtraction: a
  // division per step would be most of this function's time.
  const auto wrap = [window](std::size_t i) noexcept { return i >= window ? i - window : i; };
  for (std::size_t k = 0; k < gains.size(); ++k) {
    const double required = required_gains[k];
    // Sliding minimum over the window: drop the entry that is leaving the
    // window, then those that can no longer be the minimum, and append this
    // frame. (Dropping the old entry first keeps the ring from overflowing
    // when the required gain rises for longer than a window.)
    while (min_count > 0 && min_frame[min_head] + window <= frame) {
      min_head = wrap(min_head + 1);
      --min_count;
    }
    while (min_count > 0) {
      const std::size_t back = wrap(min_head + min_count - 1);
      if (min_gain[back] < required) break;
      --min_count;
    }
    {
      const std::size_t slot = wrap(min_head + min_count);
      min_frame[slot] = frame;
      min_gain[slot] = required;
      ++min_count;
    }
    const double window_min = min_gain[min_head];
    ++frame;

    // Release: falls at once (the averaging below makes the attack smooth),
    // rises with the release time constant.
    if (window_min < held) {
      held = window_min;
    } else {
      held += (window_min - held) * release_coef;
      if (window_min - held < 1e-9) held = window_min;
    }

    // Moving average over the window; summed afresh once per turn of the
    // ring so that rounding cannot build up.
    avg_sum += held - avg_ring[avg_pos];
    avg_ring[avg_pos] = held;
    if (++avg_pos == window) {
      avg_pos = 0;
      double s = 0.0;
      for (std::size_t j = 0; j < window; ++j) s += avg_ring[j];
      avg_sum = s;
    }
    gains[k] = static_cast<float>(std::clamp(avg_sum / static_cast<double>(window), 0.0, 1.0));
  }
  min_head_ = min_head;
  min_count_ = min_count;
  avg_pos_ = avg_pos;
  frame_ = frame;
  held_ = held;
  avg_sum_ = avg_sum;
}

}  // namespace tarvik
