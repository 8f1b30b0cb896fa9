// The audio engine thread and its loop. See engine_loop.h. Everything here runs on
// the engine thread except spawn/stop_audio_engine and send_audio_command
// (user-interface thread) and the deck-load sink (loader thread).
#include "engine/engine_loop.h"

#include "engine/microphone_commands.h"
#include "engine/tempo_match.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <type_traits>

#include "engine/cart_commands.h"
#include "engine/queue_commands.h"
#include "platform/pulse.h"
#include "util/reclaim.h"

namespace tarvik {

namespace {

using Clock = EngineState::Clock;

constexpr std::array<const char*, 2> kDeckLetters = {"A", "B"};

bool valid_deck(std::uint64_t deck) { return deck <= 1; }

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

// A device name matches an entry when both are none or both hold the same bytes.
bool entry_matches(const DeviceEntry& e, const std::optional<std::string>& name) { return e.device_name == name; }

bool queue_active(const EngineState& e) { return e.mixer.playout.active; }

void clear_tempo_match(EngineState& e) { e.tempo_match = {0, 0}; }

template <typename T>
void release_off_thread(T&& value) {
  reclaim(std::forward<T>(value));
}

// ---- device state machines ----

void poll_headphone_change(EngineState& e) {
  if (!e.headphone_open) return;
  auto r = e.headphone_open->opener.result.try_recv();
  if (!r) return;
  if (!*r) {
    std::string err = std::move(r->error());
    e.headphone_open.reset();  // its opener is released (stop set)
    e.status_text = "Could not open headphones: " + err;
    return;
  }
  HeadphoneOpen open = std::move(*e.headphone_open);
  e.headphone_open.reset();
  e.headphone_name = std::move(open.name);
  if (e.headphone_holder) e.headphone_holder->stop->store(true);
  e.headphone_holder = std::move(open.opener);
  e.headphone_description = (*r)->description;
  e.headphone_output = std::move(**r);
  e.status_text = kTextHeadphonesReady;
}

void pause_prelistening(EngineState& e) {
  e.mixer.carts.prelisten.playing = false;
  for (auto& d : e.mixer.decks)
    if (d.cue) d.playing = false;
}

void check_headphone_lost(EngineState& e) {
  if (!e.headphone_output || !e.headphone_output->lost->load(std::memory_order_acquire)) return;
  e.headphone_output.reset();
  if (e.headphone_holder) e.headphone_holder->stop->store(true);
  e.headphone_holder.reset();
  e.headphone_description = kTextHeadphonesOff;
  pause_prelistening(e);
  e.status_text = kTextHeadphonesDisconnected;
}

void poll_main_output(EngineState& e) {
  auto r = e.main_holder.result.try_recv();
  if (!r) return;
  if (!*r) {
    e.status_text = "Could not open output: " + r->error() + ". Select an available output.";
    return;
  }
  e.output_description = (*r)->description;
  e.main_output = std::move(**r);
}

void poll_main_change(EngineState& e) {
  if (!e.main_change) return;
  auto r = e.main_change->opener.result.try_recv();
  if (!r) return;
  if (!*r) {
    std::string err = std::move(r->error());
    e.main_change.reset();
    e.status_text = "Could not change output: " + err;
    return;
  }
  MainChange change = std::move(*e.main_change);
  e.main_change.reset();
  e.main_holder.stop->store(true);
  e.main_holder = std::move(change.opener);
  e.main_output_name = std::move(change.name);
  e.output_description = (*r)->description;
  e.main_output = std::move(**r);
  e.status_text = kTextOutputChanged;
}

void poll_output_list(EngineState& e) {
  auto r = e.output_list.try_recv();
  if (!r) return;
  e.output_listing = false;
  if (!*r) {
    e.status_text = "Could not list outputs: " + r->error();
    return;
  }
  std::vector<DeviceEntry> list = std::move(**r);
  bool found = std::any_of(list.begin(), list.end(), [&](const DeviceEntry& d) {
    return entry_matches(d, e.main_output_name);
  });
  if (!found) list.push_back(DeviceEntry{kTextSavedOutputUnavailable, e.main_output_name, false});
  e.outputs = std::move(list);
}

void check_main_lost(EngineState& e) {
  if (!e.main_output || !e.main_output->lost->load(std::memory_order_acquire)) return;
  e.main_output.reset();  // the holder stays: nothing reopens by itself
  e.status_text = kTextOutputDisconnected;
}

void start_output_list(EngineState& e) {
  e.output_listing = true;
  start_output_listing(e.output_list_sender);
}

// ---- commands ----

void begin_deck_load(EngineState& e, const BeginDeckLoad& c) {
  if (!valid_deck(c.deck) || queue_active(e)) return;
  e.deck_generation[c.deck] = c.generation;
  clear_tempo_match(e);
  e.deck_load_paths[c.deck].reset();
  e.deck_loading[c.deck] = true;
  e.mixer.decks[c.deck].playing = false;
  e.status_text = std::string("Loading deck ") + kDeckLetters[c.deck] + "\u2026";
}

void deck_load_path(EngineState& e, DeckLoadPath& c) {
  if (!valid_deck(c.deck) || c.generation != e.deck_generation[c.deck] || !e.deck_loading[c.deck] ||
      queue_active(e))
    return;
  e.deck_load_paths[c.deck] = std::move(c.path);
}

void deck_load_result(EngineState& e, DeckLoadResult& c) {
  if (!valid_deck(c.deck) || c.generation != e.deck_generation[c.deck] || queue_active(e)) {
    if (c.result) release_off_thread(std::move(*c.result));  // a stale track is freed elsewhere
    return;
  }
  const std::uint64_t deck = c.deck;
  e.deck_loading[deck] = false;
  if (!c.result) {
    e.status_text = std::string("Could not load deck ") + kDeckLetters[deck] + ": " + c.result.error();
    return;
  }
  e.status_text = "Loaded " + c.result->title;
  load_deck_track(e.mixer.decks[deck], std::move(*c.result));
  clear_tempo_match(e);
  std::optional<std::filesystem::path> path = std::move(e.deck_load_paths[deck]);
  e.deck_load_paths[deck].reset();
  if (e.bpm) {
    if (path)
      bpm_track_loaded(*e.bpm, deck, *path);
    else
      reset_deck_bpm(*e.bpm, deck);
  }
}

bool deck_commandable(const EngineState& e, std::uint64_t deck) {
  return valid_deck(deck) && !e.deck_loading[deck] && !queue_active(e);
}

void play_pause_deck(EngineState& e, std::uint64_t deck_index) {
  if (!deck_commandable(e, deck_index)) return;
  Deck& d = e.mixer.decks[deck_index];
  if (d.cue) {
    d.cue = false;
    d.playing = false;
  }
  if (d.track) {
    if (d.failed || d.position >= static_cast<double>(deck_length(d))) seek_deck(d, 0.0);
    d.playing = !d.playing;
  }
  if (d.playing) e.metadata_deck = deck_index;
}

void correct_deck_bpm(EngineState& e, const CorrectBpm& c) {
  if (deck_commandable(e, c.deck) && e.mixer.decks[c.deck].track && e.bpm && c.kind <= 3) {
    auto refused = correct_bpm(*e.bpm, c.deck, static_cast<BpmCorrection>(c.kind), c.value);
    if (!refused)
      clear_tempo_match(e);
    else
      e.status_text = *refused;
    return;
  }
  e.status_text = kTextBpmUnavailable;
}

void set_headphone_output(EngineState& e, SetHeadphoneOutput& c) {
  if (c.device_name) {
    // A pending open that this replaces is released (its stop is set).
    e.headphone_open = HeadphoneOpen{*c.device_name, open_output(c.device_name, ENGINE_RATE, true)};
    return;
  }
  e.headphone_open.reset();
  if (e.headphone_holder) e.headphone_holder->stop->store(true);
  e.headphone_holder.reset();
  e.headphone_output.reset();
  e.headphone_name.reset();
  e.mixer.carts.prelisten.playing = false;
  e.status_text = kTextHeadphonesOff;
  for (auto& d : e.mixer.decks)
    if (d.cue) d.playing = false;
}

template <typename>
inline constexpr bool kAlwaysFalse = false;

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

void dispatch_command(EngineState& e, EngineCommand command) {
  // Play queue, broadcast start/stop and metadata.
  if (dispatch_queue_command(QueueCommandTarget{e.mixer, e.tempo_match, e.deck_loading, e.group_commands, e.broadcast,
                                                e.status_text, e.metadata_deck, e.manual_metadata, e.manual_artist,
                                                e.manual_title},
                             command))
    return;
  std::visit(
      [&](auto& c) {
        using T = std::decay_t<decltype(c)>;
        // ---- manual deck loading ----
        if constexpr (std::is_same_v<T, BeginDeckLoad>) {
          begin_deck_load(e, c);
        } else if constexpr (std::is_same_v<T, DeckLoadPath>) {
          deck_load_path(e, c);
        } else if constexpr (std::is_same_v<T, DeckLoadResult>) {
          deck_load_result(e, c);
          // ---- decks ----
        } else if constexpr (std::is_same_v<T, PlayPauseDeck>) {
          play_pause_deck(e, c.deck);
        } else if constexpr (std::is_same_v<T, CuePlayPauseDeck>) {
          if (!deck_commandable(e, c.deck)) return;
          if (!e.headphone_output) {
            e.status_text = kTextSelectHeadphones;
            return;
          }
          cue_play_pause(e.mixer.decks[c.deck]);
        } else if constexpr (std::is_same_v<T, StopDeck>) {
          if (!valid_deck(c.deck) || queue_active(e)) return;
          e.mixer.decks[c.deck].playing = false;
          seek_deck(e.mixer.decks[c.deck], 0.0);
        } else if constexpr (std::is_same_v<T, SeekDeck>) {
          if (!deck_commandable(e, c.deck)) return;
          seek_deck(e.mixer.decks[c.deck], c.seconds);
        } else if constexpr (std::is_same_v<T, SetDeckVolume>) {
          if (!valid_deck(c.deck)) return;
          e.mixer.decks[c.deck].volume = clamp01(c.volume);
        } else if constexpr (std::is_same_v<T, SetDeckTempo>) {
          clear_tempo_match(e);  // whether it applies or not
          if (!deck_commandable(e, c.deck)) return;
          set_deck_tempo(e.mixer.decks[c.deck], static_cast<double>(c.percent));
        } else if constexpr (std::is_same_v<T, MatchDeckTempo>) {
          if (!valid_deck(c.deck)) return;
          clear_tempo_match(e);
          static const std::array<BpmDeckState, 2> kNoBpm{};
          e.tempo_match[c.deck] = static_cast<std::int32_t>(
              match_deck_tempo(e.mixer, e.deck_loading, e.bpm ? e.bpm->decks : kNoBpm, c.deck));
        } else if constexpr (std::is_same_v<T, CorrectBpm>) {
          correct_deck_bpm(e, c);
        } else if constexpr (std::is_same_v<T, SetCrossfader>) {
          if (queue_active(e)) return;
          e.mixer.crossfader = std::isnan(c.position) ? 0.0f : std::clamp(c.position, -1.0f, 1.0f);
        } else if constexpr (std::is_same_v<T, SetMasterVolume>) {
          e.mixer.master_volume = clamp01(c.volume);
        } else if constexpr (std::is_same_v<T, SetMonitoring>) {
          e.monitoring = c.on;
          // ---- output devices ----
        } else if constexpr (std::is_same_v<T, SetMainOutput>) {
          e.main_change = MainChange{c.device_name, open_output(c.device_name, ENGINE_RATE, false)};
        } else if constexpr (std::is_same_v<T, RefreshOutputDevices>) {
          if (!e.output_listing) start_output_list(e);
        } else if constexpr (std::is_same_v<T, SetHeadphoneOutput>) {
          set_headphone_output(e, c);
        } else if constexpr (std::is_same_v<T, SetHeadphoneVolume>) {
          e.mixer.cue_volume = clamp01(c.volume);
          // ---- handled by their own modules (filled in there) ----
        } else if constexpr (std::is_same_v<T, SetCartSound> || std::is_same_v<T, UpdateCartPad> ||
                             std::is_same_v<T, TriggerCart> || std::is_same_v<T, StopAllCarts> ||
                             std::is_same_v<T, SetCartDuckDb>) {
          handle_cart_command(e, c);
        } else if constexpr (std::is_same_v<T, SetMicrophoneEnabled> || std::is_same_v<T, SetMicrophoneMuted> ||
                             std::is_same_v<T, SetMicrophoneVolume> || std::is_same_v<T, SetMicrophone> ||
                             std::is_same_v<T, RefreshInputDevices> || std::is_same_v<T, SetDucking> ||
                             std::is_same_v<T, SetVoiceProcessing>) {
          handle_microphone_command(e, c);
        } else if constexpr (std::is_same_v<T, StartBroadcast> || std::is_same_v<T, StopBroadcast> ||
                             std::is_same_v<T, SendManualMetadata> || std::is_same_v<T, SetAutomaticMetadata> ||
                             std::is_same_v<T, UseDeckMetadata> || std::is_same_v<T, AddToQueue> ||
                             std::is_same_v<T, ImportQueue> || std::is_same_v<T, StartQueue> ||
                             std::is_same_v<T, StopQueue> || std::is_same_v<T, FadeToNext> ||
                             std::is_same_v<T, SelectQueueEntry> || std::is_same_v<T, MoveQueueEntry> ||
                             std::is_same_v<T, MoveQueueEntryTo> || std::is_same_v<T, RemoveQueueEntry> ||
                             std::is_same_v<T, UndoQueueEdit> || std::is_same_v<T, SetCrossfadeSeconds> ||
                             std::is_same_v<T, SetStopAfterCurrent> || std::is_same_v<T, QueueNotice>) {
          // Handled above by dispatch_queue_command; listed so every kind has a case.
        } else {
          static_assert(kAlwaysFalse<T>, "every command needs a case");
        }
      },
      command);
}

std::unique_ptr<EngineState> engine_startup(EngineCommandReceiver commands, EngineStatusSender status_out,
                                            SharedFlag stop, EngineStartConfig config, EngineOptions options) {
  auto e = std::make_unique<EngineState>();
  e->commands = std::move(commands);
  e->status_out = std::move(status_out);
  e->stop = std::move(stop);
  e->config = std::move(config);
  const EngineStartConfig& cfg = e->config;

  // 1-2. The outputs open on their own threads; the engine polls.
  e->main_output_name = parse_saved_device(cfg.output);
  e->main_holder = open_output(e->main_output_name, ENGINE_RATE, false);
  if (auto hp = parse_saved_device(cfg.cue_output)) {
    e->headphone_name = *hp;
    e->headphone_open = HeadphoneOpen{*hp, open_output(*hp, ENGINE_RATE, true)};
  }
  // 3-4.
  e->headphone_description = kTextHeadphonesOff;
  e->output_description = kTextOpeningOutput;
  e->outputs = {system_default_output_entry()};
  {
    auto [tx, rx] = make_channel<DeviceListResult>(1);
    e->output_list_sender = std::move(tx);
    e->output_list = std::move(rx);
  }
  start_output_list(*e);

  // 5. The mixer and the levels the settings hold.
  e->mixer = mixer_new(ENGINE_RATE, true, true);
  e->mixer.decks[0].volume = cfg.deck_volumes[0];
  e->mixer.decks[1].volume = cfg.deck_volumes[1];
  e->mixer.microphone_volume = cfg.microphone_volume;
  e->mixer.master_volume = cfg.master_volume;
  e->mixer.cue_volume = cfg.cue_volume;
  e->mixer.carts.duck_db = cfg.duck_db;

  // 6-7. Cart pads: volumes and ducking now; sounds load with the cart loader.
  e->cart_statuses.assign(kEngineCartPads, CartPadStatus{});
  for (std::size_t i = 0; i < kEngineCartPads; ++i) {
    set_cart_pad(e->mixer.carts, i, cfg.pads[i].volume, cfg.pads[i].duck);
  }
  start_cart_pads(*e);

  // 8. The play queue's decode worker.
  e->queue_loader = start_queue_loader();

  // 9. BPM analysis of manually loaded tracks.
  e->bpm = start_bpm_worker(cfg.bpm_cache_path);

  // 10. The broadcast group and its channels.
  {
    auto ch = make_broadcast_group_channels();
    e->group_commands = std::move(ch.commands);
    e->group_blocks = std::move(ch.blocks);
    e->group_status = std::move(ch.status);
    e->group_stop = std::move(ch.stop);
    e->block_dropped = std::move(ch.block_dropped);
    if (options.start_broadcast_group) start_broadcast_group(std::move(ch.group_side));
  }
  e->broadcast = BroadcastStatus{};

  // 11. Now playing: the text is delayed by the limiter's look-ahead.
  e->now_playing_state = now_playing_new(e->mixer.limiter.lookahead_frames);
  e->now_playing = e->now_playing_state.block_text;

  // 12.
  e->queue_snapshot = std::make_shared<const QueueSnapshot>(playout_snapshot(e->mixer.playout));

  // 13-15. The microphone only remembers its saved choice.
  e->inputs = {DeviceEntry{kTextSystemDefaultMicrophone, std::nullopt, true}};
  e->microphone_name = parse_saved_device(cfg.microphone);
  {
    auto [tx, rx] = make_channel<DeviceListResult>(1);
    e->input_list_sender = std::move(tx);
    e->input_list = std::move(rx);
  }
  start_input_listing(*e);

  // 16.
  e->status_text = cfg.microphone && !e->microphone_name ? kTextMicrophoneNotRestored : kTextReady;

  // 17.
  std::fill(e->master_block.begin(), e->master_block.end(), Frame{});
  std::fill(e->cue_block.begin(), e->cue_block.end(), Frame{});
  std::fill(e->microphone_block.begin(), e->microphone_block.end(), Frame{});
  std::fill(e->frame_sources.begin(), e->frame_sources.end(), FrameSource{});
  e->last_block = e->last_status = Clock::now();
  e->monitoring = false;
  return e;
}

namespace {

bool block_due(EngineState& e, Clock::time_point now) {
  if (e.main_output) return e.main_output->producer.free_frames() >= BLOCK_FRAMES;
  auto elapsed = now - e.last_block;
  return elapsed >= BLOCK_PERIOD || elapsed >= std::chrono::seconds(1);
}

void push_block(OutputProducer& producer, const std::vector<Frame>& block, bool silent) {
  for (const Frame& f : block) producer.push(silent ? Frame{0.0f, 0.0f} : f);  // a full ring drops the frame
}

void render_block(EngineState& e) {
  fill_microphone_block(e);
  now_playing_prepare(e.now_playing_state, e.mixer.decks, e.manual_metadata, e.manual_artist, e.manual_title);
  mixer_render(e.mixer, e.master_block, e.microphone_block, e.cue_block, e.metadata_deck, e.frame_sources);
  e.now_playing = now_playing_follow(e.now_playing_state, e.frame_sources);

  const LimiterMeters& m = e.mixer.limiter_meters;
  raise_level(e.levels.limiter_input_peak, m.input_peak);
  raise_level(e.levels.limiter_gain_peak, m.gain_stage_peak);
  raise_level(e.levels.limiter_output_peak, m.output_peak);
  raise_level(e.levels.gain_reduction_db, m.gain_reduction_db);
  raise_level(e.levels.master_level, e.mixer.master_input_peak);
  raise_level(e.levels.microphone_level, e.mixer.microphone_peak);

  if (e.headphone_output) push_block(e.headphone_output->producer, e.cue_block, false);

  if (e.broadcast.active) {
    BroadcastBlock b;
    b.text = e.now_playing;
    for (std::size_t i = 0; i < BLOCK_FRAMES && i < kBroadcastBlockFrames; ++i) {
      b.frames[2 * i] = e.master_block[i].left;
      b.frames[2 * i + 1] = e.master_block[i].right;
    }
    if (e.group_blocks.try_send(std::move(b))) e.block_dropped->store(true, std::memory_order_release);
  }

  if (e.main_output) push_block(e.main_output->producer, e.master_block, !e.monitoring);
  ++e.blocks_rendered;
}

}  // namespace

bool engine_pass(EngineState& e) {
  // 1.
  if (e.stop->load(std::memory_order_acquire)) return false;
  // 2-7. Devices.
  poll_headphone_change(e);
  check_headphone_lost(e);
  poll_main_output(e);
  poll_main_change(e);
  poll_output_list(e);
  check_main_lost(e);
  // 8. Every waiting command, in order.
  while (auto c = e.commands.try_recv()) dispatch_command(e, std::move(*c));
  // 9. The queue loader: a track put on a deck starts its BPM lookup and makes tempo matching stale.
  if (e.queue_loader)
    service_queue_loader(*e.queue_loader, e.mixer.playout, e.mixer.decks,
                         [&e](std::uint64_t deck, const std::filesystem::path& path) {
                           if (e.bpm) bpm_track_loaded(*e.bpm, deck, path);
                           clear_tempo_match(e);
                         });
  // 10. BPM results; a changed effective BPM makes the tempo-match results stale.
  if (e.bpm) {
    std::array<std::optional<float>, 2> before{e.bpm->decks[0].effective(), e.bpm->decks[1].effective()};
    pump_bpm_worker(*e.bpm);
    for (int d = 0; d < 2; ++d)
      if (e.bpm->decks[d].effective() != before[d]) clear_tempo_match(e);
  }
  // 11. Cart loader results.
  service_cart_loader(e);
  // 12-13. Decoding errors of streaming decks. The decoder runs ahead of the
  // deck, so the frames it decoded before the error still play; the error is
  // reported once, when the deck has actually failed on that source.
  bool deck_error = false;
  for (std::size_t d = 0; d < 2; ++d) {
    Deck& deck = e.mixer.decks[d];
    const StreamingSource* source = deck.track && deck.track->source ? deck.track->source.get() : nullptr;
    if (e.reported_decode_error[d] != source) e.reported_decode_error[d] = nullptr;
    if (!source || !deck.failed || e.reported_decode_error[d] == source) continue;
    auto err = deck.track->source->streaming_take_error();
    if (!err) continue;
    e.reported_decode_error[d] = source;
    e.status_text = "Deck " + std::to_string(d + 1) + ": " + *err;
    deck_error = true;
  }
  if (deck_error && e.mixer.playout.active) {
    e.mixer.playout.notice = e.status_text;
    ++e.mixer.playout.revision;
  }
  // 14-16. Input list, microphone opening and loss.
  service_microphone(e);

  // 17-18. Pacing and rendering.
  auto now = Clock::now();
  if (block_due(e, now)) {
    bool paced_by_clock = !e.main_output;
    render_block(e);
    if (paced_by_clock)
      e.last_block += std::chrono::duration_cast<Clock::duration>(BLOCK_PERIOD);
    else
      e.last_block = Clock::now();
  } else {
    std::this_thread::sleep_for(PACING_SLEEP);
  }
  // 19. The newest broadcast status wins.
  while (auto s = e.group_status.try_recv()) e.broadcast = std::move(*s);
  // 20.
  now = Clock::now();
  auto since = now - e.last_status;
  if (since >= STATUS_PERIOD || since >= std::chrono::seconds(1)) {
    EngineStatus st = build_engine_status(e);
    e.status_out.try_send(std::move(st));  // a full or closed channel drops it
    e.last_status = now;
    e.levels.reset();
  }
  return true;
}

EngineStatus build_engine_status(EngineState& e) {
  EngineStatus s;
  // 1. Queue snapshot, rebuilt only when the queue changed.
  if (!e.queue_snapshot || e.queue_snapshot->revision != e.mixer.playout.revision)
    e.queue_snapshot = std::make_shared<const QueueSnapshot>(playout_snapshot(e.mixer.playout));
  s.queue = e.queue_snapshot;
  // 2.
  for (std::size_t d = 0; d < 2; ++d) {
    BpmDeckState bpm = e.bpm ? e.bpm->decks[d] : BpmDeckState{};
    s.decks[d] = deck_status(e.mixer.decks[d], bpm, e.tempo_match[d], e.deck_loading[d]);
  }
  // 3.
  const CartBank& bank = e.mixer.carts;
  for (std::size_t i = 0; i < e.cart_statuses.size() && i < bank.slots.size(); ++i) {
    auto& c = e.cart_statuses[i];
    c.has_audio = bank.slots[i].audio != nullptr;
    c.playing = bank.slots[i].playing;
    c.prelistening = bank.prelisten.playing && bank.prelisten.slot == i;
  }
  s.carts = e.cart_statuses;
  // 4.
  s.status_text = e.status_text;
  s.output_description = e.output_description;
  s.outputs = e.outputs;
  s.output_name = e.main_output_name;
  s.headphone_name = e.headphone_name;
  s.headphone_description = e.headphone_description;
  // 5. The microphone fields stay at "Microphone inactive", 0, 0 while none is open.
  s.output_underruns = e.main_output ? e.main_output->underruns->load(std::memory_order_relaxed) : 0;
  // 6.
  s.inputs = e.inputs;
  s.microphone_name = e.microphone_name;
  s.voice_highpass_hz = e.mixer.voice_highpass_hz;
  s.voice_compressor = e.mixer.voice_compressor;
  s.ducking = e.mixer.ducking;
  s.ducking_active = e.mixer.ducking_active;
  s.microphone_muted = e.mixer.microphone_muted;
  s.cue_volume = e.mixer.cue_volume;
  s.microphone_volume = e.mixer.microphone_volume;
  s.master_volume = e.mixer.master_volume;
  s.crossfader = e.mixer.crossfader;
  // 7. Remaining time of the queue's current track at its deck's tempo.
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
  // 8.
  s.broadcast_state_text = e.broadcast.state_text;
  s.broadcast_metadata_text = e.broadcast.metadata_text;
  s.broadcast_active = e.broadcast.active;
  s.broadcast_connected = e.broadcast.connected;
  s.servers = e.broadcast.servers;
  s.now_playing = e.now_playing ? *e.now_playing : std::string();
  // 9.
  s.output_listing = e.output_listing;
  s.headphone_active = e.headphone_output.has_value();
  s.headphone_opening = e.headphone_open.has_value();
  s.audio_ready = true;
  s.monitoring = e.monitoring;
  microphone_status(e, s);
  s.manual_metadata = e.manual_metadata;
  return s;
}

void engine_shutdown(EngineState& e) {
  if (e.headphone_holder) e.headphone_holder->stop->store(true);
  if (e.headphone_open) e.headphone_open->opener.stop->store(true);
  if (e.main_change) e.main_change->opener.stop->store(true);
  if (e.main_holder.stop) e.main_holder.stop->store(true);
  if (e.microphone_open) e.microphone_open->stop->store(true);
}

void run_audio_engine(EngineCommandReceiver commands, EngineStatusSender status_out, SharedFlag stop,
                      EngineStartConfig config) {
  auto e = engine_startup(std::move(commands), std::move(status_out), std::move(stop), std::move(config));
  while (engine_pass(*e)) {
  }
  engine_shutdown(*e);
  // Large state (tracks, the mixer) is released off this thread's clock: the
  // engine has stopped rendering, so freeing here is harmless.
}

void audio_engine_thread(EngineCommandReceiver commands, EngineStatusSender status_out, SharedFlag stop,
                         EngineStartConfig config) {
  pthread_setname_np(pthread_self(), "audio-engine");
  try {
    run_audio_engine(std::move(commands), std::move(status_out), std::move(stop), std::move(config));
  } catch (...) {
    // An engine that failed ends like one that stopped; the shell joins it.
  }
}

EngineHandle spawn_audio_engine(EngineStartConfig config) {
  auto [ctx, crx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
  auto [stx, srx] = make_channel<EngineStatus>(ENGINE_STATUS_CAPACITY);
  EngineHandle h;
  h.commands = std::move(ctx);
  h.status = std::move(srx);
  h.stop = std::make_shared<std::atomic<bool>>(false);
  h.finished = std::make_shared<std::atomic<bool>>(false);
  try {
    h.thread = std::thread([crx = std::move(crx), stx = std::move(stx), stop = h.stop, finished = h.finished,
                            config = std::move(config)]() mutable {
      audio_engine_thread(std::move(crx), std::move(stx), std::move(stop), std::move(config));
      finished->store(true, std::memory_order_release);
    });
  } catch (...) {
    std::terminate();
  }
  return h;
}

void stop_audio_engine(EngineHandle& engine) {
  if (!engine.thread.joinable()) return;
  engine.stop->store(true, std::memory_order_release);
  while (!engine.finished->load(std::memory_order_acquire)) {
    if (!engine.status.try_recv()) std::this_thread::sleep_for(PACING_SLEEP);
  }
  engine.thread.join();
}

EngineHandle::~EngineHandle() { stop_audio_engine(*this); }

Result<void> send_audio_command(EngineCommandSender& commands, EngineCommand command) {
  auto failed = commands.try_send(std::move(command));
  if (!failed) return {};
  std::string text = std::string("Audio command could not be sent: ") + failed->text();
  release_off_thread(std::move(failed->value));
  return fail(std::move(text));
}

DeckLoadSink deck_load_sink(EngineCommandSender commands) {
  DeckLoadSink sink;
  // The loader thread may wait for room: it is not the user interface.
  sink.send_path = [commands](std::filesystem::path path, std::uint64_t deck, std::uint64_t generation) mutable {
    return !commands.send(DeckLoadPath{std::move(path), deck, generation});
  };
  sink.send_result = [commands](Result<DeckTrack> result, std::uint64_t deck, std::uint64_t generation) mutable {
    auto failed = commands.send(DeckLoadResult{std::move(result), deck, generation});
    if (!failed) return true;
    release_off_thread(std::move(failed->value));
    return false;
  };
  return sink;
}

}  // namespace tarvik
