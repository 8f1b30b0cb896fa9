// The audio engine thread and its loop. See engine_loop.h. Everything here runs
// on the engine thread except spawn/stop_audio_engine and send_audio_command
// (user-interface thread) and the deck-load sink (loader thread).
#include "engine/engine_loop.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>

#include "platform/pulse.h"
#include "util/overloaded.h"
#include "util/realtime.h"
#include "util/reclaim.h"
#include "util/thread.h"

namespace tarvik {

namespace {

using Clock = EngineState::Clock;

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

template <typename T>
void release_off_thread(T&& value) {
  reclaim(std::forward<T>(value));
}

}  // namespace

std::optional<std::string> parse_saved_device(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto colon = text->find(':');
  if (colon == std::string::npos) return std::nullopt;
  if (!ascii_iequals(std::string_view(*text).substr(0, colon), kPulseHostName)) return std::nullopt;
  return text->substr(colon + 1);
}

std::string saved_device_text(const std::string& device_name) {
  return std::string(kPulseHostName) + ":" + device_name;
}

OutputCommandTarget output_target(EngineState& e) { return {e.outputs, e.mixer, e.status_text}; }

MicrophoneCommandTarget microphone_target(EngineState& e) {
  return {e.microphone, e.mixer, e.levels.microphone_level, e.status_text};
}

CartCommandTarget cart_target(EngineState& e) {
  return {e.carts, e.mixer.carts, e.status_text, e.outputs.headphone.has_value()};
}

DeckCommandTarget deck_target(EngineState& e) {
  return {e.decks, e.mixer, e.status_text, e.broadcast.metadata_deck, e.outputs.headphone.has_value()};
}

QueueCommandTarget queue_target(EngineState& e) { return {e.mixer, e.decks.tempo_match, e.decks.loading}; }

BroadcastCommandTarget broadcast_target(EngineState& e) {
  EngineBroadcastLink& b = e.broadcast;
  return {b.group_commands, b.status,          e.status_text, b.metadata_deck,
          b.manual_metadata, b.manual_artist, b.manual_title};
}

void dispatch_command(EngineState& e, EngineCommand command) {
  // Applied once handled, whatever the handler made of it: a refused choice
  // then shows the engine's own.
  const auto carried = carried_sequence(command);
  // Every kind has exactly one handler: a kind that none takes, or that two
  // take, does not compile.
  std::visit(Overloaded{
                 [&](OutputCommand auto& c) { handle_output_command(output_target(e), c); },
                 [&](MicrophoneCommand auto& c) { handle_microphone_command(microphone_target(e), c); },
                 [&](CartCommand auto& c) { handle_cart_command(cart_target(e), c); },
                 [&](DeckCommand auto& c) { handle_deck_command(deck_target(e), c); },
                 [&](QueueCommand auto& c) { handle_queue_command(queue_target(e), c); },
                 [&](BroadcastCommand auto& c) { handle_broadcast_command(broadcast_target(e), c); },
             },
             command);
  if (carried) {
    SettingSequence& applied = e.applied_settings[index_of(carried->group)];
    applied = std::max(applied, carried->seq);
  }
}

namespace {

// A command as it comes: a queue command waits behind an add being built; a
// big add goes to the builder; everything else is handled now.
void take_command(EngineState& e, EngineCommand c, Clock::time_point now) {
  if (queue_add_holds_commands(e.queue) && waits_behind_queue_add(c)) {
    e.queue.held.push_back(std::move(c));  // within the room made at the start
    return;
  }
  if (!start_queue_add(e.queue, e.mixer.playout, c, now)) dispatch_command(e, std::move(c));
}

// The queue commands that waited behind an add, in their order, once it is
// in; a big add among them is built in its turn, and those after it wait again.
void release_held_queue_commands(EngineState& e, Clock::time_point now) {
  std::vector<EngineCommand>& held = e.queue.held;
  std::size_t taken = 0;
  while (taken < held.size() && !queue_add_holds_commands(e.queue)) take_command(e, std::move(held[taken++]), now);
  held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(taken));
}

}  // namespace

std::unique_ptr<EngineState> engine_startup(EngineCommandReceiver commands, EngineStatusSender status_out,
                                            SharedFlag stop, EngineStartConfig config, EngineOptions options) {
  auto e = std::make_unique<EngineState>();
  e->commands = std::move(commands);
  // A command ends the engine's wait for its device's next take at once.
  e->commands.ring_on_send(e->outputs.engine_bell);
  e->status_out = std::move(status_out);
  e->stop = std::move(stop);
  if (options.counters) e->counters = std::move(options.counters);
  e->rest_after_blocks = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(options.rest_after) / BLOCK_PERIOD);
  e->config = std::move(config);
  const EngineStartConfig& cfg = e->config;

  // The outputs open on their own threads; the engine polls.
  start_outputs(e->outputs, parse_saved_device(cfg.output), parse_saved_device(cfg.cue_output));

  // The mixer and the levels the settings hold.
  e->mixer = mixer_new(ENGINE_RATE, true, true);
  e->mixer.decks[0].volume = cfg.deck_volumes[0];
  e->mixer.decks[1].volume = cfg.deck_volumes[1];
  e->mixer.microphone_volume = cfg.microphone_volume;
  e->mixer.master_volume = cfg.master_volume;
  e->mixer.cue_volume = cfg.cue_volume;
  e->mixer.carts.duck_db = cfg.duck_db;

  // Cart pads: volumes and ducking now; sounds load with the cart loader.
  e->carts.statuses.assign(kCartPadCount, CartPadStatus{});
  for (std::size_t i = 0; i < kCartPadCount; ++i) set_cart_pad(e->mixer.carts, i, cfg.pads[i].volume, cfg.pads[i].duck);
  start_cart_pads(cart_target(*e), cfg.pads);

  // The play queue's decode worker, and the builder of big adds.
  e->queue.loader = start_queue_loader();
  e->queue.builder = start_queue_builder(e->outputs.engine_bell);
  e->queue.held.reserve(kHeldQueueCommands);

  // BPM analysis of manually loaded tracks.
  e->decks.bpm = start_bpm_worker(cfg.bpm_cache_path);

  // The broadcast group and its channels.
  {
    EngineBroadcastLink& b = e->broadcast;
    auto ch = make_broadcast_group_channels();
    b.group_commands = std::move(ch.commands);
    b.group_blocks = std::move(ch.blocks);
    b.group_status = std::move(ch.status);
    b.group_stop = std::move(ch.stop);
    b.block_dropped = std::move(ch.block_dropped);
    if (options.start_broadcast_group) start_broadcast_group(std::move(ch.group_side));
    b.status = BroadcastStatus{};
    // Now playing: the text is delayed by the limiter's look-ahead.
    b.now_playing_state = now_playing_new(e->mixer.limiter.lookahead_frames);
    b.now_playing = b.now_playing_state.block_text;
  }

  e->queue.snapshot = std::make_shared<const QueueSnapshot>(playout_snapshot(e->mixer.playout));

  // The microphone only remembers its saved choice.
  EngineMicrophone& mic = e->microphone;
  mic.inputs = {DeviceEntry{kTextSystemDefaultMicrophone, std::nullopt, true}};
  mic.name = parse_saved_device(cfg.microphone);
  {
    auto [tx, rx] = make_channel<DeviceListResult>(1);
    mic.list_sender = std::move(tx);
    mic.list = std::move(rx);
  }
  start_input_listing(mic);

  e->status_text = cfg.microphone && !mic.name ? kTextMicrophoneNotRestored : kTextReady;

  std::fill(e->master_block.begin(), e->master_block.end(), Frame{});
  std::fill(e->cue_block.begin(), e->cue_block.end(), Frame{});
  std::fill(mic.block.begin(), mic.block.end(), Frame{});
  std::fill(e->frame_sources.begin(), e->frame_sources.end(), FrameSource{});
  e->last_block = e->last_status = Clock::now();
  e->outputs.monitoring = false;
  return e;
}

namespace {

// With a device, the engine waits for its next take from the ring. That
// wait ends at the latest when the ring would be down to the prefill at the
// device's rate (a device that stops taking), and never before a block
// period; 2 ms when the clock paces or the ring runs low.
std::chrono::nanoseconds pacing_sleep(const EngineState& e) {
  if (!e.outputs.main) return PACING_SLEEP;
  const std::size_t held = OUTPUT_RING_FRAMES - std::min(OUTPUT_RING_FRAMES, e.outputs.main->producer.free_frames());
  if (held < OUTPUT_PREFILL_FRAMES) return PACING_SLEEP;
  const std::chrono::nanoseconds until_prefill{(held - OUTPUT_PREFILL_FRAMES) * 1'000'000'000ull / ENGINE_RATE};
  return std::max(BLOCK_PERIOD, until_prefill);
}

bool block_due(EngineState& e, Clock::time_point now) {
  if (e.outputs.main) return e.outputs.main->producer.free_frames() >= BLOCK_FRAMES;
  auto elapsed = now - e.last_block;
  return elapsed >= BLOCK_PERIOD || elapsed >= std::chrono::seconds(1);
}

void push_block(OutputProducer& producer, const std::vector<Frame>& block, bool silent) {
  for (const Frame& f : block) producer.push(silent ? Frame{0.0f, 0.0f} : f);  // a full ring drops the frame
}

std::uint64_t ns_of(Clock::duration d) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}
std::uint64_t ns_between(Clock::time_point a, Clock::time_point b) { return ns_of(b - a); }
std::uint64_t steady_ns(Clock::time_point t) { return ns_between(Clock::time_point{}, t); }

// The engine thread's page faults, involuntary switches and processor time.
struct ThreadUsage {
  std::uint64_t minor = 0, major = 0, preempted = 0, cpu_ns = 0;
};
std::uint64_t thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
}
ThreadUsage thread_usage() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return {static_cast<std::uint64_t>(u.ru_minflt), static_cast<std::uint64_t>(u.ru_majflt),
          static_cast<std::uint64_t>(u.ru_nivcsw), thread_cpu_ns()};
}

void add_new(std::atomic<std::uint64_t>& counter, std::uint64_t now, std::uint64_t& seen) {
  if (now != seen) counter.fetch_add(now - seen, std::memory_order_relaxed);
  seen = now;
}

void render_block(EngineState& e) {
  EngineCounters& c = *e.counters;
  const bool tracing = c.trace_slow_renders.load(std::memory_order_relaxed);
  const ThreadUsage usage0 = tracing ? thread_usage() : ThreadUsage{};
  const auto started = Clock::now();
  EngineBroadcastLink& b = e.broadcast;
  fill_microphone_block(e.microphone);
  const auto mic_done = Clock::now();
  now_playing_prepare(b.now_playing_state, e.mixer.decks, b.manual_metadata, b.manual_artist, b.manual_title);
  mixer_render(e.mixer, e.master_block, e.microphone.block, e.cue_block, b.metadata_deck, e.frame_sources);
  b.now_playing = now_playing_follow(b.now_playing_state, e.frame_sources);
  note_dry_decks(deck_target(e));
  const auto mix_done = Clock::now();

  const LimiterMeters& m = e.mixer.limiter_meters;
  raise_level(e.levels.limiter_input_peak, m.input_peak);
  raise_level(e.levels.limiter_gain_peak, m.gain_stage_peak);
  raise_level(e.levels.limiter_output_peak, m.output_peak);
  raise_level(e.levels.gain_reduction_db, m.gain_reduction_db);
  raise_level(e.levels.master_level, e.mixer.master_input_peak);
  raise_level(e.levels.microphone_level, e.mixer.microphone_peak);

  if (e.outputs.headphone) push_block(e.outputs.headphone->producer, e.cue_block, false);

  const auto broadcast_started = Clock::now();
  if (b.status.active) {
    BroadcastBlock block;
    block.text = b.now_playing;
    for (std::size_t i = 0; i < BLOCK_FRAMES && i < BLOCK_FRAMES; ++i) {
      block.frames[2 * i] = e.master_block[i].left;
      block.frames[2 * i + 1] = e.master_block[i].right;
    }
    if (!b.group_blocks.try_send(std::move(block))) b.block_dropped->store(true, std::memory_order_release);
  }

  const auto broadcast_done = Clock::now();
  if (e.outputs.main) push_block(e.outputs.main->producer, e.master_block, !e.outputs.monitoring);
  ++e.blocks_rendered;

  const auto done = Clock::now();
  const std::uint64_t ns = ns_between(started, done);
  raise_counter(c.worst_render_ns, ns);
  if (ns > 1'000'000) {
    c.renders_over_1ms.fetch_add(1, std::memory_order_relaxed);
    const std::size_t n = c.slow_render_count.load(std::memory_order_relaxed);
    if (tracing && n < EngineCounters::kSlowRenderRecords) {
      const ThreadUsage usage1 = thread_usage();
      EngineCounters::SlowRender& r = c.slow_renders[n];
      r.block = e.blocks_rendered;
      r.started_ns = steady_ns(started);
      r.cpu = e.last_pass_cpu;
      r.ns = ns;
      r.microphone_ns = ns_between(started, mic_done);
      r.mix_ns = ns_between(mic_done, mix_done);
      // The headphone push sits between the mix and the broadcast send.
      r.broadcast_ns = ns_between(broadcast_started, broadcast_done);
      r.push_ns = ns_between(mix_done, broadcast_started) + ns_between(broadcast_done, done);
      r.minor_faults = usage1.minor - usage0.minor;
      r.major_faults = usage1.major - usage0.major;
      r.preempted = usage1.preempted - usage0.preempted;
      r.cpu_ns = usage1.cpu_ns - usage0.cpu_ns;
      r.commands = e.pass_commands;
      r.queue_changed = e.mixer.playout.revision != e.pass_queue_revision;
      c.slow_render_count.store(n + 1, std::memory_order_release);
    }
  }
  add_new(c.stall_blocks, e.mixer.stalled_blocks, e.stalled_seen);
  add_new(c.undecoded_blocks, e.mixer.undecoded_blocks, e.undecoded_seen);
  add_new(c.tempo_wait_blocks, e.mixer.tempo_wait_blocks, e.tempo_wait_seen);
  c.blocks.store(e.blocks_rendered, std::memory_order_relaxed);
}

// Nothing is playing or listening that could make the next block sound.
bool nothing_can_sound(const EngineState& e) {
  const Mixer& m = e.mixer;
  for (const Deck& d : m.decks)
    if (d.playing) return false;
  for (const CartSlot& c : m.carts.slots)
    if (c.playing) return false;
  return !m.carts.prelisten.playing && !m.playout.active && !e.microphone.device && !e.broadcast.status.active;
}

bool silent(const std::vector<Frame>& block) {
  for (const Frame& f : block)
    if (f.left != 0.0f || f.right != 0.0f) return false;
  return true;
}

void set_resting(EngineState& e, bool resting) {
  e.resting = resting;
  e.counters->resting.store(resting, std::memory_order_relaxed);
  for (std::optional<OutputHandle>* o : {&e.outputs.main, &e.outputs.headphone}) {
    if (!*o) continue;
    if (resting)
      (*o)->producer.rest();
    else
      (*o)->producer.wake(OUTPUT_PREFILL_FRAMES);
  }
  if (resting) {
    e.rest_levels = e.levels;
    e.counters->rests.fetch_add(1, std::memory_order_relaxed);
  } else {
    e.silent_blocks = 0;
    e.last_block = Clock::now();  // paced by the clock: no blocks owed for the rest
  }
}

// After each block: enough silence with nothing that can sound begins a rest.
void count_silence(EngineState& e) {
  if (!nothing_can_sound(e) || !silent(e.master_block) || !silent(e.cue_block)) {
    e.silent_blocks = 0;
    return;
  }
  if (++e.silent_blocks >= e.rest_after_blocks) set_resting(e, true);
}

// The queue loader: a track put on a deck starts its BPM lookup and makes
// tempo matching stale.
void take_queue_loads(EngineState& e) {
  if (!e.queue.loader) return;
  service_queue_loader(*e.queue.loader, e.mixer.playout, e.mixer.decks,
                       [&e](std::uint64_t deck, const std::filesystem::path& path) {
                         if (e.decks.bpm) bpm_track_loaded(*e.decks.bpm, deck, path);
                         clear_tempo_match(e.decks);
                       });
}

// The pass's own counters: the gap since the pass before (and, while slow
// renders are traced, each long one with the processors it ran on), the
// pass count and the lowest fill of the main output's ring.
void count_pass(EngineState& e, Clock::time_point now) {
  EngineCounters& c = *e.counters;
  const bool tracing = c.trace_slow_renders.load(std::memory_order_relaxed);
  const int cpu = tracing ? sched_getcpu() : -1;
  if (e.last_pass != Clock::time_point{}) {
    const std::uint64_t gap = ns_between(e.last_pass, now);
    raise_counter(c.worst_pass_gap_ns, gap);
    const std::size_t n = c.long_gap_count.load(std::memory_order_relaxed);
    if (tracing && gap > EngineCounters::kLongGapNs && n < EngineCounters::kLongGapRecords) {
      c.long_gaps[n] = {steady_ns(e.last_pass), gap, e.last_pass_cpu, cpu};
      c.long_gap_count.store(n + 1, std::memory_order_release);
    }
  }
  e.last_pass = now;
  e.last_pass_cpu = cpu;
  c.passes.fetch_add(1, std::memory_order_relaxed);
  // A resting engine's ring is empty on purpose.
  if (e.outputs.main && !e.resting)
    lower_counter(c.lowest_ring_fill, OUTPUT_RING_FRAMES - e.outputs.main->producer.free_frames());
}

// The devices, every waiting command in order (while a big add is being
// built the queue's own wait behind it, the others go on), the loaders'
// results, the decks' BPM results and decoding errors, and the microphone's
// input list, opening and loss.
void take_pass_work(EngineState& e, Clock::time_point pass_start) {
  service_outputs(output_target(e));
  service_queue_adds(e.queue, e.mixer.playout, pass_start);
  release_held_queue_commands(e, pass_start);
  while (e.queue.held.size() < kHeldQueueCommands) {
    auto c = e.commands.try_recv();
    if (!c) break;
    take_command(e, std::move(*c), pass_start);
    ++e.pass_commands;
  }
  take_queue_loads(e);
  service_cart_loader(cart_target(e));
  service_decks(deck_target(e));
  service_microphone(microphone_target(e));
}

// At rest: woken by whatever can sound now; an output opened meanwhile rests too.
void follow_rest(EngineState& e) {
  if (e.resting && !nothing_can_sound(e)) set_resting(e, false);
  if (!e.resting) return;
  for (std::optional<OutputHandle>* o : {&e.outputs.main, &e.outputs.headphone})
    if (*o && !(*o)->producer.resting()) (*o)->producer.rest();
}

// Runs `wait` and tells how long it took.
template <typename Wait>
Clock::duration timed_wait(Wait&& wait) {
  const auto start = Clock::now();
  wait();
  return Clock::now() - start;
}

// Renders a block when one is due, or waits: for the device's next take, for
// the add builder's answer while at rest behind it, or for a command at rest.
// Returns the time spent waiting.
Clock::duration render_or_wait(EngineState& e, std::uint32_t ticket) {
  if (e.resting && queue_add_holds_commands(e.queue))  // the builder's answer rings the bell
    return timed_wait([&] { e.outputs.engine_bell->wait(ticket, PACING_SLEEP); });
  if (e.resting) {
    std::optional<EngineCommand> c;
    const Clock::duration waited = timed_wait([&] {
      RecvError why{};
      c = e.commands.recv_timeout(REST_POLL, &why);
      // Nobody can send: the stop flag ends the loop.
      if (!c && why == RecvError::Closed) std::this_thread::sleep_for(REST_POLL);
    });
    if (c) {
      take_command(e, std::move(*c), Clock::now());
      ++e.pass_commands;
    }
    return waited;
  }
  if (!block_due(e, Clock::now()))
    return timed_wait([&] { e.outputs.engine_bell->wait(ticket, pacing_sleep(e)); });
  const bool paced_by_clock = !e.outputs.main;
  render_block(e);
  count_silence(e);
  if (paced_by_clock)
    e.last_block += std::chrono::duration_cast<Clock::duration>(BLOCK_PERIOD);
  else
    e.last_block = Clock::now();
  return {};
}

// The newest broadcast status, and every STATUS_PERIOD the engine's status
// (a full or closed channel drops it).
void publish_status(EngineState& e) {
  while (auto s = e.broadcast.group_status.try_recv()) e.broadcast.status = std::move(*s);
  const auto now = Clock::now();
  const auto since = now - e.last_status;
  if (since < STATUS_PERIOD && since < std::chrono::seconds(1)) return;
  if (e.resting) e.levels = e.rest_levels;
  (void)e.status_out.try_send(build_engine_status(e));
  e.last_status = now;
  e.levels.reset();
}

}  // namespace

bool engine_pass(EngineState& e) {
  if (e.stop->load(std::memory_order_acquire)) return false;
  const auto pass_start = Clock::now();
  const bool measure_cpu = e.counters->measure_pass_cpu.load(std::memory_order_relaxed);
  const std::uint64_t cpu_start = measure_cpu ? thread_cpu_ns() : 0;
  count_pass(e, pass_start);
  e.pass_queue_revision = e.mixer.playout.revision;
  e.pass_commands = 0;
  // A command or a device take from here on ends this pass's wait at once.
  const std::uint32_t ticket = e.outputs.engine_bell->ticket();
  take_pass_work(e, pass_start);
  follow_rest(e);
  const Clock::duration waited = render_or_wait(e, ticket);
  publish_status(e);
  // Waiting costs the thread no processor time worth counting.
  if (measure_cpu) raise_counter(e.counters->worst_pass_cpu_ns, thread_cpu_ns() - cpu_start);
  raise_counter(e.counters->worst_pass_busy_ns, ns_between(pass_start, Clock::now()) - ns_of(waited));
  return true;
}

EngineStatus build_engine_status(EngineState& e) {
  EngineStatus s;
  s.queue = queue_snapshot(e.queue, e.mixer.playout);
  deck_statuses(e.decks, e.mixer, s);
  cart_status(e.carts, e.mixer.carts, s);
  s.status_text = e.status_text;
  output_status(e.outputs, s);
  // The microphone fields stay at "Microphone inactive", 0, 0 while none is open.
  microphone_status(e.microphone, s);
  s.voice_highpass_hz = e.mixer.voice_highpass_hz;
  s.voice_compressor = e.mixer.voice_compressor;
  s.ducking = e.mixer.ducking;
  s.ducking_active = e.mixer.ducking_active;
  s.microphone_muted = e.mixer.microphone_muted;
  s.cue_volume = e.mixer.cue_volume;
  s.microphone_volume = e.mixer.microphone_volume;
  s.master_volume = e.mixer.master_volume;
  s.crossfader = e.mixer.crossfader;
  // Remaining time of the queue's current track at its deck's tempo.
  const Playout& p = e.mixer.playout;
  if (p.current && p.current->deck <= 1) {
    const Deck& d = e.mixer.decks[p.current->deck];
    if (d.track && !d.failed) s.queue_remaining_seconds = deck_time_left(d);
  }
  // Levels and limiter counters.
  s.limiter_events = e.mixer.limiter_events;
  s.meter_events = e.mixer.limiter_meters.safety_events;
  s.lookahead_frames = e.mixer.limiter_meters.lookahead_frames;
  s.limiter_input_peak = e.levels.limiter_input_peak;
  s.limiter_gain_peak = e.levels.limiter_gain_peak;
  s.limiter_output_peak = e.levels.limiter_output_peak;
  s.gain_reduction_db = e.levels.gain_reduction_db;
  s.master_level = e.levels.master_level;
  s.microphone_level = e.levels.microphone_level;
  // Broadcasting and now playing.
  const EngineBroadcastLink& b = e.broadcast;
  s.broadcast_state_text = b.status.state_text;
  s.broadcast_metadata_text = b.status.metadata_text;
  s.broadcast_active = b.status.active;
  s.broadcast_connected = b.status.connected;
  s.servers = b.status.servers;
  s.now_playing = b.now_playing ? *b.now_playing : std::string();
  s.manual_metadata = b.manual_metadata;
  s.applied_settings = e.applied_settings;
  s.audio_ready = true;
  return s;
}

void engine_shutdown(EngineState& e) {
  stop_outputs(e.outputs);
  stop_microphone(e.microphone);
  // The broadcast group ends with the engine; releasing its workers ends
  // their source connections and metadata senders too.
  if (e.broadcast.group_stop) e.broadcast.group_stop->store(true, std::memory_order_release);
  e.broadcast.group_commands.interrupt_receiver();  // an idle group sees the stop at once
}

void run_audio_engine(EngineCommandReceiver commands, EngineStatusSender status_out, SharedFlag stop,
                      EngineStartConfig config, EngineOptions options) {
  auto e = engine_startup(std::move(commands), std::move(status_out), std::move(stop), std::move(config), options);
  // Only this thread: threads it starts from now on begin in the normal
  // class (reset on fork) and ask for their own where they need it.
  e->counters->realtime.store(request_realtime(kEnginePriority), std::memory_order_relaxed);
  prefault_stack(256 * 1024);
  while (engine_pass(*e)) {
  }
  engine_shutdown(*e);
  // Large state (tracks, the mixer) is released off this thread's clock: the
  // engine has stopped rendering, so freeing here is harmless.
}

void audio_engine_thread(EngineCommandReceiver commands, EngineStatusSender status_out, SharedFlag stop,
                         EngineStartConfig config, EngineOptions options) {
  // An engine that failed ends like one that stopped; the shell joins it.
  try {
    run_audio_engine(std::move(commands), std::move(status_out), std::move(stop), std::move(config),
                     std::move(options));
  } catch (...) {
  }
}

EngineChannels make_engine_channels(std::size_t status_capacity) {
  auto [ctx, crx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
  auto [stx, srx] = make_channel<EngineStatus>(status_capacity);
  EngineChannels ch;
  ch.commands = std::move(ctx);
  ch.status = std::move(srx);
  ch.engine_commands = std::move(crx);
  ch.engine_status = std::move(stx);
  return ch;
}

EngineHandle spawn_audio_engine(EngineStartConfig config, EngineOptions options) {
  EngineChannels ch = make_engine_channels();
  EngineHandle h;
  h.commands = std::move(ch.commands);
  h.status = std::move(ch.status);
  h.stop = std::move(ch.stop);
  h.finished = std::make_shared<std::atomic<bool>>(false);
  if (options.counters) h.counters = options.counters;
  options.counters = h.counters;
  try {
    h.thread = start_joinable_thread("audio-engine", [crx = std::move(ch.engine_commands),
                                                      stx = std::move(ch.engine_status), stop = h.stop,
                                                      finished = h.finished, config = std::move(config),
                                                      options = std::move(options)]() mutable {
      audio_engine_thread(std::move(crx), std::move(stx), std::move(stop), std::move(config), std::move(options));
      finished->store(true, std::memory_order_release);
    });
  } catch (const std::system_error& e) {
    // No engine: the handle is a finished one and the caller ends the start.
    report_refused_worker(std::string("start audio-engine: ") + thread_start_error(e));
    h.finished->store(true, std::memory_order_release);
  }
  return h;
}

void hold_engine_devices(std::chrono::milliseconds longest) { hold_audio_hosts(longest); }
void release_engine_devices() { release_audio_hosts(); }

void stop_audio_engine(EngineHandle& engine) {
  if (!engine.thread.joinable()) return;
  engine.stop->store(true, std::memory_order_release);
  engine.commands.interrupt_receiver();  // a resting engine sees the stop at once
  while (!engine.finished->load(std::memory_order_acquire)) {
    if (!engine.status.try_recv()) std::this_thread::sleep_for(PACING_SLEEP);
  }
  engine.thread.join();
}

EngineHandle::~EngineHandle() { stop_audio_engine(*this); }

Result<void> send_audio_command(EngineCommandSender& commands, EngineCommand command) {
  auto sent = commands.try_send(std::move(command));
  if (sent) return {};
  std::string text = std::string("Audio command could not be sent: ") + sent.error().text();
  release_off_thread(std::move(sent.error().value));
  return fail(std::move(text));
}

DeckLoadSink deck_load_sink(EngineCommandSender commands) {
  DeckLoadSink sink;
  // The loader thread may wait for room: it is not the user interface.
  sink.send_path = [commands](std::filesystem::path path, std::uint64_t deck, std::uint64_t generation) mutable {
    return commands.send(DeckLoadPath{std::move(path), deck, generation}).has_value();
  };
  sink.send_result = [commands](Result<DeckTrack> result, std::uint64_t deck, std::uint64_t generation) mutable {
    auto sent = commands.send(DeckLoadResult{std::move(result), deck, generation});
    if (sent) return true;
    release_off_thread(std::move(sent.error().value));
    return false;
  };
  return sink;
}

}  // namespace tarvik
