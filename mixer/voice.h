// Microphone voice processing (high-pass, compressor with make-up gain) and
// music ducking under the voice. Called from the block render: noexcept, no
// allocation.
#pragma once

#include <cstdint>

namespace tarvik {

struct DuckingSettings {
  float threshold_db = -42.0f;
  float depth_db = -12.0f;
  float attack_ms = 80.0f;
  float release_ms = 900.0f;
  bool enabled = true;
  friend bool operator==(const DuckingSettings&, const DuckingSettings&) = default;
};

struct VoiceProcessor {
  std::uint32_t sample_rate = 48000;
  float makeup_coef = 0.0f;  // 5 ms smoothing of the make-up gain
  std::uint32_t highpass_hz = 0;
  std::uint8_t preset = 0;
};

VoiceProcessor voice_new(std::uint32_t sample_rate) noexcept;
void set_voice_processing(VoiceProcessor& v, std::uint32_t corner_hz, std::uint8_t preset) noexcept;
void reset_voice(VoiceProcessor& v) noexcept;

struct VoiceOutput {
  float detector = 0.0f;
  float left = 0.0f;
  float right = 0.0f;
};
VoiceOutput process_voice(VoiceProcessor& v, float left, float right) noexcept;

// Envelope, hold counter and gain of the music ducking.
struct DuckingState {
  std::uint32_t hold_frames = 0;  // rate x 0.28
  float envelope_coef = 0.0f;     // 20 ms envelope follower
  float envelope = 0.0f;
  std::uint32_t hold = 0;
  bool holding = false;
  float gain = 1.0f;
  // Derived coefficients and the settings they were computed for; the cached
  // copy starts invalid so the first render derives them.
  bool derived_valid = false;
  DuckingSettings derived_for{};
  float attack_coef = 0.0f;
  float release_coef = 0.0f;
  float threshold_lin = 0.0f;
  float depth_lin = 1.0f;
};

DuckingState ducking_new(std::uint32_t sample_rate) noexcept;
// Re-derives the coefficients when the settings changed.
void refresh_ducking(DuckingState& d, const DuckingSettings& s, std::uint32_t sample_rate) noexcept;
// One frame: bypass clears the envelope and hold (muted, no mic volume or
// ducking off). Returns the ducking gain for this frame.
float step_ducking(DuckingState& d, float detector, bool bypass) noexcept;

}  // namespace tarvik
