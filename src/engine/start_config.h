// EngineStartConfig: what the engine thread receives when it starts (the
// program builds it from the settings). A plain value.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "mixer/carts.h"

namespace tarvik {

// One cart pad as the start configuration carries it.
struct EnginePadConfig {
  std::string name;
  std::optional<std::filesystem::path> path;
  std::uint64_t shortcut = 0;
  float volume = kDefaultCartVolume;
  bool duck = false;
};

struct EngineStartConfig {
  std::array<EnginePadConfig, kCartPadCount> pads{};
  float duck_db = kDefaultCartDuckDb;
  std::optional<std::filesystem::path> bpm_cache_path;
  std::optional<std::string> output;      // "pulse:{name}"; none = system default
  std::optional<std::string> cue_output;  // none = no headphone output
  std::optional<std::string> microphone;  // none = system default
  std::array<float, 2> deck_volumes{kDefaultDeckVolume, kDefaultDeckVolume};
  float cue_volume = kDefaultCueVolume;
  float microphone_volume = kDefaultMicrophoneVolume;
  float master_volume = kDefaultMasterVolume;
};

}  // namespace tarvik
