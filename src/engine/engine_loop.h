// The audio engine: one thread that owns the Mixer for the whole run, opens
// the output devices, takes every EngineCommand, paces block rendering by the
// main output's ring (or by its own 5,333,333 ns clock without one), feeds the
// main and headphone rings and the broadcast group, and offers an
// EngineStatus at most every 50 ms.
//
//   EngineHandle engine = spawn_audio_engine(config);
//   send_audio_command(engine.commands, SetMonitoring{true});
//   while (auto s = engine.status.try_recv()) newest = std::move(*s);   // UI tick
//   stop_audio_engine(engine);                                          // shutdown
//
// The engine never waits on another thread: every channel is polled, blocks
// and snapshots are offered with try_send, and its only sleep is the 2 ms
// pacing sleep. Everything in EngineState belongs to the engine thread;
// engine_startup / engine_pass / dispatch_command are exposed so that tests can
// drive one engine on their own thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "broadcast/broadcast_group.h"
#include "engine/commands.h"
#include "engine/input.h"
#include "engine/now_playing.h"
#include "engine/render_output.h"
#include "engine/status.h"
#include "media/bpm.h"
#include "media/cart_loader.h"
#include "media/queue_loader.h"
#include "media/deck_loader.h"
#include "mixer/mixer_render.h"

namespace tarvik {

inline constexpr std::chrono::nanoseconds BLOCK_PERIOD{5'333'333};
inline constexpr std::chrono::nanoseconds PACING_SLEEP{2'000'000};
inline constexpr std::chrono::nanoseconds STATUS_PERIOD{50'000'000};
inline constexpr std::size_t kEngineCartPads = 16;

inline constexpr const char* kTextReady = "Ready. Load your local tracks. Enable monitoring to hear the mix.";
inline constexpr const char* kTextMicrophoneNotRestored =
    "Could not restore the saved microphone. Select an available input.";
inline constexpr const char* kTextOutputDisconnected = "Audio output disconnected. Select an available output.";
inline constexpr const char* kTextSavedOutputUnavailable = "Saved output unavailable \u2014 select an available output";
inline constexpr const char* kTextHeadphonesReady = "Headphone output ready.";
inline constexpr const char* kTextHeadphonesDisconnected = "Headphone output disconnected. Prelistening paused.";
inline constexpr const char* kTextOutputChanged = "Audio output changed.";
inline constexpr const char* kTextSelectHeadphones = "Select an available headphone output before prelistening.";
inline constexpr const char* kTextBpmUnavailable = "BPM correction is unavailable.";

// One cart pad as the start configuration carries it.
struct EnginePadConfig {
  std::string name;
  std::optional<std::filesystem::path> path;
  std::uint64_t shortcut = 0;
  float volume = 1.0f;
  bool duck = false;
};

// What the engine thread receives at start.
struct EngineStartConfig {
  std::array<EnginePadConfig, kEngineCartPads> pads{};
  float duck_db = -12.0f;
  std::optional<std::filesystem::path> bpm_cache_path;
  std::optional<std::string> output;      // "pulse:{name}"; none = system default
  std::optional<std::string> cue_output;  // none = no headphone output
  std::optional<std::string> microphone;  // none = system default
  std::array<float, 2> deck_volumes{1.0f, 1.0f};
  float cue_volume = 0.8f;
  float microphone_volume = 1.0f;
  float master_volume = 0.8f;
};

// "pulse:{name}" (host part without regard to ASCII case) gives the name;
// anything else counts as absent. Splits at the first colon.
std::optional<std::string> parse_saved_device(const std::optional<std::string>& text);
// The form the settings store: "pulse:{name}".
std::string saved_device_text(const std::string& device_name);

struct HeadphoneOpen {
  std::string name;
  OutputOpener opener;
};
struct MainChange {
  std::optional<std::string> name;
  OutputOpener opener;
};

struct EngineState {
  using Clock = std::chrono::steady_clock;

  EngineCommandReceiver commands;
  EngineStatusSender status_out;
  SharedFlag stop;
  EngineStartConfig config;

  Mixer mixer;
  std::vector<CartPadStatus> cart_statuses = std::vector<CartPadStatus>(kEngineCartPads);
  std::optional<CartLoader> cart_loader;  // started with the engine (cart_commands)
  std::optional<QueueLoader> queue_loader;  // started with the engine (queue_commands)
  std::unique_ptr<BpmTracker> bpm;
  std::array<std::int32_t, 2> tempo_match{0, 0};
  std::array<std::uint64_t, 2> deck_generation{0, 0};
  std::array<bool, 2> deck_loading{false, false};
  std::array<std::optional<std::filesystem::path>, 2> deck_load_paths;
  // The source whose decoding error was last reported, per deck (reported once).
  std::array<const StreamingSource*, 2> reported_decode_error{nullptr, nullptr};

  // Main output: holder (opener thread), open handle, selection, pending change.
  OutputOpener main_holder;
  std::optional<OutputHandle> main_output;
  std::optional<std::string> main_output_name;
  std::optional<MainChange> main_change;
  std::string output_description = kTextOpeningOutput;
  std::vector<DeviceEntry> outputs{system_default_output_entry()};
  bool output_listing = false;

  // Headphone output.
  std::optional<OutputOpener> headphone_holder;
  std::optional<OutputHandle> headphone_output;
  std::optional<std::string> headphone_name;
  std::optional<HeadphoneOpen> headphone_open;
  std::string headphone_description = kTextHeadphonesOff;

  // Microphone selection and input list (the microphone itself opens on request).
  std::optional<MicrophoneOpener> microphone_open;  // present while the microphone is switched on
  std::optional<MicrophoneHandle> microphone;       // the open microphone
  std::optional<std::string> microphone_name;
  std::vector<DeviceEntry> inputs{DeviceEntry{kTextSystemDefaultMicrophone, std::nullopt, true}};
  bool input_listing = false;

  Sender<DeviceListResult> output_list_sender;
  Receiver<DeviceListResult> output_list;
  Sender<DeviceListResult> input_list_sender;
  Receiver<DeviceListResult> input_list;

  // Broadcast group.
  Sender<GroupCommand> group_commands;
  Sender<BroadcastBlock> group_blocks;
  Receiver<BroadcastStatus> group_status;
  SharedFlag group_stop;
  SharedFlag block_dropped;
  BroadcastStatus broadcast;

  bool monitoring = false;
  std::string status_text;
  std::uint64_t metadata_deck = 0;
  bool manual_metadata = false;
  std::string manual_artist;
  std::string manual_title;
  SharedText now_playing;  // the text that went with the last rendered block
  NowPlaying now_playing_state;  // on-air text tracking and its look-ahead delay (metadata)

  std::shared_ptr<const QueueSnapshot> queue_snapshot;
  Clock::time_point last_block;
  Clock::time_point last_status;
  LevelMaxima levels;

  std::vector<Frame> master_block = std::vector<Frame>(BLOCK_FRAMES);
  std::vector<Frame> cue_block = std::vector<Frame>(BLOCK_FRAMES);
  std::vector<Frame> microphone_block = std::vector<Frame>(BLOCK_FRAMES);
  std::vector<FrameSource> frame_sources = std::vector<FrameSource>(BLOCK_FRAMES);

  std::uint64_t blocks_rendered = 0;  // for tests and the soak benchmark
};

struct EngineOptions {
  // Off in tests that drive the engine without a broadcast group.
  bool start_broadcast_group = true;
};

// Start-up: devices (openers), lists, mixer, workers, broadcast group, texts.
std::unique_ptr<EngineState> engine_startup(EngineCommandReceiver commands, EngineStatusSender status_out,
                                            SharedFlag stop, EngineStartConfig config, EngineOptions options = {});
// One pass of the loop; false once the stop flag is set.
bool engine_pass(EngineState& e);
// Stop: asks both output holders to close their devices.
void engine_shutdown(EngineState& e);

// Handles one command completely (engine thread).
void dispatch_command(EngineState& e, EngineCommand command);

// Builds the snapshot (engine thread).
EngineStatus build_engine_status(EngineState& e);

// Returns only when *stop is set.
void run_audio_engine(EngineCommandReceiver commands, EngineStatusSender status_out, SharedFlag stop,
                      EngineStartConfig config);
// Thread body around run_audio_engine; no exception leaves it.
void audio_engine_thread(EngineCommandReceiver commands, EngineStatusSender status_out, SharedFlag stop,
                         EngineStartConfig config);

struct EngineHandle {
  EngineCommandSender commands;
  EngineStatusReceiver status;
  SharedFlag stop;
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished;
  EngineHandle() = default;
  EngineHandle(EngineHandle&&) noexcept = default;
  EngineHandle& operator=(EngineHandle&&) noexcept = default;
  ~EngineHandle();  // stops the engine if nobody did
};

// Creates the command (32) and status (1) channels and the stop flag and
// starts the engine thread. A thread that cannot start is fatal.
EngineHandle spawn_audio_engine(EngineStartConfig config);
// Sets stop, discards snapshots every 2 ms until the thread has ended, joins.
void stop_audio_engine(EngineHandle& engine);

// Never blocks. Fails with "Audio command could not be sent: {}" and the
// channel's text.
Result<void> send_audio_command(EngineCommandSender& commands, EngineCommand command);

// The manual deck loader's sink, wired to the engine's command channel.
DeckLoadSink deck_load_sink(EngineCommandSender commands);

}  // namespace tarvik
