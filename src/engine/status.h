// EngineStatus: the one record through which the user interface sees the
// audio side (decks, cart pads, devices, levels, broadcast state, play queue,
// status line). Built on the engine thread at most every 50 ms and offered on
// a channel of capacity 1 without waiting; the user-interface tick takes every
// waiting snapshot and keeps the newest. A snapshot is a value: only `queue`
// is shared (read-only).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "broadcast/broadcast_group.h"
#include "engine/render_output.h"
#include "engine/setting_groups.h"
#include "media/bpm.h"
#include "mixer/deck.h"
#include "mixer/playout.h"
#include "mixer/voice.h"
#include "util/channel.h"
#include "util/engine_constants.h"

namespace tarvik {

inline constexpr std::size_t ENGINE_STATUS_CAPACITY = 1;

inline constexpr const char* kTextNoTrackLoaded = "No track loaded";
inline constexpr const char* kTextOpeningOutput = "Opening audio output\u2026";
inline constexpr const char* kTextHeadphonesOff = "Headphones off";
inline constexpr const char* kTextMicrophoneInactive = "Microphone inactive";

struct DeckStatus {
  std::string title = kTextNoTrackLoaded;
  BpmDeckState bpm;
  double position_seconds = 0.0;
  double duration_seconds = 0.0;
  std::int32_t tempo_match = 0;
  float volume = kDefaultDeckVolume;
  float tempo_percent = 0.0f;
  bool playing = false;
  bool cue = false;
  bool loaded = false;
  bool loading = false;
};

struct CartPadStatus {
  std::string error;
  bool has_audio = false;
  bool loading = false;
  bool playing = false;
  bool prelistening = false;
  friend bool operator==(const CartPadStatus&, const CartPadStatus&) = default;
};

struct EngineStatus {
  std::array<DeckStatus, 2> decks;
  std::vector<CartPadStatus> carts;
  std::string status_text;
  std::string output_description = kTextOpeningOutput;
  std::vector<DeviceEntry> outputs;
  std::string headphone_description = kTextHeadphonesOff;
  std::string microphone_status = kTextMicrophoneInactive;
  std::vector<DeviceEntry> inputs;
  std::string broadcast_state_text = "Disconnected";
  std::string broadcast_metadata_text;
  bool broadcast_active = false;
  bool broadcast_connected = false;
  std::vector<ServerStatus> servers;
  std::string now_playing;
  std::uint32_t voice_highpass_hz = 0;
  std::uint8_t voice_compressor = 0;
  std::shared_ptr<const QueueSnapshot> queue;
  std::optional<std::string> output_name;
  std::optional<std::string> headphone_name;
  std::uint32_t device_outcomes = 0;  // outcomes of device choices so far (the status line holds the newest)
  std::uint64_t limiter_events = 0;
  std::uint64_t meter_events = 0;
  std::uint64_t lookahead_frames = 0;
  float limiter_input_peak = 0.0f;
  float limiter_gain_peak = 0.0f;
  float limiter_output_peak = 0.0f;
  float gain_reduction_db = 0.0f;
  std::uint64_t output_underruns = 0;
  // Frames the decks played as silence because their read-ahead ran dry.
  std::uint64_t deck_underruns = 0;
  std::uint64_t microphone_captured = 0;
  std::uint64_t microphone_overruns = 0;
  std::optional<std::string> microphone_name;
  double queue_remaining_seconds = 0.0;
  DuckingSettings ducking{};
  float cue_volume = kDefaultCueVolume;
  float master_level = 0.0f;
  float microphone_volume = kDefaultMicrophoneVolume;
  float microphone_level = 0.0f;
  float crossfader = 0.0f;
  float master_volume = kDefaultMasterVolume;
  bool output_listing = false;
  bool output_open = false;  // the main output device is open
  bool headphone_active = false;
  bool headphone_opening = false;
  bool output_changing = false;  // a new main output device is being opened
  bool audio_ready = false;
  bool monitoring = false;
  bool microphone_active = false;
  bool microphone_starting = false;
  bool microphone_muted = false;
  bool input_listing = false;
  bool ducking_active = false;
  bool manual_metadata = false;
  // The newest sequence number applied in each setting group.
  AppliedSettings applied_settings{};
};

using EngineStatusSender = Sender<EngineStatus>;
using EngineStatusReceiver = Receiver<EngineStatus>;

// The six level maxima kept between two snapshots. A reading that is not a
// number leaves its maximum unchanged.
struct LevelMaxima {
  float limiter_input_peak = 0.0f;
  float limiter_gain_peak = 0.0f;
  float limiter_output_peak = 0.0f;
  float gain_reduction_db = 0.0f;
  float master_level = 0.0f;
  float microphone_level = 0.0f;
  void reset() noexcept { *this = LevelMaxima{}; }
};
void raise_level(float& maximum, float reading) noexcept;

// Seconds = frames / rate, a rate of 0 counting as 1.
double frames_to_seconds(double frames, std::uint32_t rate) noexcept;

// One deck's row: title ("No track loaded" without a track), position and
// length in seconds of the track's own rate, levels and flags.
DeckStatus deck_status(const Deck& deck, const BpmDeckState& bpm, std::int32_t tempo_match, bool loading);

}  // namespace tarvik
