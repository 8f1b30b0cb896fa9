// The audio engine: one thread that owns the Mixer for the whole run, opens
// the output devices, takes every EngineCommand, paces block rendering by the
// main output's ring (or by its own 5,333,333 ns clock without one), feeds the
// main and headphone rings and the broadcast group, and offers an
// EngineStatus at most every 50 ms. With nothing that can sound for a while
// it rests: no block is rendered and it sleeps until a command comes (or
// REST_POLL passes), while the devices play silence.
//
//   EngineHandle engine = spawn_audio_engine(config);
//   send_audio_command(engine.commands, SetMonitoring{true});
//   while (auto s = engine.status.try_recv()) newest = std::move(*s);   // UI tick
//   stop_audio_engine(engine);                                          // shutdown
//
// The engine never waits on another thread: every channel is polled, blocks
// and snapshots are offered with try_send, and its only sleep is the pacing
// sleep (until the main output's next take, at most a block period while the
// main ring holds its prefill, else 2 ms; at rest, a wait on the command
// channel), which a command ends at once. Everything in EngineState
// belongs to the engine thread. The state is split by role, one part per
// command file (outputs, microphone, carts, decks, queue, broadcast link);
// each handler receives only its part and the few shared pieces it needs,
// through the *_target builders below.
// engine_startup / engine_pass / dispatch_command are exposed so that tests
// can drive one engine on their own thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/broadcast_commands.h"
#include "engine/cart_commands.h"
#include "engine/commands.h"
#include "engine/deck_commands.h"
#include "engine/microphone_commands.h"
#include "engine/outputs.h"
#include "engine/queue_commands.h"
#include "engine/start_config.h"
#include "engine/status.h"
#include "media/deck_loader.h"
#include "mixer/mixer_render.h"

namespace tarvik {

inline constexpr std::chrono::nanoseconds BLOCK_PERIOD{5'333'333};
inline constexpr std::chrono::nanoseconds PACING_SLEEP{2'000'000};
inline constexpr std::chrono::nanoseconds STATUS_PERIOD{50'000'000};
// Silence with nothing that can sound for this long lets the engine rest: it
// renders nothing until a command or a device wakes it. Longer than the
// slowest release (the limiter's 2 s at most), so the mixer has settled.
inline constexpr std::chrono::milliseconds REST_AFTER{10'000};
// At rest a command wakes the engine at once; the device, loader and
// broadcast answers it polls for wait at most this long, and snapshots come
// this often.
inline constexpr std::chrono::milliseconds REST_POLL{250};

inline constexpr const char* kTextReady = "Ready. Load your local tracks. Enable monitoring to hear the mix.";
inline constexpr const char* kTextMicrophoneNotRestored =
    "Could not restore the saved microphone. Select an available input.";

// "pulse:{name}" (host part without regard to ASCII case) gives the name;
// anything else counts as absent. Splits at the first colon.
std::optional<std::string> parse_saved_device(const std::optional<std::string>& text);
// The form the settings store: "pulse:{name}".
std::string saved_device_text(const std::string& device_name);

// How the loop keeps time, for the soak benchmark and diagnostics. The engine
// thread writes; any thread reads, and may reset a worst or lowest value by
// exchanging it (0 for the worst ones, UINT64_MAX for the lowest).
struct EngineCounters {
  std::atomic<std::uint64_t> passes{0};
  std::atomic<std::uint64_t> blocks{0};
  std::atomic<std::uint64_t> worst_render_ns{0};    // one block: microphone, mix, feeds
  std::atomic<std::uint64_t> renders_over_1ms{0};
  std::atomic<std::uint64_t> worst_pass_gap_ns{0};  // between the starts of two passes
  std::atomic<std::uint64_t> worst_pass_busy_ns{0};  // one pass without its wait: commands, render, status
  // The same in the engine thread's own processor time, which a busy machine
  // does not stretch; kept only while measure_pass_cpu is set (two system
  // calls a pass).
  std::atomic<bool> measure_pass_cpu{false};
  std::atomic<std::uint64_t> worst_pass_cpu_ns{0};
  std::atomic<std::uint64_t> lowest_ring_fill{UINT64_MAX};  // main output ring, when a pass looks at it
  std::atomic<std::uint64_t> stall_blocks{0};       // blocks in which a playing deck's decoder held a frame it did not give
  std::atomic<std::uint64_t> undecoded_blocks{0};   // ... in which a playing deck waited for its decoder
  std::atomic<std::uint64_t> tempo_wait_blocks{0};  // ... in which a playing deck waited for its tempo stage
  std::atomic<bool> realtime{false};                // the engine thread runs in the real-time class
  std::atomic<bool> resting{false};                 // the engine rests (renders nothing)
  std::atomic<std::uint64_t> rests{0};              // times it began to rest

  // What the render passes over 1 ms did, while trace_slow_renders is set
  // (the soak benchmark: it costs two system calls per block). The engine
  // fills the first kSlowRenderRecords and then only counts; a record is
  // complete once slow_render_count covers it.
  struct SlowRender {
    std::uint64_t block = 0;
    std::uint64_t started_ns = 0;  // on the engine's steady clock
    int cpu = -1;                  // the processor the pass started on
    std::uint64_t ns = 0, microphone_ns = 0, mix_ns = 0, broadcast_ns = 0, push_ns = 0;
    std::uint64_t minor_faults = 0, major_faults = 0;  // of the engine thread, in the render
    std::uint64_t cpu_ns = 0;                           // the engine thread's own processor time in it
    std::uint64_t preempted = 0;                        // times the thread was taken off the processor
    std::uint64_t commands = 0;                         // handled in the same pass, before the render
    bool queue_changed = false;                         // the queue took a load or changed state in the pass
  };
  static constexpr std::size_t kSlowRenderRecords = 64;
  std::atomic<bool> trace_slow_renders{false};
  std::array<SlowRender, kSlowRenderRecords> slow_renders{};
  std::atomic<std::size_t> slow_render_count{0};

  // Gaps of over kLongGapNs between the starts of two passes, kept the same
  // way while trace_slow_renders is set: when the engine was away, and where.
  struct LongGap {
    std::uint64_t started_ns = 0, ns = 0;  // the earlier pass's start, on the engine's steady clock
    int cpu_before = -1, cpu_after = -1;   // the processors of the passes either side
  };
  static constexpr std::uint64_t kLongGapNs = 15'000'000;
  static constexpr std::size_t kLongGapRecords = 64;
  std::array<LongGap, kLongGapRecords> long_gaps{};
  std::atomic<std::size_t> long_gap_count{0};
};

// The engine thread's own copy of a worst value: stores only when it grows.
inline void raise_counter(std::atomic<std::uint64_t>& c, std::uint64_t v) noexcept {
  if (v > c.load(std::memory_order_relaxed)) c.store(v, std::memory_order_relaxed);
}
inline void lower_counter(std::atomic<std::uint64_t>& c, std::uint64_t v) noexcept {
  if (v < c.load(std::memory_order_relaxed)) c.store(v, std::memory_order_relaxed);
}

struct EngineState {
  using Clock = std::chrono::steady_clock;

  EngineCommandReceiver commands;
  EngineStatusSender status_out;
  SharedFlag stop;
  EngineStartConfig config;

  Mixer mixer;
  std::string status_text;

  EngineOutputs outputs;
  EngineMicrophone microphone;
  EngineCarts carts;
  EngineDecks decks;
  EngineQueue queue;
  EngineBroadcastLink broadcast;

  Clock::time_point last_block;
  Clock::time_point last_status;
  LevelMaxima levels;

  std::vector<Frame> master_block = std::vector<Frame>(BLOCK_FRAMES);
  std::vector<Frame> cue_block = std::vector<Frame>(BLOCK_FRAMES);
  std::vector<FrameSource> frame_sources = std::vector<FrameSource>(BLOCK_FRAMES);

  // The newest sequence number handled in each setting group.
  AppliedSettings applied_settings{};

  std::uint64_t blocks_rendered = 0;  // for tests and the soak benchmark
  std::shared_ptr<EngineCounters> counters = std::make_shared<EngineCounters>();
  Clock::time_point last_pass{};
  int last_pass_cpu = -1;  // kept only while the counters trace
  // The mixer's stall counts already added to the counters.
  std::uint64_t stalled_seen = 0, undecoded_seen = 0, tempo_wait_seen = 0;
  // This pass, for the slow-render records.
  std::uint64_t pass_commands = 0;
  std::uint64_t pass_queue_revision = 0;

  // Resting: after rest_after_blocks silent blocks in a row with nothing that
  // can sound, the engine stops rendering and waits for commands; the
  // statuses meanwhile carry the levels of the last block it rendered.
  bool resting = false;
  std::uint64_t silent_blocks = 0;
  std::uint64_t rest_after_blocks = 0;
  LevelMaxima rest_levels;
};

// Each command file's view of the state (engine thread).
OutputCommandTarget output_target(EngineState& e);
MicrophoneCommandTarget microphone_target(EngineState& e);
CartCommandTarget cart_target(EngineState& e);
DeckCommandTarget deck_target(EngineState& e);
QueueCommandTarget queue_target(EngineState& e);
BroadcastCommandTarget broadcast_target(EngineState& e);

// The engine's command and status channels and its stop flag: the program's
// ends (or a test's) and the engine thread's ends.
struct EngineChannels {
  EngineCommandSender commands;
  EngineStatusReceiver status;
  SharedFlag stop = std::make_shared<std::atomic<bool>>(false);
  EngineCommandReceiver engine_commands;
  EngineStatusSender engine_status;
};
// Commands hold ENGINE_COMMAND_CAPACITY; snapshots `status_capacity`.
EngineChannels make_engine_channels(std::size_t status_capacity = ENGINE_STATUS_CAPACITY);

struct EngineOptions {
  // Off in tests that drive the engine without a broadcast group.
  bool start_broadcast_group = true;
  // Shared with whoever watches the loop; the engine makes its own otherwise.
  std::shared_ptr<EngineCounters> counters;
  std::chrono::milliseconds rest_after = REST_AFTER;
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
// The engine thread asks for the real-time class once its workers run.
void run_audio_engine(EngineCommandReceiver commands, EngineStatusSender status_out, SharedFlag stop,
                      EngineStartConfig config, EngineOptions options = {});
// Thread body around run_audio_engine; no exception leaves it.
void audio_engine_thread(EngineCommandReceiver commands, EngineStatusSender status_out, SharedFlag stop,
                         EngineStartConfig config, EngineOptions options = {});

struct EngineHandle {
  EngineCommandSender commands;
  EngineStatusReceiver status;
  SharedFlag stop;
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished;
  std::shared_ptr<EngineCounters> counters = std::make_shared<EngineCounters>();
  EngineHandle() = default;
  EngineHandle(EngineHandle&&) noexcept = default;
  EngineHandle& operator=(EngineHandle&&) noexcept = default;
  ~EngineHandle();  // stops the engine if nobody did
};

// Creates the command (32) and status (1) channels and the stop flag and
// starts the engine thread. When the system refuses the thread it is named on
// stderr and the handle has no thread (not joinable): the program cannot start
// (kTextNoEngineThread).
inline constexpr const char* kTextNoEngineThread =
    "Could not start the audio engine: the system could not start a worker thread";
EngineHandle spawn_audio_engine(EngineStartConfig config, EngineOptions options = {});
// The program's start-up: the devices of an engine spawned after
// hold_engine_devices() open once release_engine_devices() is called (at most
// `longest` later), so that the sound server's library loads after the
// window's first frame (platform/audio_devices.h).
void hold_engine_devices(std::chrono::milliseconds longest);
void release_engine_devices();
// Sets stop, discards snapshots every 2 ms until the thread has ended, joins.
void stop_audio_engine(EngineHandle& engine);

// Never blocks. Fails with "Audio command could not be sent: {}" and the
// channel's text.
Result<void> send_audio_command(EngineCommandSender& commands, EngineCommand command);

// The manual deck loader's sink, wired to the engine's command channel.
DeckLoadSink deck_load_sink(EngineCommandSender commands);

}  // namespace tarvik
