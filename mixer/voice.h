// Microphone voice processing (high-pass, compressor with make-up gain) and
// music ducking under the voice. Called from the block render on the engine
// thread: noexcept, no allocation, transcendental functions only when a
// setting changes (plus, with the compressor, a logarithm per frame above its
// knee and an exponential per frame while its gain moves). The render takes a
// block at a time: the filter, the levels, the gain and its exponential are
// each worked out over a run of frames, so no state waits in memory across a
// library call.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "mixer/track.h"
#include "util/engine_constants.h"

namespace tarvik {

struct DuckingSettings {
  float threshold_db = kDefaultDuckingThresholdDb;
  float duck_db = kDefaultDuckingReductionDb;
  float attack_ms = kDefaultDuckingAttackMs;
  float release_ms = kDefaultDuckingReleaseMs;
  bool enabled = true;
  friend bool operator==(const DuckingSettings&, const DuckingSettings&) = default;
};

struct VoiceProcessor {
  std::array<double, 4> filter_state{};  // z1, z2 of the left then the right biquad
  double sample_rate = 48000.0;
  double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
  double gain_db = 0.0;
  double makeup_db = 0.0;
  double makeup_target_db = 0.0;
  double makeup_coef = 0.0;
  double attack_coef = 0.0;
  double release_coef = 0.0;
  double knee_peak = 0.0;     // peaks below this are under the compressor's knee
  double gain_of_db = 0.0;    // the compressor's last gain in dB, and as a factor
  double gain = 1.0;
  std::uint32_t highpass_hz = 0;
  std::uint8_t preset = 0;
};

VoiceProcessor voice_new(std::uint32_t sample_rate) noexcept;
// Applies a high-pass corner (70, 80, 100 or 120 Hz; anything else is off) and
// a compressor preset (0 off, 1, 2). Repeating the values in use changes nothing.
void set_voice_processing(VoiceProcessor& v, std::uint32_t corner_hz, std::uint8_t preset) noexcept;
// Clears the filter and compressor state (microphone switched off or changed).
void reset_voice(VoiceProcessor& v) noexcept;

struct VoiceOutput {
  float detector = 0.0f;  // after the filter, before the compressor
  float left = 0.0f;
  float right = 0.0f;
};
VoiceOutput process_voice(VoiceProcessor& v, float left, float right) noexcept;
// The next out.size() frames, exactly as that many process_voice calls would
// give them; input frames past in.size() are silence (the block render's way).
void process_voice_block(VoiceProcessor& v, std::span<const Frame> in, std::span<VoiceOutput> out) noexcept;

// The compressor's static gain change in dB for a level `over` dB above the
// threshold, with knee k dB and ratio r.
double compressor_curve(double over, double knee, double ratio) noexcept;

// Music ducking under the microphone.
struct DuckingState {
  float duck_gain = 1.0f;
  float envelope = 0.0f;
  std::uint32_t hold = 0;
  std::uint32_t hold_frames = 0;
  float threshold_power = 0.0f;
  float duck_level = 1.0f;
  float envelope_coef = 0.0f;
  float attack_coef = 0.0f;
  float release_coef = 0.0f;
  DuckingSettings applied{};
  bool applied_valid = false;  // the first block always derives the coefficients
  bool holding = false;
};

DuckingState ducking_new(std::uint32_t sample_rate) noexcept;
// Block start: re-derives the coefficients when the settings changed (NaN
// counts as a change).
void refresh_ducking(DuckingState& d, const DuckingSettings& s, std::uint32_t sample_rate) noexcept;
// One frame. `bypass` is set when the microphone is muted or at volume 0;
// ducking switched off in the applied settings bypasses too. Returns the gain
// for the decks.
float step_ducking(DuckingState& d, float detector, bool bypass) noexcept;
// The gains for the next gains.size() frames of the voice, as that many
// step_ducking calls would give them.
void step_ducking_block(DuckingState& d, std::span<const VoiceOutput> voice, bool bypass,
                        std::span<float> gains) noexcept;

}  // namespace tarvik
