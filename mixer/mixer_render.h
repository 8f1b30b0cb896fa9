// Mixer: turns the two decks, the play queue, the carts, the microphone and
// the master settings into one block of audio. Owned by the engine thread for
// the whole run; mixer_render is called once per block and never allocates,
// locks or makes a system call.
//
//   Mixer m = mixer_new(48000, true, true);
//   mixer_render(m, master, mic, phones, preferred_deck, sources);
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "mixer/track.h"
#include "mixer/carts.h"
#include "mixer/deck.h"
#include "mixer/master.h"
#include "mixer/playout.h"
#include "mixer/playout_automation.h"
#include "mixer/voice.h"
#include "util/engine_constants.h"

namespace tarvik {

// Which deck counts as on air at one rendered frame; on_air 0 when no deck
// is heard (the now-playing text is then the idle text).
struct FrameSource {
  std::uint64_t on_air = 0;
  std::uint64_t deck = 0;
};

struct Mixer {
  Playout playout;
  CartBank carts;
  MasterLimiter limiter;
  std::array<Deck, 2> decks;
  std::uint32_t voice_highpass_hz = 0;
  std::uint8_t voice_compressor = 0;
  VoiceProcessor voice;
  std::uint64_t limiter_events = 0;
  std::uint64_t nonfinite_deck_frames = 0;
  // Blocks in which a playing deck answered Pending although its own decoder
  // held the frames: a fault of the hand-over, never a wait.
  std::uint64_t stalled_blocks = 0;
  // Blocks in which a playing deck waited for frames not decoded yet, or for
  // a tempo stage's first output: not faults, counted apart.
  std::uint64_t undecoded_blocks = 0;
  std::uint64_t tempo_wait_blocks = 0;
  // Frames each deck played as silence because it had used up what its
  // decoder had read ahead (a decoder kept from the processor), per deck.
  std::array<std::uint64_t, 2> dry_frames{};
  LimiterMeters limiter_meters{};
  float gain_a = 0.0f;
  float gain_b = 0.0f;
  float volume_a = 1.0f;
  float volume_b = 1.0f;
  float master_gain = kDefaultMasterVolume;  // smoothed master volume
  DuckingSettings ducking{};
  DuckingState ducking_state{};
  float crossfader = 0.0f;
  float master_volume = kDefaultMasterVolume;
  float cue_volume = kDefaultCueVolume;
  float microphone_volume = kDefaultMicrophoneVolume;
  float microphone_peak = 0.0f;
  float master_input_peak = 0.0f;
  float microphone_gain = 0.0f;
  std::uint32_t sample_rate = ENGINE_RATE;
  bool microphone_muted = false;
  bool ducking_active = false;
  float smoothing_coef = 0.0f;  // 1 - e^(-1 / (0.005 x rate))
};

Mixer mixer_new(std::uint32_t sample_rate, bool resample_decks, bool limiter_enabled);

// Renders master.size() frames. Microphone frames past mic.size() are silence;
// headphone frames and source records past their spans are not written.
void mixer_render(Mixer& m, std::span<Frame> master, std::span<const Frame> mic, std::span<Frame> phones,
                  std::uint64_t preferred_deck, std::span<FrameSource> sources) noexcept;

// Equal-power crossfader law: gains of deck A and deck B for a position -1..1.
struct CrossfaderGains {
  float a;
  float b;
};
CrossfaderGains crossfader_gains(float position) noexcept;

// A volume or gain clamped to 0..1; NaN counts as 0.
inline float clamp01(float v) noexcept { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

}  // namespace tarvik
