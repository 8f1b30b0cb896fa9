// EngineCommand: the one message type by which other threads drive the audio
// engine (user-interface handlers, the manual deck loader, the playlist
// workers, the fixture modes). A command is never answered; its effect shows
// in the next EngineStatus.
//
//   send_audio_command(engine.commands, SetCrossfader{0.0f});
//
// Commands are built on any thread and handled on the engine thread only:
// dispatch_command (engine_loop.cpp) hands each kind to the one command file
// that handles it (outputs, microphone, carts, decks, queue, broadcast).
// Payloads are plain values; texts, paths and lists are owned by the command.
// The variants stand in their fixed order (the index of each is part of the
// type).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "broadcast/broadcast_group.h"
#include "engine/setting_groups.h"
#include "mixer/track.h"
#include "mixer/voice.h"
#include "util/engine_constants.h"
#include "util/channel.h"
#include "util/expected.h"

namespace tarvik {

// Capacity of the engine command channel.
inline constexpr std::size_t ENGINE_COMMAND_CAPACITY = 32;

// Prelistening a pad and cueing a deck both need the headphone output.
inline constexpr const char* kTextSelectHeadphones = "Select an available headphone output before prelistening.";

// ---- carts ----
struct SetCartSound {
  std::optional<std::filesystem::path> path;  // none clears the slot
  std::uint64_t slot = 0;
  SettingSequence seq = 0;
};
struct UpdateCartPad {
  std::uint64_t slot = 0;
  float volume = kDefaultCartVolume;
  bool duck = false;
};
struct TriggerCart {
  std::uint64_t slot = 0;
  bool prelisten = false;
};
struct StopAllCarts {};
struct SetCartDuckDb {
  float duck_db = kDefaultCartDuckDb;
};

// ---- broadcast and metadata ----
struct StartBroadcast {
  std::vector<BroadcastDestination> destinations;
};
struct StopBroadcast {};
struct SendManualMetadata {
  std::string artist;
  std::string title;
  SettingSequence seq = 0;
};
struct SetAutomaticMetadata {
  bool automatic = true;
  SettingSequence seq = 0;
};
struct UseDeckMetadata {
  std::uint64_t deck = 0;
};

// ---- manual deck loading ----
struct BeginDeckLoad {
  std::uint64_t deck = 0;
  std::uint64_t generation = 0;
};
struct DeckLoadResult {
  Result<DeckTrack> result;  // the decoded track or the loader's error text
  std::uint64_t deck = 0;
  std::uint64_t generation = 0;
};
struct DeckLoadPath {
  std::filesystem::path path;
  std::uint64_t deck = 0;
  std::uint64_t generation = 0;
};

// ---- decks ----
struct CorrectBpm {
  std::uint32_t kind = 0;  // BpmCorrection: 0 SetValue, 1 Halve, 2 Double, 3 UseDetected
  float value = 0.0f;      // BPM, for SetValue
  std::uint64_t deck = 0;
};
struct PlayPauseDeck {
  std::uint64_t deck = 0;
};
struct CuePlayPauseDeck {
  std::uint64_t deck = 0;
};

// ---- headphones ----
struct SetHeadphoneOutput {
  std::optional<std::string> device_name;  // none switches the headphones off
  SettingSequence seq = 0;
};
struct SetHeadphoneVolume {
  float volume = kDefaultCueVolume;
  SettingSequence seq = 0;
};

// ---- decks (transport, levels) ----
struct StopDeck {
  std::uint64_t deck = 0;
};
struct SeekDeck {
  std::uint64_t deck = 0;
  double seconds = 0.0;
};
// A step from where the deck is now (the position keys): the window's slider
// may show a position seconds old, so it sends the step, not a target.
struct SeekDeckBy {
  std::uint64_t deck = 0;
  double seconds = 0.0;
};
struct SetDeckVolume {
  std::uint64_t deck = 0;
  float volume = kDefaultDeckVolume;
  SettingSequence seq = 0;
};
struct SetDeckTempo {
  std::uint64_t deck = 0;
  float percent = 0.0f;
  SettingSequence seq = 0;
};
struct MatchDeckTempo {
  std::uint64_t deck = 0;
};
struct SetCrossfader {
  float position = 0.0f;  // -1 deck A only .. +1 deck B only
  SettingSequence seq = 0;
};
struct SetMasterVolume {
  float volume = kDefaultMasterVolume;
  SettingSequence seq = 0;
};
struct SetMonitoring {
  bool on = false;
  SettingSequence seq = 0;
};

// ---- microphone and devices ----
struct SetMicrophoneEnabled {
  bool on = false;
};
struct SetMicrophoneMuted {
  bool muted = false;
  SettingSequence seq = 0;
};
struct SetMicrophoneVolume {
  float volume = kDefaultMicrophoneVolume;
  SettingSequence seq = 0;
};
struct SetMicrophone {
  std::optional<std::string> device_name;  // none = the system default microphone
  SettingSequence seq = 0;
};
struct RefreshInputDevices {};
struct SetMainOutput {
  std::optional<std::string> device_name;  // none = the system default output
  SettingSequence seq = 0;
};
struct RefreshOutputDevices {};

// ---- voice ----
struct SetDucking {
  float threshold_db = DuckingSettings{}.threshold_db;
  float duck_db = DuckingSettings{}.duck_db;
  float attack_ms = DuckingSettings{}.attack_ms;
  float release_ms = DuckingSettings{}.release_ms;
  bool enabled = DuckingSettings{}.enabled;
  SettingSequence seq = 0;
};
struct SetVoiceProcessing {
  std::uint32_t highpass_hz = 0;
  std::uint8_t compressor = 0;
  SettingSequence seq = 0;
};

// ---- play queue ----
struct AddToQueue {
  std::vector<std::filesystem::path> paths;
};
struct ImportQueue {
  std::vector<std::filesystem::path> paths;
  std::uint32_t fade_seconds = 3;
  SettingSequence seq = 0;
};
struct StartQueue {};
struct StopQueue {};
struct FadeToNext {};
struct SelectQueueEntry {
  std::uint64_t entry_id = 0;
};
struct MoveQueueEntry {
  std::uint64_t entry_id = 0;
  std::int32_t step = 0;
};
struct MoveQueueEntryTo {
  std::uint64_t entry_id = 0;
  std::uint64_t position = 0;  // 0-based
};
struct RemoveQueueEntry {
  std::uint64_t entry_id = 0;
};
struct UndoQueueEdit {};
struct SetCrossfadeSeconds {
  std::uint32_t seconds = 3;
};
struct SetStopAfterCurrent {
  bool stop_after_current = false;
};
struct QueueNotice {
  std::string text;
  SettingSequence seq = 0;
};

using EngineCommand =
    std::variant<SetCartSound, UpdateCartPad, TriggerCart, StopAllCarts, SetCartDuckDb,         // 0-4
                 StartBroadcast, StopBroadcast, SendManualMetadata, SetAutomaticMetadata,        // 5-8
                 UseDeckMetadata, BeginDeckLoad, DeckLoadResult, DeckLoadPath, CorrectBpm,       // 9-13
                 PlayPauseDeck, CuePlayPauseDeck, SetHeadphoneOutput, SetHeadphoneVolume,        // 14-17
                 StopDeck, SeekDeck, SetDeckVolume, SetDeckTempo, MatchDeckTempo,                // 18-22
                 SetCrossfader, SetMasterVolume, SetMonitoring, SetMicrophoneEnabled,            // 23-26
                 SetMicrophoneMuted, SetMicrophoneVolume, SetMicrophone, RefreshInputDevices,    // 27-30
                 SetMainOutput, RefreshOutputDevices, SetDucking, SetVoiceProcessing,            // 31-34
                 AddToQueue, ImportQueue, StartQueue, StopQueue, FadeToNext, SelectQueueEntry,   // 35-40
                 MoveQueueEntry, MoveQueueEntryTo, RemoveQueueEntry, UndoQueueEdit,              // 41-44
                 SetCrossfadeSeconds, SetStopAfterCurrent, QueueNotice,                          // 45-47
                 SeekDeckBy>;                                                                    // 48

static_assert(std::variant_size_v<EngineCommand> == 49);

using EngineCommandSender = Sender<EngineCommand>;
using EngineCommandReceiver = Receiver<EngineCommand>;


// The setting group and sequence number a command carries (setting_groups.h),
// or none for a command outside the groups.
struct CarriedSequence {
  SettingGroup group;
  SettingSequence seq;
};
std::optional<CarriedSequence> carried_sequence(const EngineCommand& command);

}  // namespace tarvik
