// MasterLimiter: the master bus. Sums music and microphone, replaces and
// counts unsafe samples, and limits the result below the ceiling with
// look-ahead. master_process runs once per frame inside the block render.
#pragma once

#include <cstdint>
#include <vector>

#include "media/track.h"

namespace tarvik {

struct LimiterSettings {
  double lookahead_ms = 5.0;
  double release_ms = 100.0;
  double ceiling_db = -1.0;
};

struct LimiterMeters {
  std::uint64_t safety_events = 0;
  std::uint64_t lookahead_frames = 0;
  float input_peak = 0.0f;
  float gain_stage_peak = 0.0f;
  float output_peak = 0.0f;
  float gain_reduction_db = 0.0f;
};

struct MasterLimiter {
  std::uint64_t lookahead_frames = 0;
  std::vector<Frame> delay;  // look-ahead delay line
  std::size_t delay_pos = 0;
  float ceiling = 1.0f;
  float min_gain = 1.0f;  // smallest gain of the block
  std::uint64_t safety_events = 0;
  float input_peak = 0.0f;
  float gain_stage_peak = 0.0f;
  float output_peak = 0.0f;
  float gain_reduction_db = 0.0f;
};

MasterLimiter limiter_new(std::uint32_t sample_rate, bool lookahead, const LimiterSettings& settings);
// Resets the per-block meters: peaks and gain reduction 0, minimum gain 1.
void limiter_begin_block(MasterLimiter& l) noexcept;
Frame master_process(MasterLimiter& l, Frame music, Frame microphone, bool muted, bool silent) noexcept;
LimiterMeters limiter_meters(const MasterLimiter& l) noexcept;

}  // namespace tarvik
