// MasterLimiter: the last stage of the master bus. Takes the music frame
// (decks and carts) and the microphone frame, replaces and counts unsafe
// samples, sums them, delays the sum by a 5 ms look-ahead and lowers the gain
// ahead of peaks so the output stays within the -1 dB ceiling. Microphone
// mute and master silence act at once: every delayed frame carries the epochs
// it was written under, and frames from an older epoch never come out.
//
// Engine thread only; master_process_block runs inside the block render, a
// run of frames at a time (no allocation, no locks). limiter_new allocates and is called once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "mixer/track.h"
#include "mixer/limiter_gain.h"
#include "util/expected.h"

namespace tarvik {

struct LimiterSettings {
  float lookahead_ms = 5.0f;  // 0.1 to 20
  float release_ms = 100.0f;  // 10 to 2000
  float ceiling_db = -1.0f;   // -20 to 0
};

// The gain computer's probe: a constant third channel whose output, divided
// by this value, is the gain the block applies.
inline constexpr float kLimiterProbe = 0.000001f;
// Samples beyond this magnitude are clamped (and counted) before the sum.
inline constexpr float kLimiterInputLimit = 1'000'000.0f;

struct LimiterMeters {
  std::uint64_t safety_events = 0;
  std::uint64_t lookahead_frames = 0;
  float input_peak = 0.0f;
  float gain_stage_peak = 0.0f;
  float output_peak = 0.0f;
  float gain_reduction_db = 0.0f;
};

struct LimiterDelayEntry {
  Frame music{};
  Frame microphone{};
  std::uint64_t microphone_epoch = 0;
  std::uint64_t silence_epoch = 0;
};

struct MasterLimiter {
  std::vector<LimiterDelayEntry> delay_line;
  std::optional<LookaheadPeakLimiter> dynamics;  // absent without look-ahead
  std::uint64_t write_index = 0;
  std::uint64_t microphone_epoch = 0;  // grows when the microphone becomes muted (or is switched off/changed)
  std::uint64_t silence_epoch = 0;     // grows when the master becomes silent
  std::uint64_t safety_events = 0;
  std::uint64_t lookahead_frames = 0;
  float input_peak = 0.0f;
  float gain_stage_peak = 0.0f;
  float output_peak = 0.0f;
  float gain_reduction_db = 0.0f;
  float ceiling = 1.0f;
  float min_gain = 1.0f;  // smallest gain of the current block
  bool lookahead = false;
  bool was_muted = false;
  bool was_silent = false;
};

// Checks the settings against their ranges; the text names the first one out
// of range (NaN is out of range).
Result<void> check_limiter_settings(const LimiterSettings& settings);

// A limiter for one sample rate. Settings out of range are a programming
// error: the program stops with the text of check_limiter_settings.
MasterLimiter limiter_new(std::uint32_t sample_rate, bool lookahead, const LimiterSettings& settings);

// Resets the per-block meters: peaks and gain reduction 0, minimum gain 1.
void limiter_begin_block(MasterLimiter& l) noexcept;

// One frame. `muted` is the microphone mute, `silent` is master gain ≤ 0.
Frame master_process(MasterLimiter& l, Frame music, Frame microphone, bool muted, bool silent) noexcept;
// The next out.size() frames under one mute and silence, exactly as that many
// master_process calls would give them (the block render's way); music and
// microphone hold as many frames as out.
void master_process_block(MasterLimiter& l, std::span<const Frame> music, std::span<const Frame> microphone,
                          std::span<Frame> out, bool muted, bool silent) noexcept;

// Makes every microphone frame still in the delay line inaudible (the engine
// calls it when the microphone is switched off or changed).
void limiter_bump_microphone_epoch(MasterLimiter& l) noexcept;

LimiterMeters limiter_meters(const MasterLimiter& l) noexcept;

}  // namespace tarvik
