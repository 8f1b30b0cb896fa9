// The engine's side of the two decks: manual deck loading (its generations
// and paths), transport, tempo and its matching, BPM corrections, the deck,
// crossfader and master levels, and the loop's BPM and decoding-error steps.
//
//   handle_deck_command(deck_target(e), PlayPauseDeck{0});  // dispatch
//   service_decks(deck_target(e));                          // once per engine pass
//
// Engine thread only; nothing here waits. While the play queue runs it owns
// the decks: the transport and loading commands do nothing then.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/commands.h"
#include "engine/status.h"
#include "media/bpm.h"
#include "mixer/mixer_render.h"

namespace tarvik {

inline constexpr const char* kTextBpmUnavailable = "BPM correction is unavailable.";

struct EngineDecks {
  std::unique_ptr<BpmTracker> bpm;  // BPM analysis of the loaded tracks
  std::array<std::int32_t, 2> tempo_match{0, 0};
  std::array<std::uint64_t, 2> generation{0, 0};  // of the manual load each deck waits for
  std::array<bool, 2> loading{false, false};
  std::array<std::optional<std::filesystem::path>, 2> load_paths;
  // The source whose decoding error was last reported, per deck (reported once).
  std::array<const StreamingSource*, 2> reported_decode_error{nullptr, nullptr};
  // The decks' dry frames already seen, and whether a deck ran dry in the
  // last block (its text is given once a spell).
  std::array<std::uint64_t, 2> dry_seen{0, 0};
  std::array<bool, 2> running_dry{false, false};
};

inline constexpr const char* kTextDeckARanDry =
    "Deck A fell silent: its decoder could not keep up on a busy computer. It plays on as soon as the decoder "
    "catches up.";
inline constexpr const char* kTextDeckBRanDry =
    "Deck B fell silent: its decoder could not keep up on a busy computer. It plays on as soon as the decoder "
    "catches up.";

// What the deck commands and steps read or change.
struct DeckCommandTarget {
  EngineDecks& decks;
  Mixer& mixer;
  std::string& status_text;
  std::uint64_t& metadata_deck;  // a deck started by hand goes on air
  bool headphones_open = false;  // cue playback needs them
};

void handle_deck_command(const DeckCommandTarget& t, const BeginDeckLoad& c);
void handle_deck_command(const DeckCommandTarget& t, DeckLoadPath& c);
void handle_deck_command(const DeckCommandTarget& t, DeckLoadResult& c);
void handle_deck_command(const DeckCommandTarget& t, const PlayPauseDeck& c);
void handle_deck_command(const DeckCommandTarget& t, const CuePlayPauseDeck& c);
void handle_deck_command(const DeckCommandTarget& t, const StopDeck& c);
void handle_deck_command(const DeckCommandTarget& t, const SeekDeck& c);
void handle_deck_command(const DeckCommandTarget& t, const SeekDeckBy& c);
void handle_deck_command(const DeckCommandTarget& t, const SetDeckVolume& c);
void handle_deck_command(const DeckCommandTarget& t, const SetDeckTempo& c);
void handle_deck_command(const DeckCommandTarget& t, const MatchDeckTempo& c);
void handle_deck_command(const DeckCommandTarget& t, const CorrectBpm& c);
void handle_deck_command(const DeckCommandTarget& t, const SetCrossfader& c);
void handle_deck_command(const DeckCommandTarget& t, const SetMasterVolume& c);

template <typename C>
concept DeckCommand = requires(const DeckCommandTarget& t, C& c) { handle_deck_command(t, c); };

// Any change of a deck's track or tempo makes the tempo-match results stale.
void clear_tempo_match(EngineDecks& d) noexcept;

// The loop's deck steps: BPM results (a changed effective BPM makes the
// tempo-match results stale), then decoding errors of streaming decks.
void service_decks(const DeckCommandTarget& t);

// The decks' rows of a snapshot.
// After each block: a deck that began to run dry says so on the status line.
void note_dry_decks(const DeckCommandTarget& t);

void deck_statuses(const EngineDecks& d, const Mixer& m, EngineStatus& s);

}  // namespace tarvik
