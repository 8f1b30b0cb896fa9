/*
 * Runs the deck commands against the mixer's two decks and the EngineDecks state beside them. In a
 * manual load, BeginDeckLoad stops the deck and records a generation, DeckLoadPath may add the
 * file's path, and DeckLoadResult delivers the track; the latter two count only while their
 * generation is the current one. Loads and transport commands are refused while the queue is
 * active. service_decks and note_dry_decks turn BPM changes, decoder errors and dry frames into
 * state and messages, and deck_statuses fills the snapshot.
 */
#include "engine/deck_commands.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/tempo_match.h"
#include "util/reclaim.h"
#include "util/thread.h"

namespace tarvik {

namespace {

constexpr std::array<const char*, 2> kDeckLetters = {"A", "B"};
constexpr const char* kTextTempoNotChanged = "Could not change the tempo";

bool valid_deck(std::uint64_t deck) { return deck <= 1; }

bool queue_active(const Mixer& m) { return m.playout.active; }

// The range check has to come first, because the next test uses the number as an index.
bool deck_commandable(const DeckCommandTarget& t, std::uint64_t deck) {
  return valid_deck(deck) && !t.decks.loading[deck] && !queue_active(t.mixer);
}

// The deck plays on at its old tempo; the presenter reads why, and the
// worker's name goes to stderr.
void report_refused_tempo(const DeckCommandTarget& t, const std::string& refused) {
  report_refused_worker(refused);
  t.status_text = std::string(kTextTempoNotChanged) + ": " + kTextNoWorkerThread;
}

}  // namespace

void clear_tempo_match(EngineDecks& d) noexcept { d.tempo_match = {0, 0}; }

void handle_deck_command(const DeckCommandTarget& t, const BeginDeckLoad& c) {
  if (!valid_deck(c.deck) || queue_active(t.mixer)) return;
  EngineDecks& d = t.decks;
  // From here on an earlier load's result no longer fits: if 4 was running and 5 begins, a result
  // carrying 4 is discarded.
  d.generation[c.deck] = c.generation;
  clear_tempo_match(d);
  d.load_paths[c.deck].reset();
  d.loading[c.deck] = true;
  t.mixer.decks[c.deck].playing = false;
  t.status_text = std::string("Loading deck ") + kDeckLetters[c.deck] + "\u2026";
}

void handle_deck_command(const DeckCommandTarget& t, DeckLoadPath& c) {
  EngineDecks& d = t.decks;
  if (!valid_deck(c.deck) || c.generation != d.generation[c.deck] || !d.loading[c.deck] || queue_active(t.mixer))
    return;
  d.load_paths[c.deck] = std::move(c.path);
}

void handle_deck_command(const DeckCommandTarget& t, DeckLoadResult& c) {
  EngineDecks& d = t.decks;
  if (!valid_deck(c.deck) || c.generation != d.generation[c.deck] || queue_active(t.mixer)) {
    if (c.result) reclaim(std::move(*c.result));  // a stale track is freed elsewhere
    return;
  }
  const std::uint64_t deck = c.deck;
  d.loading[deck] = false;
  if (!c.result) {
    t.status_text = std::string("Could not load deck ") + kDeckLetters[deck] + ": " + c.result.error();
    return;
  }
  // The title is read before the track is moved into the deck.
  t.status_text = "Loaded " + c.result->title;
  load_deck_track(t.mixer.decks[deck], std::move(*c.result));
  clear_tempo_match(d);
  std::optional<std::filesystem::path> path = std::move(d.load_paths[deck]);
  // A moved-from optional still holds a value, so it is emptied explicitly.
  d.load_paths[deck].reset();
  if (d.bpm) {
    if (path)
      bpm_track_loaded(*d.bpm, deck, *path);
    else
      reset_deck_bpm(*d.bpm, deck);
  }
}

void handle_deck_command(const DeckCommandTarget& t, const PlayPauseDeck& c) {
  if (!deck_commandable(t, c.deck)) return;
  Deck& d = t.mixer.decks[c.deck];
  // Stopping first makes the toggle below start the deck, so one press takes it from cueing to
  // playing with the cue off.
  if (d.cue) {
    d.cue = false;
    d.playing = false;
  }
  if (d.track) {
    // A deck that failed or reached its end starts again from the beginning.
    if (d.failed || d.position >= static_cast<double>(deck_length(d))) seek_deck(d, 0.0);
    d.playing = !d.playing;
  }
  // Pausing leaves the metadata deck as it is.
  if (d.playing) t.metadata_deck = c.deck;
}

void handle_deck_command(const DeckCommandTarget& t, const CuePlayPauseDeck& c) {
  if (!deck_commandable(t, c.deck)) return;
  if (!t.headphones_open) {
    t.status_text = kTextSelectHeadphones;
    return;
  }
  cue_play_pause(t.mixer.decks[c.deck]);
}

void handle_deck_command(const DeckCommandTarget& t, const StopDeck& c) {
  // Unlike play and seek, stopping is allowed while a load is running.
  if (!valid_deck(c.deck) || queue_active(t.mixer)) return;
  t.mixer.decks[c.deck].playing = false;
  seek_deck(t.mixer.decks[c.deck], 0.0);
}

void handle_deck_command(const DeckCommandTarget& t, const SeekDeck& c) {
  if (!deck_commandable(t, c.deck)) return;
  seek_deck(t.mixer.decks[c.deck], c.seconds);
}

// Refused like SeekDeck; a step that is not a number moves nothing. The
// target is clamped to the track by seek_deck.
void handle_deck_command(const DeckCommandTarget& t, const SeekDeckBy& c) {
  if (!deck_commandable(t, c.deck) || !std::isfinite(c.seconds)) return;
  Deck& d = t.mixer.decks[c.deck];
  if (!d.track) return;
  // Position is in frames: 96000 at 48000 Hz is 2 s, so a step of -5 gives -3 and is raised to 0.
  const double now = frames_to_seconds(d.position, d.track->sample_rate);
  seek_deck(d, std::max(now + c.seconds, 0.0));
}

void handle_deck_command(const DeckCommandTarget& t, const SetDeckVolume& c) {
  if (!valid_deck(c.deck)) return;
  t.mixer.decks[c.deck].volume = clamp01(c.volume);
}

void handle_deck_command(const DeckCommandTarget& t, const SetDeckTempo& c) {
  clear_tempo_match(t.decks);  // whether it applies or not
  if (!deck_commandable(t, c.deck)) return;
  std::string refused;
  if (!set_deck_tempo(t.mixer.decks[c.deck], static_cast<double>(c.percent), &refused)) report_refused_tempo(t, refused);
}

void handle_deck_command(const DeckCommandTarget& t, const MatchDeckTempo& c) {
  if (!valid_deck(c.deck)) return;
  EngineDecks& d = t.decks;
  clear_tempo_match(d);
  static const std::array<BpmDeckState, 2> kNoBpm{};
  std::string refused;
  d.tempo_match[c.deck] =
      static_cast<std::int32_t>(match_deck_tempo(t.mixer, d.loading, d.bpm ? d.bpm->decks : kNoBpm, c.deck, &refused));
  if (!refused.empty()) report_refused_tempo(t, refused);
}

void handle_deck_command(const DeckCommandTarget& t, const CorrectBpm& c) {
  EngineDecks& d = t.decks;
  // The kind is checked before the cast, as only 0 to 3 name a BpmCorrection.
  if (deck_commandable(t, c.deck) && t.mixer.decks[c.deck].track && d.bpm && c.kind <= 3) {
    auto applied = correct_bpm(*d.bpm, c.deck, static_cast<BpmCorrection>(c.kind), c.value);
    if (applied)
      clear_tempo_match(d);
    else
      t.status_text = std::move(applied).error();
    return;
  }
  t.status_text = kTextBpmUnavailable;
}

void handle_deck_command(const DeckCommandTarget& t, const SetCrossfader& c) {
  if (queue_active(t.mixer)) return;
  // NaN needs its own case because clamp would pass it through; it becomes the centre, while 1.5
  // becomes 1.
  t.mixer.crossfader = std::isnan(c.position) ? 0.0f : std::clamp(c.position, -1.0f, 1.0f);
}

void handle_deck_command(const DeckCommandTarget& t, const SetMasterVolume& c) {
  t.mixer.master_volume = clamp01(c.volume);
}

void service_decks(const DeckCommandTarget& t) {
  EngineDecks& d = t.decks;
  if (d.bpm) {
    // Compared after the pump: a new BPM on either deck makes the last match result out of date
    // for both.
    std::array<std::optional<float>, 2> before{d.bpm->decks[0].effective(), d.bpm->decks[1].effective()};
    pump_bpm_worker(*d.bpm);
    for (int i = 0; i < 2; ++i)
      if (d.bpm->decks[i].effective() != before[i]) clear_tempo_match(d);
  }
  // The decoder runs ahead of the deck, so the frames it decoded before the
  // error still play; the error is reported once, when the deck has actually
  // failed on that source.
  bool deck_error = false;
  for (std::size_t i = 0; i < 2; ++i) {
    Deck& deck = t.mixer.decks[i];
    const StreamingSource* source = deck.track && deck.track->source ? deck.track->source.get() : nullptr;
    // The mark is the source's address and is dropped once the deck has another source or none, so
    // a new track can report again.
    if (d.reported_decode_error[i] != source) d.reported_decode_error[i] = nullptr;
    if (!source || !deck.failed || d.reported_decode_error[i] == source) continue;
    auto err = deck.track->source->streaming_take_error();
    // Nothing is marked here, so the next pass asks again.
    if (!err) continue;
    d.reported_decode_error[i] = source;
    t.status_text = std::string("Deck ") + kDeckLetters[i] + ": " + *err;
    deck_error = true;
  }
  // With both decks failing in one pass, the text is deck B's and the revision rises once.
  if (deck_error && t.mixer.playout.active) {
    t.mixer.playout.notice = t.status_text;
    ++t.mixer.playout.revision;
  }
}

void note_dry_decks(const DeckCommandTarget& t) {
  EngineDecks& d = t.decks;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::uint64_t n = t.mixer.dry_frames[i];
    // Only a change in the count matters. Starting from 0, counts of 240, 480, 480 and 700 on
    // successive passes give the message at 240, not at 480, and again at 700, since the pass
    // without a change ended the dry spell.
    const bool dry = n != d.dry_seen[i];
    d.dry_seen[i] = n;
    if (dry && !d.running_dry[i]) t.status_text = i == 0 ? kTextDeckARanDry : kTextDeckBRanDry;
    d.running_dry[i] = dry;
  }
}

void deck_statuses(const EngineDecks& d, const Mixer& m, EngineStatus& s) {
  for (std::size_t i = 0; i < 2; ++i) {
    BpmDeckState bpm = d.bpm ? d.bpm->decks[i] : BpmDeckState{};
    s.decks[i] = deck_status(m.decks[i], bpm, d.tempo_match[i], d.loading[i]);
  }
  s.deck_underruns = m.dry_frames[0] + m.dry_frames[1];
}

}  // namespace tarvik
