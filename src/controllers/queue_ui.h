// The play queue's controller: the handlers of the queue panel's actions
// (transport, crossfade, stop after current, selection, the edits, the
// playlists and adding files) and the queue view, which the 50 ms tick
// refreshes from the engine's queue snapshot: the rows, the selection, the
// flags, the notice and the spoken status sentence.
//
//   QueueViewState queue = install_queue_ui(window, commands, std::make_shared<FileDialogs>(dialogs));
//   refresh_queue_view(queue, window, status.queue, status.queue_remaining_seconds, live, "en");
//
// The edits (move, move to, remove, undo) bring the keyboard focus back to
// the list once the engine has handled them: the refresh whose snapshot has
// counted the edit (edit_serial) calls MainWindow::focus_queue. Titles are
// shown as they are, never through the message table.
// User-interface thread only; the playlist files are read and written on
// short-lived threads of their own that report through the command channel.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "controllers/file_dialogs.h"
#include "engine/commands.h"
#include "mixer/playout.h"
#include "settings/playlist.h"
#include "windows/main_window.h"

namespace tarvik {

// Armed by an edit with the edit count its snapshot will show.
struct PendingQueueFocus {
  bool armed = false;
  std::uint64_t target = 0;
};

using SharedQueueSnapshot = std::shared_ptr<const QueueSnapshot>;

// What the tick keeps between refreshes; the handlers share its cells. A
// state made without install_queue_ui refreshes the view all the same.
struct QueueViewState {
  std::optional<std::uint64_t> last_revision;
  std::string last_language;
  // the snapshot the window shows
  std::shared_ptr<SharedQueueSnapshot> snapshot =
      std::make_shared<SharedQueueSnapshot>(std::make_shared<const QueueSnapshot>());
  std::shared_ptr<PendingQueueFocus> pending_focus = std::make_shared<PendingQueueFocus>();
  std::shared_ptr<bool> read_status_request = std::make_shared<bool>(false);
  // The newest playlist import or save started (SettingGroup::Playlist), and
  // the newest whose outcome the status line shows.
  std::shared_ptr<SettingSequence> playlist_started = std::make_shared<SettingSequence>(0);
  SettingSequence playlist_shown = 0;
  int selected_index = 0;  // of `snapshot`'s selected entry among the upcoming ones
};

// The file dialogs come from `dialogs` (the self-check modes give one that
// answers every dialog with a cancel): tracks for adding, playlists for
// import and save.
QueueViewState install_queue_ui(MainWindow& window, EngineCommandSender commands, SharedFileDialogs dialogs);

// `snapshot` may be null (no queue reported yet): an empty queue.
// `playlist_applied` is the status's newest Playlist number: once it has taken
// the playlist worker's report, the queue's notice (its outcome) is the main
// status line too, where the presenter is whichever way the action came.
void refresh_queue_view(QueueViewState& state, MainWindow& window, SharedQueueSnapshot snapshot,
                        double remaining_seconds, bool live, std::string_view language,
                        SettingSequence playlist_applied = 0);

// ---- the texts, for the refresh and its tests ----

// Seconds left, raised to whole seconds (0 when not above 0): "1:16", "62:05".
std::string queue_remaining_text(double seconds);
// "Playing. Current: A. Remaining: 1:16. Next: B. " and the stop notice; in Spanish
// "Reproduciendo. Actual: …". The titles stay as they are.
std::string queue_status_sentence(const QueueSnapshot& snapshot, double remaining_seconds,
                                  std::string_view language);
// "2 of 3: Title" (Spanish "2 de 3: Title") for row `index` of `count`.
std::string queue_row_text(std::size_t index, std::size_t count, std::string_view title, std::string_view language);

// What a playlist save writes of the queue: its current track, then the
// upcoming ones, and the crossfade time.
PlaylistContents playlist_contents(const QueueSnapshot& snapshot);
// The playlist workers' messages as ImportQueue and QueueNotice on the
// command channel, carrying the action's number `seq`.
PlaylistSend playlist_sink(EngineCommandSender commands, SettingSequence seq = 0);

}  // namespace tarvik
