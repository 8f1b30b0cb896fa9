// The facts every layer shares: the engine's sample rate and block length,
// the number of cart pads, and the default levels of a new show (the
// settings' defaults, the engine's start values and the commands' defaults).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvik {

// The mixer renders stereo blocks of BLOCK_FRAMES frames at ENGINE_RATE Hz.
inline constexpr std::uint32_t ENGINE_RATE = 48000;
inline constexpr std::size_t BLOCK_FRAMES = 256;

// Pads 0-7 are the "Effects" and never duck the music; pads 8-15 the "Liners".
inline constexpr std::size_t kCartPadCount = 16;
inline constexpr std::size_t kEffectsPadCount = 8;

// Levels run from 0 to 1.
inline constexpr float kDefaultDeckVolume = 1.0f;
inline constexpr float kDefaultMasterVolume = 0.8f;
inline constexpr float kDefaultCueVolume = 0.8f;
inline constexpr float kDefaultMicrophoneVolume = 1.0f;
inline constexpr float kDefaultCartVolume = 1.0f;
// How far the music is lowered while a ducking pad plays.
inline constexpr float kDefaultCartDuckDb = -12.0f;

// Music ducking under the microphone: the voice level that lowers the music,
// how far it goes down, and how fast it goes down and comes back.
inline constexpr float kDefaultDuckingThresholdDb = -42.0f;
inline constexpr float kDefaultDuckingReductionDb = -12.0f;
inline constexpr float kDefaultDuckingAttackMs = 80.0f;
inline constexpr float kDefaultDuckingReleaseMs = 900.0f;

// The windows show a level, a volume or the crossfader as a percent: 0..1 is
// 0..100 (the crossfader's -1..1 is -100..100). Neither clamps.
constexpr float shown_percent(float level) { return level * 100.0f; }
constexpr float level_from_percent(float percent) { return percent / 100.0f; }

}  // namespace tarvik
