// LookaheadPeakLimiter: a multi-channel look-ahead peak limiter, the dynamics
// building block under the master limiter, which uses it as a gain computer
// (a constant probe channel tells it the gain applied).
//
//   LookaheadPeakLimiter block(3, 48000, 0.005, 0.1);   // attack 5 ms, release 100 ms
//   block.process(in, out);                             // one frame of 3 samples
//
// Every channel is delayed by the attack time (`delay_frames`) and multiplied
// by one gain, common to all channels, at most 1. The gain law: the required
// gain of each input frame (1 / its peak over the channels, at most 1) is held
// as a minimum over the look-ahead window, recovers with a one-pole release,
// and is averaged over the window again, so the gain falls in a straight line
// within the attack time and reaches each peak's required gain exactly when
// that peak leaves the delay: the output peak stays at or below 1 (up to float
// rounding). While the delay fills, the output is silence.
//
// Created off the render path (allocates); process is real-time safe.
// One thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tarvik {

class LookaheadPeakLimiter {
 public:
  LookaheadPeakLimiter(std::size_t channels, std::uint32_t sample_rate, double attack_s, double release_s);

  // One frame: `in` and `out` hold channels() samples each (they may alias).
  void process(const float* in, float* out) noexcept;

  // The gain computer alone: takes one frame's required gain (1 / its peak,
  // at most 1; 0 for a frame that is not a number) and gives the gain that
  // process applies to the frame leaving the delay at the same call. For a
  // caller that keeps its own delay line.
  float next_gain(double required) noexcept;
  // The same for a run of frames: gains[k] for required[k] (the sizes agree).
  void next_gains(std::span<const double> required, std::span<float> gains) noexcept;

  std::size_t channels() const noexcept { return channels_; }
  std::size_t delay_frames() const noexcept { return delay_; }

 private:
  std::size_t channels_;
  std::size_t delay_;   // look-ahead in frames
  std::size_t window_;  // delay_ + 1: the frames a peak's gain must cover
  double release_coef_;

  std::vector<float> input_;  // delay line, delay_ frames of channels_ samples
  std::size_t input_pos_ = 0;

  // Sliding minimum of the required gains over the last window_ frames: a
  // monotonic queue of (frame number, gain) in a ring of window_ entries.
  std::vector<std::uint64_t> min_frame_;
  std::vector<double> min_gain_;
  std::size_t min_head_ = 0;
  std::size_t min_count_ = 0;
  std::uint64_t frame_ = 0;

  double held_ = 1.0;  // the held minimum after release smoothing

  // Moving average of `held_` over window_ frames.
  std::vector<double> avg_ring_;
  std::size_t avg_pos_ = 0;
  double avg_sum_;
};

}  // namespace tarvik
