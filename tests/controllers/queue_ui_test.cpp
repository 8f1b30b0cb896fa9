// The queue controller against a facade without a view and a real command
// channel: the texts it writes from a queue snapshot in both languages, what
// an idle refresh leaves alone, the commands its handlers send, the focus
// return after an edit, and the playlist handlers with scripted dialogs and
// real files.
#include "controllers/queue_ui.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>

#include "tests/support/ui/qt_app.h"
#include "util/thread.h"
#include "windows/ui_language.h"

namespace tarvik::queue_ui_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Plays both sides of the queue view: it calls the window's actions and reads the commands they
// send, and it hands in queue snapshots as the engine would and reads the texts, selection and
// focus counters that come out. The two sides meet in the state returned by the install call,
// which has to go into each refresh of that window. A snapshot counts as changed by its revision,
// and an edit as handled by its edit serial, so tests raise these numbers by hand. File dialogs
// take scripted answers, which must be queued before the press, and open when posted events are
// sent. Playlist work then runs on worker threads, so those tests wait for its command.
struct TempDir {
  QTemporaryDir dir;
  fs::path path{dir.path().toStdString()};
};

// The path is built before the title is moved from, since braces evaluate their parts from left to
// right; swapping the fields would leave the path without a name.
QueueEntry entry(std::uint64_t id, std::string title) {
  return {fs::path("/music") / (title + ".wav"), std::move(title), id};
}

// A snapshot of `titles` as upcoming entries with ids 1, 2, ...
std::shared_ptr<QueueSnapshot> queue_of(std::vector<std::string> titles, std::uint64_t revision = 1) {
  auto s = std::make_shared<QueueSnapshot>();
  // Ids count from 1 and rows from 0, so the entry in row 2 has id 3. Many checks below turn on
  // this difference.
  std::uint64_t id = 1;
  for (auto& t : titles) s->upcoming.push_back(entry(id++, std::move(t)));
  // Tests that refresh again with changed contents pass a higher revision, since an unchanged one
  // lets the refresh leave the texts alone.
  s->revision = revision;
  return s;
}

// Counts every change notification the facade emits.
class NotifyCounter {
 public:
  // Finds the properties through the meta-object, so a property added to the window later is
  // counted with no change here.
  explicit NotifyCounter(MainWindow& w) {
    const QMetaObject* mo = w.metaObject();
    // Starting at the offset skips the properties inherited from the base classes.
    for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
      const QMetaProperty p = mo->property(i);
      // A property without a notify signal gives a spy nothing to attach to. The spies are held by
      // pointer because a QObject cannot be copied or moved.
      if (p.hasNotifySignal()) spies.push_back(std::make_unique<QSignalSpy>(&w, p.notifySignal()));
    }
  }
  // Sums what was emitted since this counter was made; nothing resets it, so it has to be created
  // after any set-up that changes the window.
  int count() const {
    int n = 0;
    for (const auto& s : spies) n += static_cast<int>(s->count());
    return n;
  }
  std::vector<std::unique_ptr<QSignalSpy>> spies;
};

// Gives each test a window with the queue handlers installed, a channel it can read and dialogs it
// can script. Actions go in through the window and come out of the channel; snapshots go in
// through refresh and come out as window properties.
class QueueController : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language lives outside the window, so it is set before the test and put back after it,
    // even when a check in between fails.
    select_ui_language("en");
    auto [tx, rx] = make_channel<EngineCommand>(32);
    commands = tx;
    received = rx;
    // The dialogs object stays shared with the test, so answers queued on it later reach the
    // handlers installed here.
    state = install_queue_ui(w, commands, std::make_shared<FileDialogs>(dialogs));
  }
  void TearDown() override { select_ui_language("en"); }

  // Runs one pass of the view refresh. The language comes before the remaining time and the live
  // flag, unlike in refresh_queue_view, so that short calls can leave those two out.
  void refresh(std::shared_ptr<const QueueSnapshot> s, std::string_view language = "en", double remaining = 0,
               bool live = false) {
    refresh_queue_view(state, w, std::move(s), remaining, live, language);
  }
  // The next command the handlers sent, waiting for a worker thread if need be.
  std::optional<EngineCommand> next(std::chrono::milliseconds wait = 0ms) {
    // Without a wait this just polls, which is enough for handlers that send during the press.
    // Playlist workers send from their own thread and need a wait.
    return wait == 0ms ? received.try_recv() : received.recv_timeout(wait);
  }
  // Takes one command and checks its kind. If there is none, or it is of another kind, the failure
  // is recorded and a default T returned, so the field checks after it still run. A command too
  // many is left for the next call to trip over.
  template <class T>
  T next_as(std::chrono::milliseconds wait = 0ms) {
    auto c = next(wait);
    EXPECT_TRUE(c.has_value());
    if (!c) return T{};
    EXPECT_TRUE(std::holds_alternative<T>(*c)) << "command kind " << c->index();
    return std::holds_alternative<T>(*c) ? std::get<T>(*c) : T{};
  }

  QApplication& app = test::qt_app();  // before the window: its timers need the application
  MainWindow w;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  EngineCommandSender commands;
  Receiver<EngineCommand> received;
  QueueViewState state;
};

TEST(QueueTexts, RemainingTimeRoundsUpToWholeSeconds) {
  const std::vector<std::pair<double, std::string>> cases = {
      {75.2, "1:16"}, {3725, "62:05"}, {0.4, "0:01"}, {-3, "0:00"}, {0, "0:00"}, {59.0, "0:59"},
      {60.0, "1:00"}, {std::nan(""), "0:00"}, {std::numeric_limits<double>::infinity(), "307445734561825860:15"}};
  // 75.2 is rounded up to 76 seconds, shown as 1:16. Minutes are not split into hours, so 3725 is
  // 62:05. Negative values and NaN count as zero. Infinity ends at the largest 64-bit count,
  // 18446744073709551615 seconds, which is 307445734561825860 minutes and 15 seconds.
  for (const auto& [seconds, text] : cases) EXPECT_EQ(queue_remaining_text(seconds), text) << seconds;
}

TEST(QueueTexts, StatusSentenceStateWordsInBothLanguages) {
  struct Case {
    bool active, paused, current, loading_next;
    double remaining;
    const char* en;
    const char* es;
  };
  // The cases fix the order of the choice: paused first, then stopped when not active, then
  // preparing while no track is current. With a current track it is waiting only if the next one
  // is loading and no time is left; with 12 seconds left the same flags still read as playing.
  const std::vector<Case> cases = {
      {false, false, false, false, 0, "Stopped", "Detenida"},
      {false, true, false, false, 0, "Paused", "En pausa"},  // pause wins, even stopped and without a track
      {true, false, false, false, 0, "Preparing", "Preparando"},
      {true, false, true, false, 0, "Playing", "Reproduciendo"},
      {true, false, true, true, 12, "Playing", "Reproduciendo"},
      {true, false, true, true, 0, "Waiting for the next track", "Esperando la pista siguiente"},
  };
  for (const Case& c : cases) {
    QueueSnapshot s;
    s.active = c.active;
    s.paused = c.paused;
    s.loading_next = c.loading_next;
    if (c.current) s.current = entry(9, "Now");
    const std::string en = queue_status_sentence(s, c.remaining, "en");
    const std::string es = queue_status_sentence(s, c.remaining, "es");
    // Just the opening is compared, since the rest of the sentence does not depend on the state
    // word.
    EXPECT_TRUE(en.starts_with(std::string(c.en) + ". Current: ")) << en;
    EXPECT_TRUE(es.starts_with(std::string(c.es) + ". Actual: ")) << es;
  }
}

TEST(QueueTexts, TitlesStayAsTheyAreInSpanish) {
  QueueSnapshot s;
  s.active = true;
  // The titles are words the sentence itself translates. Were the finished sentence translated
  // word by word, the track Playing would turn into Reproduciendo.
  s.current = entry(1, "Playing");
  s.upcoming = {entry(2, "Stopped"), entry(3, "Queen of Hearts")};
  s.stop_after_current = true;
  EXPECT_EQ(queue_status_sentence(s, 75.2, "es"),
            "Reproduciendo. Actual: Playing. Restante: 1:16. Siguiente: Stopped. "
            "Está activada la opción de detenerse al terminar la pista actual.");
  EXPECT_EQ(queue_status_sentence(s, 75.2, "en"),
            "Playing. Current: Playing. Remaining: 1:16. Next: Stopped. Stop after current track is enabled.");
  EXPECT_EQ(queue_row_text(0, 3, "Queen of Hearts", "es"), "1 de 3: Queen of Hearts");
  // This title looks like a row number itself, and its own "of" must stay while the one in front
  // of it becomes "de".
  EXPECT_EQ(queue_row_text(1, 3, "7 of 9: x", "es"), "2 de 3: 7 of 9: x");
}

TEST_F(QueueController, EmptyQueueInBothLanguages) {
  // Both rounds use revision 1, so the second one gets its Spanish texts from the change of
  // language alone.
  for (const char* language : {"en", "es"}) {
    refresh(queue_of({}, 1), language);
    const bool es = std::string_view(language) == "es";
    const QString empty = es ? "La cola está vacía" : "Queue is empty";
    // The one row is a placeholder that says the queue is empty. The number of tracks is in
    // queue_count, which stays 0.
    EXPECT_EQ(w.queue_rows().rowCount(), 1);
    EXPECT_EQ(w.queue_rows().text(0), empty);
    EXPECT_EQ(w.queue_count(), 0);
    // Positions count from 1, and the field does not go below that even with nothing to move.
    EXPECT_EQ(w.move_to_position(), 1);
    EXPECT_EQ(w.selected_queue_row(), 0);
    EXPECT_EQ(w.selected_track_text(), empty);
    // The sentence ends in a space because the note about stopping after the current track would
    // follow it, and that option is off.
    EXPECT_EQ(w.queue_status_text(), es ? "Detenida. Actual: Ninguna pista. Restante: 0:00. Siguiente: "
                                          "No hay pistas siguientes. "
                                        : "Stopped. Current: No track. Remaining: 0:00. Next: No upcoming track. ");
  }
}

TEST_F(QueueController, SelectionFollowsTheSnapshot) {
  auto s = queue_of({"A", "B", "C"});
  // The selection is an entry id, not a row: id 2 stands in row 1 and is shown as 2 of 3.
  s->selected = 2;
  // Past the end on purpose: the refresh has to bring 7 down to the 3 tracks there are.
  w.set_move_to_position(7);
  refresh(s);
  EXPECT_EQ(w.queue_count(), 3);
  EXPECT_EQ(w.selected_queue_row(), 1);
  EXPECT_EQ(w.selected_track_text(), "2 of 3: B");
  EXPECT_EQ(w.move_to_position(), 3);
  EXPECT_EQ(w.queue_rows().text(2), "3 of 3: C");

  // The list wrote the presenter's choice; the engine's selection wins.
  w.set_selected_queue_row(2);
  w.set_selected_track_text("3 of 3: C");
  // The same snapshot with the same revision, so the selection is compared with the window on a
  // pass where the queue itself did not change.
  refresh(s);
  EXPECT_EQ(w.selected_queue_row(), 1);
  EXPECT_EQ(w.selected_track_text(), "2 of 3: B");

  auto unknown = queue_of({"A", "B", "C"}, 2);
  unknown->selected = 99;  // not among the entries: row 0
  refresh(unknown);
  EXPECT_EQ(w.selected_queue_row(), 0);
  EXPECT_EQ(w.selected_track_text(), "1 of 3: A");
}

TEST_F(QueueController, FlagsNoticeAndStatusFromTheSnapshot) {
  auto s = queue_of({"Next one"});
  s->active = true;
  s->paused = true;
  s->crossfading = true;
  s->can_undo = true;
  s->stop_after_current = true;
  s->crossfade_seconds = 12;
  s->current = entry(7, "On air");
  // Notices come in English inside the snapshot and are translated when they are shown, so the
  // snapshot holds no language.
  s->notice = "Playlist saved.";
  refresh(s, "es", 75.2);
  EXPECT_TRUE(w.queue_active() && w.queue_paused() && w.queue_crossfading() && w.queue_can_undo() &&
              w.stop_after_current() && w.queue_has_current());
  EXPECT_EQ(w.queue_crossfade_seconds(), 12);
  EXPECT_EQ(w.queue_notice(), "Lista de reproducción guardada.");
  // Active and paused are both set, and the sentence reports the pause.
  EXPECT_EQ(w.queue_status_text(),
            "En pausa. Actual: On air. Restante: 1:16. Siguiente: Next one. "
            "Está activada la opción de detenerse al terminar la pista actual.");
}

TEST_F(QueueController, LanguageSwitchRebuildsEveryTextOfAnUnchangedQueue) {
  auto s = queue_of({"Queen of Hearts", "B"});
  s->selected = 1;
  s->notice = "Queue is empty";
  refresh(s, "en");
  EXPECT_EQ(w.queue_rows().text(0), "1 of 2: Queen of Hearts");
  // The same object with the same revision: the language has to be part of what the refresh
  // compares, or the rows would stay in English.
  refresh(s, "es");
  EXPECT_EQ(w.queue_rows().text(0), "1 de 2: Queen of Hearts");
  EXPECT_EQ(w.selected_track_text(), "1 de 2: Queen of Hearts");
  EXPECT_EQ(w.queue_notice(), "La cola está vacía");
  EXPECT_TRUE(w.queue_status_text().startsWith("Detenida. Actual: Ninguna pista."));
}

TEST_F(QueueController, IdleRefreshChangesNothing) {
  auto s = queue_of({"A", "B", "C"});
  s->selected = 3;
  s->active = true;
  s->current = entry(9, "Now");
  refresh(s, "en", 30);
  // Made after the first refresh, so filling the window for the first time is not counted.
  NotifyCounter notes(w);
  // The rows are a model of their own and report changes through its signals, which the counter
  // above does not see.
  QSignalSpy data(&w.queue_rows(), &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(&w.queue_rows(), &QAbstractItemModel::rowsInserted);
  // The time left falls from 29 to 25 here, and yet the sentence is not rewritten.
  for (int i = 0; i < 5; ++i) refresh(s, "en", 29 - i);
  // A new snapshot object with the same revision is no change either.
  refresh(std::make_shared<QueueSnapshot>(*s), "en", 20);
  EXPECT_EQ(notes.count(), 0);
  EXPECT_EQ(data.count(), 0);
  EXPECT_EQ(inserted.count(), 0);

  // The live refresh and a read request rebuild the sentence (the time moved).
  refresh(s, "en", 12, /*live=*/true);
  EXPECT_TRUE(w.queue_status_text().contains("Remaining: 0:12."));
}

TEST_F(QueueController, ReadStatusRebuildsOnceAndAnnounces) {
  auto s = queue_of({"A"});
  refresh(s, "en", 40);
  const int serial = w.queue_focus_serial();
  // The press only asks; the sentence is rebuilt by the next refresh, with the time passed to that
  // one.
  w.invoke_read_queue_status();
  refresh(s, "en", 10);
  EXPECT_TRUE(w.queue_status_text().contains("Remaining: 0:10."));
  // The serial rises by one for each request to focus the queue, so the view can notice a second
  // request that looks just like the first.
  EXPECT_EQ(w.queue_focus_serial(), serial + 1);
  EXPECT_TRUE(w.queue_focus_announce());
  EXPECT_TRUE(w.show_queue());
  refresh(s, "en", 5);  // one-shot
  // Still 0:10 although 5 seconds were passed: the request was used up by the refresh before.
  EXPECT_TRUE(w.queue_status_text().contains("Remaining: 0:10."));
  EXPECT_EQ(w.queue_focus_serial(), serial + 1);
}

TEST_F(QueueController, HandlersSendTheirCommands) {
  auto s = queue_of({"A", "B", "C", "D", "E"});
  // Id 4 stands in row 3. The edits below must send the id, so a row number sent by mistake would
  // show.
  s->selected = 4;
  refresh(s);

  w.invoke_play_queue();
  next_as<StartQueue>();
  w.invoke_stop_queue();
  next_as<StopQueue>();
  w.invoke_next_queue_track();
  next_as<FadeToNext>();
  // A negative crossfade becomes 0 before it turns into an unsigned number of seconds.
  w.invoke_queue_crossfade_changed(-4);
  EXPECT_EQ(next_as<SetCrossfadeSeconds>().seconds, 0u);
  w.invoke_queue_crossfade_changed(30);
  EXPECT_EQ(next_as<SetCrossfadeSeconds>().seconds, 30u);
  w.invoke_stop_after_current_toggled(true);
  EXPECT_TRUE(next_as<SetStopAfterCurrent>().stop_after_current);

  w.invoke_select_queue_track(2);
  // Row 2 is sent as id 3, looked up in the last snapshot.
  EXPECT_EQ(next_as<SelectQueueEntry>().entry_id, 3u);
  // Five tracks fill rows 0 to 4, so 5 is the first row past the end.
  for (int bad : {-1, 5, 1000}) w.invoke_select_queue_track(bad);
  EXPECT_FALSE(next());

  w.invoke_move_selected_track(-1);
  auto step = next_as<MoveQueueEntry>();
  // Still 4, although row 2 was chosen above: edits use the selection of the last snapshot, and no
  // new one has come since.
  EXPECT_EQ(step.entry_id, 4u);
  EXPECT_EQ(step.step, -1);
  // The window counts positions from 1 and the engine from 0, so 5 is sent as 4. 0 and -7 are held
  // at 0, where an unsigned number would otherwise wrap to a huge one.
  for (auto [position, sent] : std::vector<std::pair<int, std::uint64_t>>{{5, 4}, {3, 2}, {1, 0}, {0, 0}, {-7, 0}}) {
    w.invoke_move_selected_track_to(position);
    auto to = next_as<MoveQueueEntryTo>();
    EXPECT_EQ(to.entry_id, 4u);
    EXPECT_EQ(to.position, sent) << position;
  }
  w.invoke_remove_selected_track();
  EXPECT_EQ(next_as<RemoveQueueEntry>().entry_id, 4u);

  // Without a selection the three edits send nothing; undo still goes.
  auto none = queue_of({"A", "B"}, 2);
  // This snapshot has entries but no selected id, which is different from an empty queue.
  refresh(none);
  w.invoke_move_selected_track(1);
  w.invoke_move_selected_track_to(1);
  w.invoke_remove_selected_track();
  EXPECT_FALSE(next());
  w.invoke_undo_queue_edit();
  // Undo names no entry, so it does not depend on a selection.
  next_as<UndoQueueEdit>();
}

TEST_F(QueueController, FocusReturnsOnceTheEngineCountedTheEdit) {
  auto s = queue_of({"A", "B", "C"});
  s->selected = 2;
  // The count of edits the engine has handled. The press waits for it to go past 4, not for the
  // revision, which other changes raise too.
  s->edit_serial = 4;
  refresh(s);
  // Hidden first, so that the check below shows that the returning focus brings the queue back
  // into view.
  w.set_show_queue(false);
  const int serial = w.queue_focus_serial();
  w.invoke_move_selected_track(1);
  next_as<MoveQueueEntry>();

  // Another change arrives before the engine handled the edit: no focus yet.
  auto other = std::make_shared<QueueSnapshot>(*s);
  other->revision = 2;
  // The revision is new but the edit serial is still 4, so the awaited edit has not been handled.
  refresh(other);
  EXPECT_EQ(w.queue_focus_serial(), serial);

  // The engine refused it (the entry left meanwhile) but counted it.
  auto refused = std::make_shared<QueueSnapshot>(*other);
  refused->revision = 3;
  refused->edit_serial = 5;
  refused->notice = "That track is no longer in the upcoming queue.";
  refresh(refused);
  EXPECT_EQ(w.queue_focus_serial(), serial + 1);
  // An edit moves the focus without the announcement that a status read asks for.
  EXPECT_FALSE(w.queue_focus_announce());
  EXPECT_TRUE(w.show_queue());
  EXPECT_EQ(w.queue_notice(), "That track is no longer in the upcoming queue.");

  auto later = std::make_shared<QueueSnapshot>(*refused);
  later->revision = 4;
  refresh(later);  // disarmed: once only
  EXPECT_EQ(w.queue_focus_serial(), serial + 1);

  w.invoke_undo_queue_edit();  // undo arms it as well, with nothing selected or not
  next_as<UndoQueueEdit>();
  auto undone = std::make_shared<QueueSnapshot>(*later);
  undone->revision = 5;
  undone->edit_serial = 6;
  undone->notice = "No remaining queue edit to undo.";
  refresh(undone);
  // There was nothing to undo, but the serial went from 5 to 6, so the focus still comes back
  // instead of staying lost.
  EXPECT_EQ(w.queue_focus_serial(), serial + 2);
}

TEST_F(QueueController, FailedSendShowsInTheStatusLine) {
  // Room for one command. The receiver is kept but not read; without it the channel would be
  // closed and the message a different one.
  auto [tx, rx] = make_channel<EngineCommand>(1);
  EngineCommandSender full = tx;
  MainWindow other;
  // A second window on the small channel leaves the fixture's own channel out of this.
  QueueViewState st = install_queue_ui(other, full, std::make_shared<FileDialogs>(std::make_shared<ScriptedDialogs>()));
  (void)st;
  other.invoke_play_queue();  // fills the channel
  other.invoke_stop_queue();
  EXPECT_EQ(other.status_text(), "Audio command could not be sent: sending on a full channel");
}

// ---- playlists and files ----

TEST_F(QueueController, AddFilesKeepsTheOrderAndShowsTheQueue) {
  dialogs->answer_cancel();
  w.invoke_add_local_tracks();
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  // A cancelled dialog sends nothing, not even an empty list, and leaves the view where it was.
  EXPECT_FALSE(next());
  EXPECT_FALSE(w.show_queue());

  // Deliberately not in alphabetical order, so sorting the chosen files would show.
  dialogs->answer_open({"/m/c.mp3", "/m/a.wav", "/m/b.flac"});
  w.invoke_add_local_tracks();
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  // No wait is needed: the paths are sent while the posted events run, without a worker.
  EXPECT_EQ(next_as<AddToQueue>().paths, (std::vector<fs::path>{"/m/c.mp3", "/m/a.wav", "/m/b.flac"}));
  EXPECT_TRUE(w.show_queue());
  // The cancelled dialog is in this list as well, which is why the titles below are read from
  // index 1.
  ASSERT_EQ(dialogs->shown().size(), 2u);
  EXPECT_EQ(dialogs->shown()[1].title, "Add local tracks to queue");
  EXPECT_EQ(dialogs->shown()[1].text, "Audio (*.mp3 *.wav *.flac *.ogg *.m4a *.aac *.aiff *.aif)");
}

TEST_F(QueueController, DialogTitlesFollowTheWindowLanguage) {
  struct Case {
    int language;
    const char* add;
    const char* import;
    const char* save;
    const char* filter;
  };
  for (const Case& c : {Case{0, "Add local tracks to queue", "Import Tarvik DJ playlist", "Save Tarvik DJ playlist",
                             "Tarvik DJ playlist"},
                        Case{1, "Añadir pistas locales a la cola", "Importar lista de reproducción de Tarvik DJ",
                             "Guardar lista de reproducción de Tarvik DJ", "Lista de reproducción de Tarvik DJ"}}) {
    // New dialogs and a new window for each language keep the indexes 0 to 2 the same in both
    // rounds. No answers are queued, and a dialog without one counts as cancelled.
    auto d = std::make_shared<ScriptedDialogs>();
    MainWindow win;
    win.set_language(c.language);
    QueueViewState st = install_queue_ui(win, commands, std::make_shared<FileDialogs>(d));
    (void)st;
    win.invoke_add_local_tracks();
    QCoreApplication::sendPostedEvents();  // the dialog opens after the press
    win.invoke_import_playlist();
    QCoreApplication::sendPostedEvents();  // the dialog opens after the press
    win.invoke_save_playlist();
    QCoreApplication::sendPostedEvents();  // the dialog opens after the press
    ASSERT_EQ(d->shown().size(), 3u);
    EXPECT_EQ(d->shown()[0].title, c.add);
    EXPECT_EQ(d->shown()[1].title, c.import);
    // Import offers json files too, while saving offers just the playlist's own ending.
    EXPECT_EQ(d->shown()[1].text, QString(c.filter) + " (*.tarvikplaylist *.json)");
    EXPECT_EQ(d->shown()[2].title, c.save);
    EXPECT_EQ(d->shown()[2].text, QString(c.filter) + " (*.tarvikplaylist)");
    // Qt adds this ending to a name typed without one.
    EXPECT_EQ(d->shown()[2].default_suffix, "tarvikplaylist");
    EXPECT_EQ(d->shown()[2].default_name, "playlist.tarvikplaylist");
    EXPECT_FALSE(win.show_queue());  // every dialog was cancelled
  }
  // Both windows send into the fixture's channel, so this one check covers the two rounds.
  EXPECT_FALSE(next());
}

TEST_F(QueueController, ImportShowsTheQueueAndReadsTheFileOnAWorker) {
  TempDir dir;
  const fs::path good = dir.path / "show.tarvikplaylist";
  // One relative and one absolute track: the first is resolved against the playlist's folder, the
  // second is kept. The temporary stream closes at the end of the statement, so the file is
  // complete before a worker opens it.
  std::ofstream(good) << R"({"version": 1, "fade_seconds": 30, "tracks": ["a.mp3", "/abs/b.mp3"]})";
  w.set_language(1);
  dialogs->answer_open({good});
  w.invoke_import_playlist();
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  EXPECT_TRUE(w.show_queue());
  // Written at the press, before the worker has read the file, so the window shows that something
  // is going on.
  EXPECT_EQ(w.queue_status_text(), "Importando lista de reproducción…");
  // The worker sends this from its own thread; the wait ends as soon as it arrives, and 10 seconds
  // is just the limit.
  auto import = next_as<ImportQueue>(10s);
  EXPECT_EQ(import.fade_seconds, 30u);
  EXPECT_EQ(import.paths, (std::vector<fs::path>{dir.path / "a.mp3", "/abs/b.mp3"}));

  const fs::path big = dir.path / "big.json";
  {
    // The block closes the stream, and so writes out the rest of the file, before the import
    // starts.
    std::ofstream out(big);
    out << R"({"version": 1, "fade_seconds": 3, "tracks": [)";
    // 10001 tracks are one more than a playlist may have.
    for (int i = 0; i < 10001; ++i) out << (i ? ",\"t\"" : "\"t\"");
    out << "]}";
  }
  dialogs->answer_open({big});
  w.invoke_import_playlist();
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  // In English although the window is set to Spanish: the worker's notice is translated when a
  // refresh shows it.
  EXPECT_EQ(next_as<QueueNotice>(10s).text,
            "Could not import playlist: Playlist needs 1–10,000 paths and a crossfade between 0 and 30 seconds");
}

// The worker's report carries its action's number; only a status that has
// taken it shows the queue's notice in the main status line, once: a status
// from before keeps the old line, and later notices stay in the queue.
TEST_F(QueueController, APlaylistsOutcomeIsTheStatusLineOnceTheEngineTookIt) {
  TempDir dir;
  const fs::path m3u = dir.path / "simple.m3u";
  std::ofstream(m3u) << "01 Morning Light.mp3\n";
  dialogs->answer_open({m3u});
  // An older message in the status line makes it visible whether a refresh has replaced it.
  w.set_status_text(QStringLiteral("Deck A loaded."));
  w.invoke_import_playlist();
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  const QueueNotice notice = next_as<QueueNotice>(10s);
  // The number is above 0, so the one less used below does not wrap round.
  ASSERT_GT(notice.seq, 0u);
  auto before = queue_of({});
  before->notice = "Removed a.mp3 from the queue.";
  // One below the notice's number stands for a status the engine made before it took the report.
  // The queue's notice must stay out of the status line.
  refresh_queue_view(state, w, before, 0, false, "en", notice.seq - 1);
  EXPECT_EQ(w.status_text(), "Deck A loaded.");
  auto after = queue_of({});
  after->revision = before->revision + 1;
  after->notice = notice.text;
  // The same number as the report now, so its text goes to the status line, translated for this
  // refresh.
  refresh_queue_view(state, w, after, 0, false, "es", notice.seq);
  EXPECT_EQ(w.status_text(),
            "No se pudo importar la lista: No es una lista de reproducción de Tarvik DJ: solo se pueden importar las "
            "listas guardadas con Tarvik DJ");
  w.set_status_text(QStringLiteral("Deck B loaded."));
  auto later = queue_of({});
  later->revision = after->revision + 1;
  later->notice = "Removed a.mp3 from the queue.";
  // The number is unchanged and its outcome already shown, so a later notice no longer replaces
  // the status line.
  refresh_queue_view(state, w, later, 0, false, "en", notice.seq);
  EXPECT_EQ(w.status_text(), "Deck B loaded.");
}

// Tracks added are the newest result: the main status line shows it, and
// each add is said once, also in the last add's words; an edit that adds
// nothing (a move) leaves the line as it is.
TEST_F(QueueController, EachAddIsTheStatusLineAndIsSaidOnce) {
  w.set_audio_ready(true);
  QCoreApplication::sendPostedEvents();  // results are spoken from the next pass
  QSignalSpy spoken(&w, &MainWindow::spoken_notice_changed);
  w.set_status_text(QStringLiteral("Load a sound into this cart slot first."));
  // An empty queue first, so that the three tracks of the first step are seen as added.
  refresh(queue_of({}));
  // Makes a snapshot in which the revision, the edit serial and the notice are set separately, as
  // the refresh looks at them separately.
  const auto add = [](std::vector<std::string> titles, std::uint64_t revision, std::uint64_t serial,
                      std::string notice) {
    auto s = queue_of(std::move(titles), revision);
    s->edit_serial = serial;
    s->notice = std::move(notice);
    return s;
  };
  struct Step {
    const char* what;
    std::shared_ptr<QueueSnapshot> snapshot;
    const char* language;
    const char* status;
    int spoken;  // notices said since the step before
  } steps[] = {
      {"three added", add({"q1", "q2", "q3"}, 2, 1, "Added 3 tracks to the queue."), "en",
       "Added 3 tracks to the queue.", 1},
      {"three more in the same words", add({"q1", "q2", "q3", "q4", "q5", "q6"}, 3, 2, "Added 3 tracks to the queue."),
       "en", "Added 3 tracks to the queue.", 1},
      {"a move", add({"q2", "q1", "q3", "q4", "q5", "q6"}, 4, 3, "Moved q1 to position 2."), "en",
       "Added 3 tracks to the queue.", 1},
      {"one added in Spanish", add({"q2", "q1", "q3", "q4", "q5", "q6", "q7"}, 5, 4, "Added 3 tracks to the queue."),
       "es", "Se añadieron 3 pistas a la cola.", 1},
  };
  // The second step has the same words as the first, so comparing texts would miss it and it must
  // still be said. The move has a notice of its own, which stays out of the line. In the last step
  // one track is added under a notice about three: the words come from the notice, not from
  // counting rows.
  for (const Step& step : steps) {
    // The spy adds up over the whole test, so it is cleared to count one step at a time.
    spoken.clear();
    refresh(step.snapshot, step.language);
    // The spoken notice may be waiting as a posted event, so the events are run before it is
    // counted.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(w.status_text(), QString::fromUtf8(step.status)) << step.what;
    EXPECT_EQ(spoken.count(), step.spoken) << step.what;
  }
}

TEST_F(QueueController, SaveWritesTheQueueAsShownOrRefusesAnEmptyOne) {
  TempDir dir;
  const fs::path target = dir.path / "empty.tarvikplaylist";
  dialogs->answer_open({target});
  w.invoke_save_playlist();
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  EXPECT_EQ(next_as<QueueNotice>(10s).text,
            "Could not save playlist: There are no current or upcoming tracks to save");
  // The refusal comes before the file is touched: not even an empty file is left behind.
  EXPECT_FALSE(fs::exists(target));

  auto s = queue_of({"B", "C"});
  s->current = entry(9, "A");
  s->crossfade_seconds = 7;
  // The save takes its tracks from the last snapshot the window was given, so this refresh has to
  // come before the press.
  refresh(s);
  const fs::path saved = dir.path / "show.tarvikplaylist";
  dialogs->answer_open({saved});
  w.invoke_save_playlist();
  QCoreApplication::sendPostedEvents();  // the dialog opens after the press
  // The notice also tells that the worker has finished writing; reading the file without waiting
  // for it would race with that thread.
  EXPECT_EQ(next_as<QueueNotice>(10s).text, "Playlist saved.");
  auto back = read_playlist(saved);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->fade_seconds, 7u);
  // The current track comes first, then the upcoming ones, so a playlist saved during a show
  // includes what is on air.
  EXPECT_EQ(back->tracks, (std::vector<fs::path>{"/music/A.wav", "/music/B.wav", "/music/C.wav"}));
}

// The system refuses the worker's thread: the status line says so in the
// window's language, nothing reaches the engine, the queue and the file stay
// as they were, and the next save works once threads are given again.
TEST_F(QueueController, ARefusedWorkerThreadIsReportedAndTheWindowGoesOn) {
  TempDir dir;
  auto s = queue_of({"B"});
  refresh(s);
  const fs::path target = dir.path / "show.tarvikplaylist";
  const struct {
    const char* thread;
    // A pointer to the action lets one loop run both the save and the import.
    void (MainWindow::*invoke)();
    int language;
    const char* status;
  } cases[] = {
      {"playlist-save", &MainWindow::invoke_save_playlist, 0,
       "Could not save playlist: the system could not start a worker thread"},
      {"playlist-load", &MainWindow::invoke_import_playlist, 1,
       "No se pudo importar la lista: el sistema no pudo iniciar un proceso de trabajo"},
  };
  for (const auto& c : cases) {
    w.set_language(c.language);
    // Cleared, so the text checked below must come from this round.
    w.set_status_text(QString());
    // Switched on before the press and off after the events have run, because the worker would be
    // started when the dialog answers and not at the press.
    refuse_thread_starts(c.thread);
    dialogs->answer_open({target});
    (w.*c.invoke)();
    QCoreApplication::sendPostedEvents();  // the dialog opens after the press
    refuse_thread_starts("");
    EXPECT_EQ(w.status_text(), c.status) << c.thread;
    // The wait gives a worker started by mistake the time to send something.
    EXPECT_FALSE(next(200ms)) << c.thread;
    EXPECT_FALSE(fs::exists(target));
  }
  w.set_language(0);
  dialogs->answer_open({target});
  w.invoke_save_playlist();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(next_as<QueueNotice>(10s).text, "Playlist saved.");
  EXPECT_TRUE(fs::exists(target));
}

// Calls the sink directly on this thread, so both commands are in the channel by the first read,
// in the order they were sent.
TEST(PlaylistSink, WorkersReachTheEngineAsQueueCommands) {
  auto [tx, rx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
  PlaylistSend send = playlist_sink(tx);
  send(PlaylistImport{{"/music/a.mp3", "/music/b.mp3"}, 7});
  send(PlaylistNotice{"Saved the queue."});
  auto first = rx.try_recv();
  ASSERT_TRUE(first);
  // This points into the optional above, which therefore has to outlive it; the check before it
  // makes the access valid.
  auto* import = std::get_if<ImportQueue>(&*first);
  ASSERT_TRUE(import);
  EXPECT_EQ(import->paths.size(), 2u);
  EXPECT_EQ(import->fade_seconds, 7u);
  auto second = rx.try_recv();
  ASSERT_TRUE(second);
  auto* notice = std::get_if<QueueNotice>(&*second);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->text, "Saved the queue.");
}

TEST(PlaylistSink, ImportWorkerEndToEnd) {
  // mkdtemp writes the folder's name over the X letters, so this has to be a writable array and
  // not a pointer to a literal.
  char tmpl[] = "/tmp/tarvik-plsink-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const fs::path list = dir / "show.json";
  std::ofstream(list) << R"({"version":1,"fade_seconds":5,"tracks":["a.mp3","/abs/b.mp3"]})";
  auto [tx, rx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
  // Called as a plain function and not on a thread: it has returned before the channel is read, so
  // no wait is needed.
  import_playlist_worker(playlist_sink(tx), list);
  bool imported = false;
  while (auto c = rx.try_recv()) {
    if (auto* import = std::get_if<ImportQueue>(&*c)) {
      imported = true;
      EXPECT_EQ(import->fade_seconds, 5u);
      ASSERT_EQ(import->paths.size(), 2u);
      EXPECT_EQ(import->paths[0], dir / "a.mp3");
    }
  }
  // Without this flag the test would pass when no import came at all, since the checks in the loop
  // would not run.
  EXPECT_TRUE(imported);
  fs::remove_all(dir);
}

TEST(PlaylistSink, PlaylistContentsAreTheCurrentThenTheUpcomingTracks) {
  QueueSnapshot snap;
  snap.upcoming.push_back(QueueEntry{"/m/b.mp3", "b", 2});
  snap.upcoming.push_back(QueueEntry{"/m/c.mp3", "c", 3});
  snap.crossfade_seconds = 7;
  // Nothing is current, so the list starts with the first upcoming track and has no gap for the
  // missing one.
  PlaylistContents without_current = playlist_contents(snap);
  EXPECT_EQ(without_current.tracks, (std::vector<fs::path>{"/m/b.mp3", "/m/c.mp3"}));
  EXPECT_EQ(without_current.fade_seconds, 7u);
  // Set after the upcoming tracks and still first in the result: the order comes from the role of
  // a track, not from when it was added.
  snap.current = QueueEntry{"/m/a.mp3", "a", 1};
  EXPECT_EQ(playlist_contents(snap).tracks, (std::vector<fs::path>{"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}));
  // An empty queue gives an empty list and no error here; the save is what turns it down.
  EXPECT_TRUE(playlist_contents(QueueSnapshot{}).tracks.empty());
}

}  // namespace
}  // namespace tarvik::queue_ui_test
