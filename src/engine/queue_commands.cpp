#include "engine/queue_commands.h"

#include <utility>

namespace tarvik {

namespace {

void clear_tempo_match(const QueueCommandTarget& t) { t.tempo_match = {0, 0}; }

}  // namespace

void handle_queue_command(const QueueCommandTarget& t, const AddToQueue& c) {
  playout_add_tracks(t.mixer.playout, c.paths);
}

void handle_queue_command(const QueueCommandTarget& t, const ImportQueue& c) {
  Playout& q = t.mixer.playout;
  if (playout_add_tracks(q, c.paths)) playout_set_crossfade_seconds(q, c.fade_seconds);
}

void handle_queue_command(const QueueCommandTarget& t, const StartQueue&) {
  if (t.deck_loading[0] || t.deck_loading[1]) {
    playout_set_notice(t.mixer.playout, kTextWaitForDeckLoading);
    return;
  }
  clear_tempo_match(t);
  playout_start(t.mixer.playout, t.mixer.decks);
}

void handle_queue_command(const QueueCommandTarget& t, const StopQueue&) {
  clear_tempo_match(t);
  playout_stop(t.mixer.playout, t.mixer.decks);
}

void handle_queue_command(const QueueCommandTarget& t, const FadeToNext&) { playout_request_fade(t.mixer.playout); }

void handle_queue_command(const QueueCommandTarget& t, const SelectQueueEntry& c) {
  playout_select(t.mixer.playout, c.entry_id);
}

void handle_queue_command(const QueueCommandTarget& t, const MoveQueueEntry& c) {
  playout_move_by(t.mixer.playout, c.entry_id, c.step);
}

void handle_queue_command(const QueueCommandTarget& t, const MoveQueueEntryTo& c) {
  playout_move(t.mixer.playout, c.entry_id, c.position);
}

void handle_queue_command(const QueueCommandTarget& t, const RemoveQueueEntry& c) {
  playout_remove(t.mixer.playout, c.entry_id);
}

void handle_queue_command(const QueueCommandTarget& t, const UndoQueueEdit&) { playout_undo(t.mixer.playout); }

void handle_queue_command(const QueueCommandTarget& t, const SetCrossfadeSeconds& c) {
  playout_set_crossfade_seconds(t.mixer.playout, c.seconds);
}

void handle_queue_command(const QueueCommandTarget& t, const SetStopAfterCurrent& c) {
  playout_set_stop_after(t.mixer.playout, c.stop_after_current);
}

void handle_queue_command(const QueueCommandTarget& t, QueueNotice& c) {
  playout_set_notice(t.mixer.playout, std::move(c.text));
}

std::shared_ptr<const QueueSnapshot> queue_snapshot(EngineQueue& q, const Playout& playout) {
  if (!q.snapshot || q.snapshot->revision != playout.revision)
    q.snapshot = std::make_shared<const QueueSnapshot>(playout_snapshot(playout));
  return q.snapshot;
}

}  // namespace tarvik
