#include "engine/queue_commands.h"

#include <type_traits>
#include <unordered_set>
#include <utility>

#include "broadcast/broadcast_target.h"
#include "util/sanitize.h"

namespace tarvik {

namespace {

void clear_tempo_match(const QueueCommandTarget& t) { t.tempo_match = {0, 0}; }

void start_broadcast(const QueueCommandTarget& t, StartBroadcast& c) {
  std::optional<std::string> problem = check_broadcast_destinations(c.destinations);
  if (!problem) {
    if (!t.group_commands.try_send(GroupCommand{GroupStart{std::move(c.destinations)}})) {
      t.broadcast.active = true;
      t.broadcast.state_text = kTextBroadcastConnecting;
      return;
    }
    problem = kTextWorkerBusy;  // the order came back and is released with the failure
  }
  t.status_text = *problem;
  t.broadcast.state_text = std::move(*problem);
  c.destinations.clear();
}

void send_manual_metadata(const QueueCommandTarget& t, const SendManualMetadata& c) {
  std::string title = sanitize_text(c.title);
  if (title.empty()) {
    t.status_text = kTextEnterMetadataTitle;
    return;
  }
  t.manual_artist = sanitize_text(c.artist);
  t.manual_title = std::move(title);
  t.manual_metadata = true;
}

}  // namespace

std::optional<std::string> check_broadcast_destinations(const std::vector<BroadcastDestination>& destinations) {
  if (destinations.empty()) return std::string(kTextSelectServer);
  std::unordered_set<std::uint64_t> seen;
  for (const auto& d : destinations) {
    if (!seen.insert(d.id).second) return std::string(kTextDuplicateDestination);
    if (auto valid = validate_server_entry(d.target); !valid) return std::move(valid).error();
  }
  return std::nullopt;
}

bool dispatch_queue_command(const QueueCommandTarget& t, EngineCommand& command) {
  Playout& q = t.mixer.playout;
  auto& decks = t.mixer.decks;
  return std::visit(
      [&](auto& c) -> bool {
        using T = std::decay_t<decltype(c)>;
        // ---- play queue ----
        if constexpr (std::is_same_v<T, AddToQueue>) {
          playout_add_tracks(q, c.paths);
        } else if constexpr (std::is_same_v<T, ImportQueue>) {
          if (playout_add_tracks(q, c.paths)) playout_set_crossfade_seconds(q, c.fade_seconds);
        } else if constexpr (std::is_same_v<T, StartQueue>) {
          if (t.deck_loading[0] || t.deck_loading[1]) {
            playout_set_notice(q, kTextWaitForDeckLoading);
            return true;
          }
          clear_tempo_match(t);
          playout_start(q, decks);
        } else if constexpr (std::is_same_v<T, StopQueue>) {
          clear_tempo_match(t);
          playout_stop(q, decks);
        } else if constexpr (std::is_same_v<T, FadeToNext>) {
          playout_request_fade(q);
        } else if constexpr (std::is_same_v<T, SelectQueueEntry>) {
          playout_select(q, c.entry_id);
        } else if constexpr (std::is_same_v<T, MoveQueueEntry>) {
          playout_move_by(q, c.entry_id, c.step);
        } else if constexpr (std::is_same_v<T, MoveQueueEntryTo>) {
          playout_move(q, c.entry_id, c.position);
        } else if constexpr (std::is_same_v<T, RemoveQueueEntry>) {
          playout_remove(q, c.entry_id);
        } else if constexpr (std::is_same_v<T, UndoQueueEdit>) {
          playout_undo(q);
        } else if constexpr (std::is_same_v<T, SetCrossfadeSeconds>) {
          playout_set_crossfade_seconds(q, c.seconds);
        } else if constexpr (std::is_same_v<T, SetStopAfterCurrent>) {
          playout_set_stop_after(q, c.stop_after_current);
        } else if constexpr (std::is_same_v<T, QueueNotice>) {
          playout_set_notice(q, std::move(c.text));
          // ---- broadcast ----
        } else if constexpr (std::is_same_v<T, StartBroadcast>) {
          start_broadcast(t, c);
        } else if constexpr (std::is_same_v<T, StopBroadcast>) {
          if (t.group_commands.try_send(GroupCommand{GroupStop{}})) t.status_text = kTextWorkerBusy;
          // ---- now-playing metadata ----
        } else if constexpr (std::is_same_v<T, SendManualMetadata>) {
          send_manual_metadata(t, c);
        } else if constexpr (std::is_same_v<T, SetAutomaticMetadata>) {
          t.manual_metadata = !c.automatic;
        } else if constexpr (std::is_same_v<T, UseDeckMetadata>) {
          if (c.deck > 1) return true;
          t.metadata_deck = c.deck;
          t.manual_metadata = false;
        } else {
          return false;
        }
        return true;
      },
      command);
}

}  // namespace tarvik
