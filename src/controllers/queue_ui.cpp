#include "controllers/queue_ui.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "controllers/audio_command.h"
#include "controllers/window_values.h"
#include "settings/message_table.h"
#include "windows/ui_language.h"

namespace tarvik {

namespace {

std::string tr(std::string_view language, std::string_view english) { return localize(language, english); }

// File dialogs follow the window's language setting directly.
std::string dialog_language(const MainWindowHandle& window) {
  MainWindow* w = window.get();
  return w ? language_code(*w) : "en";
}

// `ids`: the upcoming entries' ids when the caller has them already (each
// entry sits behind its own pointer, so a second walk of 10,000 of them costs
// as much as the first), else empty.
int selected_index_of(const QueueSnapshot& snapshot, std::span<const std::uint64_t> ids) {
  if (!snapshot.selected) return 0;
  if (!ids.empty()) {
    const auto it = std::find(ids.begin(), ids.end(), *snapshot.selected);
    return it == ids.end() ? 0 : static_cast<int>(it - ids.begin());
  }
  for (std::size_t i = 0; i < snapshot.upcoming.size(); ++i)
    if (snapshot.upcoming[i].id == *snapshot.selected) return static_cast<int>(i);
  return 0;
}

const QueueSnapshot& empty_snapshot() {
  static const QueueSnapshot empty{};
  return empty;
}

// A worker thread the system refused: the presenter reads why in the
// status line; the window stays as it was.
void show_start_failure(const MainWindowHandle& window, const std::string& failure) {
  if (MainWindow* w = window.get()) w->set_status_text(qtext(tr(language_code(*w), failure)));
}

// The handlers of the three edits that act on the selected entry: they arm
// the focus return at the edit count the engine will report, then send.
void edit_selected(EngineCommandSender& commands, const MainWindowHandle& window, const QueueViewState& state,
                   EngineCommand (*command)(std::uint64_t id, int argument), int argument) {
  std::uint64_t id = 0;
  {
    const QueueSnapshot& snap = **state.snapshot;
    if (!snap.selected) return;
    id = *snap.selected;
    *state.pending_focus = {true, snap.edit_serial + 1};
  }
  send_audio_command(commands, command(id, argument), window);
}

}  // namespace

std::string queue_remaining_text(double seconds) {
  std::uint64_t whole = 0;
  if (seconds > 0) {
    const double up = std::ceil(seconds);
    whole = up >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(up);
  }
  const std::uint64_t s = whole % 60;
  return std::to_string(whole / 60) + (s < 10 ? ":0" : ":") + std::to_string(s);
}

std::string queue_row_text(std::size_t index, std::size_t count, std::string_view title, std::string_view language) {
  // The separator alone goes through the table: the title stays as it is.
  return std::to_string(index + 1) + tr(language, " of ") + std::to_string(count) + ": " + std::string(title);
}

std::string queue_status_sentence(const QueueSnapshot& snap, double remaining, std::string_view language) {
  const char* state = snap.paused                            ? "Paused"
                      : !snap.active                         ? "Stopped"
                      : !snap.current                        ? "Preparing"
                      : remaining > 0 || !snap.loading_next ? "Playing"
                                                             : "Waiting for the next track";
  std::string out = tr(language, state);
  out += ". " + tr(language, "Current") + ": ";
  out += snap.current ? snap.current->title : tr(language, "No track");
  out += ". " + tr(language, "Remaining") + ": ";
  out += queue_remaining_text(remaining);
  out += ". " + tr(language, "Next") + ": ";
  out += snap.upcoming.empty() ? tr(language, "No upcoming track") : snap.upcoming.front().title;
  out += ". ";
  if (snap.stop_after_current) out += tr(language, "Stop after current track is enabled.");
  return out;
}

PlaylistContents playlist_contents(const QueueSnapshot& snapshot) {
  PlaylistContents c;
  c.tracks.reserve(snapshot.upcoming.size() + 1);
  if (snapshot.current) c.tracks.push_back(snapshot.current->path);
  for (const auto& e : snapshot.upcoming) c.tracks.push_back(e.path);
  c.fade_seconds = snapshot.crossfade_seconds;
  return c;
}

PlaylistSend playlist_sink(EngineCommandSender commands, SettingSequence seq) {
  // The playlist threads may wait for room: they are not the user interface.
  return [commands, seq](PlaylistMessage message) mutable {
    if (auto* import = std::get_if<PlaylistImport>(&message))
      (void)commands.send(ImportQueue{std::move(import->paths), import->fade_seconds, seq});
    else
      (void)commands.send(QueueNotice{std::move(std::get<PlaylistNotice>(message).text), seq});
  };
}

QueueViewState install_queue_ui(MainWindow& window, EngineCommandSender commands, SharedFileDialogs dialogs) {
  QueueViewState state;
  window.queue_rows().set_texts(QStringLiteral(" of "), QStringLiteral("Queue is empty"));
  window.queue_rows().set_entries({}, {});

  const MainWindowHandle handle = window.weak_handle();
  const SharedFileDialogs dialog = std::move(dialogs);

  // The three dialogs open after the press that asked for them has returned.
  window.on_add_local_tracks(after_the_press<>(&window, [commands, handle, dialog]() mutable {
    const std::string lang = dialog_language(handle);
    auto paths = dialog->open_files(handle, FileKind::Tracks, qtext(tr(lang, "Add local tracks to queue")),
                                    audio_file_filter());
    if (paths.empty()) return;
    if (!send_audio_command(commands, AddToQueue{std::move(paths)}, handle)) return;
    if (MainWindow* w = handle.get()) w->set_show_queue(true);
  }));
  window.on_import_playlist(after_the_press<>(&window, [commands, handle, dialog, started = state.playlist_started]() {
    const std::string lang = dialog_language(handle);
    const QString name = qtext(tr(lang, "Tarvik DJ playlist"));
    auto path = dialog->open_file(handle, FileKind::Playlists, qtext(tr(lang, "Import Tarvik DJ playlist")),
                                  name + QStringLiteral(" (*.tarvikplaylist *.json)"));
    if (!path) return;
    // The worker reports through the engine, after this handler has returned.
    const SettingSequence seq = *started + 1;
    if (auto run = start_import_playlist(playlist_sink(commands, seq), std::move(*path)); !run) {
      show_start_failure(handle, run.error());
      return;
    }
    *started = seq;
    if (MainWindow* w = handle.get()) {
      w->set_show_queue(true);
      w->set_queue_status_text(qtext(tr(lang, "Importing playlist…")));
    }
  }));
  window.on_save_playlist(after_the_press<>(&window, [commands, handle, dialog, cell = state.snapshot,
                                                     started = state.playlist_started]() {
    const std::string lang = dialog_language(handle);
    const QString name = qtext(tr(lang, "Tarvik DJ playlist"));
    auto path = dialog->save_file(handle, FileKind::Playlists, qtext(tr(lang, "Save Tarvik DJ playlist")),
                                  name + QStringLiteral(" (*.tarvikplaylist)"), QStringLiteral("tarvikplaylist"),
                                  QStringLiteral("playlist.tarvikplaylist"));
    if (!path) return;
    // The queue as the window shows it now (the dialog kept the tick running).
    const SettingSequence seq = *started + 1;
    if (auto run = start_save_playlist(playlist_sink(commands, seq), std::move(*path), playlist_contents(**cell));
        !run) {
      show_start_failure(handle, run.error());
      return;
    }
    *started = seq;
  }));
  window.on_play_queue([commands, handle]() mutable { send_audio_command(commands, StartQueue{}, handle); });
  window.on_stop_queue([commands, handle]() mutable { send_audio_command(commands, StopQueue{}, handle); });
  window.on_next_queue_track([commands, handle]() mutable { send_audio_command(commands, FadeToNext{}, handle); });
  window.on_queue_crossfade_changed([commands, handle](int seconds) mutable {
    send_audio_command(commands, SetCrossfadeSeconds{static_cast<std::uint32_t>(std::max(seconds, 0))}, handle);
  });
  window.on_stop_after_current_toggled([commands, handle](bool enabled) mutable {
    send_audio_command(commands, SetStopAfterCurrent{enabled}, handle);
  });
  window.on_select_queue_track([commands, handle, cell = state.snapshot](int row) mutable {
    std::uint64_t id = 0;
    {
      const QueueSnapshot& snap = **cell;
      if (row < 0 || static_cast<std::size_t>(row) >= snap.upcoming.size()) return;
      id = snap.upcoming[static_cast<std::size_t>(row)].id;
    }
    send_audio_command(commands, SelectQueueEntry{id}, handle);
  });
  const QueueViewState cells = state;  // the handlers share the state's cells
  window.on_move_selected_track([commands, handle, cells](int step) mutable {
    edit_selected(
        commands, handle, cells,
        [](std::uint64_t id, int s) -> EngineCommand { return MoveQueueEntry{id, s}; }, step);
  });
  window.on_move_selected_track_to([commands, handle, cells](int position) mutable {
    edit_selected(
        commands, handle, cells,
        [](std::uint64_t id, int p) -> EngineCommand {
          return MoveQueueEntryTo{id, static_cast<std::uint64_t>(std::max(p - 1, 0))};
        },
        position);
  });
  window.on_remove_selected_track([commands, handle, cells]() mutable {
    edit_selected(
        commands, handle, cells, [](std::uint64_t id, int) -> EngineCommand { return RemoveQueueEntry{id}; }, 0);
  });
  window.on_undo_queue_edit([commands, handle, cells]() mutable {
    *cells.pending_focus = {true, (*cells.snapshot)->edit_serial + 1};
    send_audio_command(commands, UndoQueueEdit{}, handle);
  });
  window.on_read_queue_status([request = state.read_status_request]() { *request = true; });
  return state;
}

void refresh_queue_view(QueueViewState& state, MainWindow& window, SharedQueueSnapshot snapshot,
                        double remaining_seconds, bool live, std::string_view language,
                        SettingSequence playlist_applied) {
  if (!snapshot) snapshot = std::shared_ptr<const QueueSnapshot>(&empty_snapshot(), [](const QueueSnapshot*) {});
  const QueueSnapshot& snap = *snapshot;
  const QueueSnapshot& before = **state.snapshot;
  const bool read = std::exchange(*state.read_status_request, false);
  const bool language_changed = language != state.last_language;
  const std::size_t count = snap.upcoming.size();

  const bool rows_due = !state.last_revision || snap.revision != *state.last_revision || language_changed;
  // The rows' ids, read in one walk of the entries that the selection's
  // search reuses.
  std::vector<std::uint64_t> ids;
  if (rows_due) {
    ids.reserve(count);
    for (const auto& e : snap.upcoming) ids.push_back(e.id);
  }
  if (snapshot != *state.snapshot || !state.last_revision) state.selected_index = selected_index_of(snap, ids);

  if (rows_due) {
    QueueRowsModel& rows = window.queue_rows();
    rows.set_texts(qtext(tr(language, " of ")), qtext(tr(language, "Queue is empty")));
    rows.set_entries(ids, [&snap](std::size_t i) { return qtext(snap.upcoming[i].title); });

    window.set_queue_count(static_cast<int>(count));
    const int max_position = std::max(static_cast<int>(count), 1);
    window.set_move_to_position(std::clamp(window.move_to_position(), 1, max_position));
    window.set_selected_queue_row(state.selected_index);
    window.set_queue_active(snap.active);
    window.set_queue_paused(snap.paused);
    window.set_queue_crossfading(snap.crossfading);
    window.set_queue_has_current(snap.current.has_value());
    window.set_queue_can_undo(snap.can_undo);
    window.set_stop_after_current(snap.stop_after_current);
    window.set_queue_crossfade_seconds(static_cast<int>(std::min<std::uint32_t>(snap.crossfade_seconds, 30)));
    window.set_queue_notice(qtext(tr(language, snap.notice)));
    // Tracks added are the presenter's result: the status line shows the
    // newest, and each add is said once, also in the last one's words.
    if (state.last_revision && snap.edit_serial != before.edit_serial && count > before.upcoming.size() &&
        !snap.notice.empty())
      window.set_status_result({qtext(tr(language, snap.notice)), {Action::QueueAdd, snap.edit_serial}}, snap.notice);
    PendingQueueFocus& pending = *state.pending_focus;
    if (pending.armed && pending.target <= snap.edit_serial) {
      pending.armed = false;
      window.focus_queue();
    }
    state.last_revision = snap.revision;
  }

  // The list writes these two as well (the presenter's choice): the engine's
  // selection wins on every refresh.
  const int index = state.selected_index;
  window.set_selected_queue_row(index);
  const QString selection = static_cast<std::size_t>(index) < count
                                ? qtext(queue_row_text(static_cast<std::size_t>(index), count,
                                                    snap.upcoming[static_cast<std::size_t>(index)].title, language))
                                : qtext(tr(language, "Queue is empty"));
  if (window.selected_track_text() != selection) window.set_selected_track_text(selection);

  if (live || read || snap.revision != before.revision || language_changed)
    window.set_queue_status_text(qtext(queue_status_sentence(snap, remaining_seconds, language)));

  // A playlist's outcome is the presenter's result: the main status line
  // shows it (and so it is spoken), also when the queue is out of view.
  const SettingSequence playlist = *state.playlist_started;
  if (playlist > state.playlist_shown && playlist_applied >= playlist) {
    state.playlist_shown = playlist;
    // A new outcome even in the last one's words (three tracks added again).
    window.set_status_result({qtext(tr(language, snap.notice)), {Action::Playlist, playlist}}, snap.notice);
  }

  *state.snapshot = std::move(snapshot);
  if (language_changed) state.last_language = std::string(language);
  if (read) window.focus_queue_and_announce();
}

}  // namespace tarvik
