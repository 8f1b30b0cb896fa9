// Playout: the play queue inside the mixer (entries, edits, undo, notice,
// counters) and its automation, which plays the queue on the two decks with
// crossfades. Engine thread only; playout_step runs once per frame inside the
// block render and allocates nothing on its ordinary path.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mixer/deck.h"

namespace tarvik {

inline constexpr std::size_t kQueueLimit = 10000;

struct QueueEntry {
  std::filesystem::path path;
  std::string title;
  std::uint64_t id = 0;
};

struct QueueEditAdded {
  std::vector<std::uint64_t> ids;
};
struct QueueEditRemoved {
  std::optional<std::uint64_t> prev;
  std::optional<std::uint64_t> next;
  std::size_t index = 0;
  QueueEntry entry;
};
struct QueueEditMoved {
  std::optional<std::uint64_t> prev;
  std::optional<std::uint64_t> next;
  std::size_t index = 0;
  std::uint64_t id = 0;
};
using QueueEdit = std::variant<QueueEditAdded, QueueEditRemoved, QueueEditMoved>;

struct Crossfade {
  std::uint64_t outgoing_deck = 0;
  std::uint64_t elapsed = 0;
  std::uint64_t total = 1;
  float from = -1.0f;
  float to = 1.0f;
};

struct QueueLoadRequest {
  std::string title;
  std::filesystem::path path;
  std::uint64_t id = 0;
  std::uint64_t generation = 0;
  std::uint64_t deck = 0;
};

struct CurrentEntry {
  QueueEntry entry;
  std::uint64_t deck = 0;
};

struct PreparedEntry {
  std::uint64_t id = 0;
  std::uint64_t deck = 0;
};

struct Playout {
  std::deque<QueueEntry> upcoming;
  std::optional<std::uint64_t> selected;
  std::optional<QueueEdit> last_edit;
  std::string notice = "Queue is empty. Add local audio files.";
  std::uint64_t revision = 0;
  std::uint64_t edit_serial = 0;
  std::uint64_t load_generation = 0;
  std::uint64_t next_entry_id = 0;
  std::uint32_t crossfade_seconds = 3;
  float queue_crossfader = -1.0f;
  bool active = false;
  bool paused = false;
  bool stop_after_current = false;
  bool fade_now = false;
  bool announce = false;
  std::optional<Crossfade> fade;
  std::optional<CurrentEntry> current;
  std::optional<PreparedEntry> prepared;
  std::optional<QueueLoadRequest> in_flight;
  std::optional<std::string> load_failure;
  std::optional<std::string> deferred_message;
  const char* deferred_notice = nullptr;  // fixed texts parked by the per-frame path
};

struct QueueSnapshot {
  std::optional<std::uint64_t> selected;
  std::vector<QueueEntry> upcoming;
  std::string notice;
  std::optional<QueueEntry> current;
  std::uint64_t revision = 0;
  std::uint64_t edit_serial = 0;
  std::uint32_t crossfade_seconds = 3;
  bool active = false;
  bool paused = false;
  bool crossfading = false;
  bool loading_next = false;
  bool stop_after_current = false;
  bool can_undo = false;
};

Playout playout_new();

// Once per output frame, from the block render.
void playout_step(Playout& p, std::array<Deck, 2>& decks, std::uint32_t sample_rate) noexcept;
// Once per block, at its end.
void playout_status(Playout& p) noexcept;

}  // namespace tarvik
