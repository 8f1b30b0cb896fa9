// Codes that the engine produces and the windows show, defined here once so
// that the windows' enums (windows/window_codes.h) take their numbers by name.
#pragma once

#include <array>
#include <cstdint>

namespace tarvik {

// The outcome of matching one deck's tempo to the other's.
enum class TempoMatch : std::uint32_t {
  None = 0,
  Exact = 1,
  Approximate = 2,
  OutOfRange = 3,
  MissingBpm = 4,
  Unavailable = 5,
};

// The voice filter choices: off, then a high-pass filter at these frequencies.
inline constexpr std::array<std::uint32_t, 5> kVoiceFilterHz = {0, 70, 80, 100, 120};

}  // namespace tarvik
