// EngineCommand: the variant order is fixed; these checks keep it so.
#include "engine/commands.h"

#include "util/overloaded.h"

namespace tarvik {

// Each check pins one type to its index, so a type inserted or removed earlier in the list stops
// the build. Inserting one at index 6, for example, would push BeginDeckLoad from 10 to 11. A new
// command therefore goes after the last entry, and the size check in the header has to be raised
// with it.
static_assert(std::is_same_v<std::variant_alternative_t<0, EngineCommand>, SetCartSound>);
static_assert(std::is_same_v<std::variant_alternative_t<5, EngineCommand>, StartBroadcast>);
static_assert(std::is_same_v<std::variant_alternative_t<10, EngineCommand>, BeginDeckLoad>);
static_assert(std::is_same_v<std::variant_alternative_t<11, EngineCommand>, DeckLoadResult>);
static_assert(std::is_same_v<std::variant_alternative_t<12, EngineCommand>, DeckLoadPath>);
static_assert(std::is_same_v<std::variant_alternative_t<16, EngineCommand>, SetHeadphoneOutput>);
static_assert(std::is_same_v<std::variant_alternative_t<25, EngineCommand>, SetMonitoring>);
static_assert(std::is_same_v<std::variant_alternative_t<31, EngineCommand>, SetMainOutput>);
static_assert(std::is_same_v<std::variant_alternative_t<35, EngineCommand>, AddToQueue>);
static_assert(std::is_same_v<std::variant_alternative_t<47, EngineCommand>, QueueNotice>);
// Placed last although SeekDeck stands at 19: next to it, it would shift every index from 20 on.
static_assert(std::is_same_v<std::variant_alternative_t<48, EngineCommand>, SeekDeckBy>);

// Picks the group by the command's type and copies the number it carries. Two pairs share a group:
// the manual text with the automatic switch, and the queue import with the queue notice. Cart
// sounds have one group for all pads, so the slot is not part of the answer.
std::optional<CarriedSequence> carried_sequence(const EngineCommand& command) {
  using R = std::optional<CarriedSequence>;
  // The lambdas name R because visit needs one return type from all of them. The catch-all at the
  // end takes any type without its own line, so a new command with a sequence number compiles
  // without one but yields none.
  return std::visit(Overloaded{
    [](const SendManualMetadata& c) -> R { return CarriedSequence{SettingGroup::ManualMetadata, c.seq}; },
    [](const SetAutomaticMetadata& c) -> R { return CarriedSequence{SettingGroup::ManualMetadata, c.seq}; },
    [](const SetHeadphoneOutput& c) -> R { return CarriedSequence{SettingGroup::HeadphoneOutput, c.seq}; },
    [](const SetHeadphoneVolume& c) -> R { return CarriedSequence{SettingGroup::HeadphoneVolume, c.seq}; },
    [](const SetCrossfader& c) -> R { return CarriedSequence{SettingGroup::Crossfader, c.seq}; },
    [](const SetMasterVolume& c) -> R { return CarriedSequence{SettingGroup::MasterVolume, c.seq}; },
    [](const SetMonitoring& c) -> R { return CarriedSequence{SettingGroup::Monitoring, c.seq}; },
    [](const SetMicrophoneMuted& c) -> R { return CarriedSequence{SettingGroup::MicrophoneMuted, c.seq}; },
    [](const SetMicrophoneVolume& c) -> R { return CarriedSequence{SettingGroup::MicrophoneVolume, c.seq}; },
    [](const SetMicrophone& c) -> R { return CarriedSequence{SettingGroup::Microphone, c.seq}; },
    [](const SetMainOutput& c) -> R { return CarriedSequence{SettingGroup::MainOutput, c.seq}; },
    [](const SetDucking& c) -> R { return CarriedSequence{SettingGroup::Ducking, c.seq}; },
    [](const SetVoiceProcessing& c) -> R { return CarriedSequence{SettingGroup::VoiceProcessing, c.seq}; },
    [](const SetCartSound& c) -> R { return CarriedSequence{SettingGroup::CartSound, c.seq}; },
    [](const ImportQueue& c) -> R { return CarriedSequence{SettingGroup::Playlist, c.seq}; },
    [](const QueueNotice& c) -> R { return CarriedSequence{SettingGroup::Playlist, c.seq}; },
    // A deck that is not one carries none: it has no group to answer in.
    [](const SetDeckVolume& c) -> R {
      if (c.deck > 1) return std::nullopt;
      return CarriedSequence{deck_volume_group(c.deck), c.seq};
    },
    [](const SetDeckTempo& c) -> R {
      if (c.deck > 1) return std::nullopt;
      return CarriedSequence{deck_tempo_group(c.deck), c.seq};
    },
    [](const auto&) -> R { return std::nullopt; },
  }, command);
}

}  // namespace tarvik
