// Setting groups: the settings a window both sends to the engine and shows
// back from the engine's status (device choices, volumes, voice processing,
// ducking, monitoring, manual metadata, each deck's volume and tempo) or change
// and learn the outcome of (a cart pad's sound, a playlist's import or save).
// Each command of a group carries a sequence number, raised by the window's side with every command it sends;
// the status reports the last number the engine applied in each group, so the
// window shows a group's value from a status only once the status includes
// the newest command it sent (an older snapshot would undo what the user
// just did). Number 0 is carried by commands nobody waits for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvik {

enum class SettingGroup : std::uint8_t {
  MainOutput,
  HeadphoneOutput,
  HeadphoneVolume,
  Microphone,
  MicrophoneMuted,
  MicrophoneVolume,
  MasterVolume,
  Crossfader,
  Monitoring,
  VoiceProcessing,
  Ducking,
  ManualMetadata,
  CartSound,
  Playlist,
  DeckVolumeA,
  DeckVolumeB,
  DeckTempoA,
  DeckTempoB,
};
inline constexpr std::size_t kSettingGroupCount = 18;

using SettingSequence = std::uint64_t;
// Indexed by SettingGroup.
using AppliedSettings = std::array<SettingSequence, kSettingGroupCount>;

constexpr std::size_t index_of(SettingGroup g) { return static_cast<std::size_t>(g); }

// The volume and tempo groups of deck 0 (A) or 1 (B).
constexpr SettingGroup deck_volume_group(std::size_t deck) {
  return deck == 0 ? SettingGroup::DeckVolumeA : SettingGroup::DeckVolumeB;
}
constexpr SettingGroup deck_tempo_group(std::size_t deck) {
  return deck == 0 ? SettingGroup::DeckTempoA : SettingGroup::DeckTempoB;
}

}  // namespace tarvik
