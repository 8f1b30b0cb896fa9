// The global shortcuts on the main window facade: each action's availability
// and effect, the dispatcher's queue-focus and key-repeat rules, and the
// keyboard shortcut page's assign and restore, in English and Spanish.
#include "controllers/shortcuts_ui.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "settings/shortcuts.h"
#include "windows/ui_language.h"
#include "tests/support/ui/call_log.h"
#include "tests/support/ui/qt_app.h"

namespace tarvik::shortcuts_ui_test {
namespace {

using Calls = std::vector<std::string>;
using A = ShortcutAction;

// The modifiers are positional in the order control, shift, alt, then repeat, so key("Up", true,
// true) is Ctrl+Shift+Up. The text is decoded as UTF-8, which lets a key such as "é" arrive as one
// character.
KeyEvent key(const char* text, bool control = false, bool shift = false, bool alt = false, bool repeat = false) {
  KeyEvent e;
  e.text = QString::fromUtf8(text);
  e.control = control;
  e.shift = shift;
  e.alt = alt;
  e.repeat = repeat;
  return e;
}

// Loaded is the only field set. With the engine ready and the queue stopped that is enough to make
// play available, so a case that adds one more flag shows what that flag alone does.
DeckRow loaded_deck() {
  DeckRow row;
  row.loaded = true;
  return row;
}

// The two flags are independent: pad(true, true) is a pad that has a sound and is loading, and it
// is refused for the loading alone.
CartPadRow pad(bool loaded, bool loading) {
  CartPadRow row;
  row.loaded = loaded;
  row.loading = loading;
  return row;
}

// A window ready for audio, every callback recorded, the shortcut handler
// installed on the default table.
struct Rig {
  // The members are built before this body runs, so the default table is in the store when the
  // handler is installed. All sixteen pads start loaded, so a cart is refused only when a test
  // changes its pad or the engine state.
  Rig() {
    settings->current = default_settings();
    window.set_audio_ready(true);
    window.effect_pads().set_rows(std::vector<CartPadRow>(8, pad(true, false)));
    window.liner_pads().set_rows(std::vector<CartPadRow>(8, pad(true, false)));
    install_shortcuts_ui(window, settings);
  }
  // The result says whether the key was used up, not whether an action ran: a bound action that is
  // unavailable returns true and leaves the call log empty.
  bool press(KeyEvent e, bool from_queue_list = false) { return window.invoke_shortcut_key_pressed(e, from_queue_list); }

  // Declaration order matters from here on: the application has to exist before the window, and
  // the log is built on the window. Destruction runs in reverse, so the log goes before the window
  // it refers to.
  QApplication& app = test::qt_app();
  MainWindow window;
  test::CallLog calls{window};
  // Shared with the installed handler, so a test that writes to settings->current.shortcuts
  // changes what the next key press does.
  SharedSettings settings = std::make_shared<SettingsStore>();
};

// The test below builds a fresh window per case; the application that those windows need comes
// from Rig.
class ShortcutActions : public ::testing::Test, protected Rig {};

// Availability and effect are checked separately. Each row sets up a state, asks whether the
// action may run, then runs it whatever the answer was and compares the recorded calls.
TEST_F(ShortcutActions, EachActionRunsOnlyWhenAvailableAndDoesWhatItsControlDoes) {
  struct Case {
    const char* what;
    // Index into the shortcut table. Actions run from 0 to 64; 65 and -1 are there to show that an
    // index outside the table is unavailable and does nothing.
    int action;
    // Applied after the ready engine and the loaded pads are set, so it can undo those defaults,
    // as not_ready does.
    std::function<void(MainWindow&)> state;
    bool available;
    Calls effect;  // what running it invokes (run also when unavailable: it is the dispatcher that asks)
    std::function<void(const MainWindow&)> after = nullptr;
  };
  auto none = [](MainWindow&) {};
  auto not_ready = [](MainWindow& w) { w.set_audio_ready(false); };
  // The state in which next track is available. A count alone is not enough: with three tracks
  // queued and the queue stopped, action 6 is refused.
  auto queue_running = [](MainWindow& w) {
    w.set_queue_active(true);
    w.set_queue_has_current(true);
    w.set_queue_count(2);
  };
  // Volume and crossfader steps are 5 and stop at the ends of the range: 97 goes to 100, 3 to 0,
  // and -98 to -100. Cart actions start at 49 and pass action minus 49, so 52 plays cart 3. Carts
  // 8 to 15 are the liner pads: 57 plays cart 8, which is row 0 of liner_pads().
  const Case cases[] = {
      {"monitoring before the engine is ready", 0, not_ready, false, {}},
      {"monitoring", 0, none, true, {"monitoring_toggled(true)"}, [](auto& w) { EXPECT_TRUE(w.monitoring()); }},
      {"microphone mute", 1, none, true, {"microphone_mute_toggled(true)"}},
      {"stop all carts, even before the engine is ready", 2, not_ready, true, {"stop_all_carts()"}},
      {"play deck A without a track", 3, none, false, {"play_pause_deck(0)"}},
      {"play deck B", 4, [](MainWindow& w) { w.set_deck_row_b(loaded_deck()); }, true, {"play_pause_deck(1)"}},
      {"play deck B while it loads", 4,
       [](MainWindow& w) {
         DeckRow row = loaded_deck();
         row.loading = true;
         w.set_deck_row_b(row);
       },
       false, {"play_pause_deck(1)"}},
      {"play deck A while the queue drives the decks", 3,
       [](MainWindow& w) {
         // The deck is loaded so that the running queue is the only thing left that can refuse the
         // action.
         w.set_deck_row_a(loaded_deck());
         w.set_queue_active(true);
       },
       false, {"play_pause_deck(0)"}},
      {"play an empty queue", 5, none, false, {"play_queue()"}},
      {"play a queue with tracks", 5, [](MainWindow& w) { w.set_queue_count(1); }, true, {"play_queue()"}},
      {"next track while the queue is stopped", 6, [](MainWindow& w) { w.set_queue_count(3); }, false,
       {"next_queue_track()"}},
      {"next track", 6, queue_running, true, {"next_queue_track()"}},
      {"next track while crossfading", 6,
       [&](MainWindow& w) {
         // Starts from the state where next track is allowed, so the crossfade is what blocks it.
         queue_running(w);
         w.set_queue_crossfading(true);
       },
       false, {"next_queue_track()"}},
      {"next track with stop after current", 6,
       [&](MainWindow& w) {
         queue_running(w);
         w.set_stop_after_current(true);
       },
       false, {"next_queue_track()"}},
      {"stop the queue", 7, queue_running, true, {"stop_queue()"}},
      {"undo without an edit", 8, none, false, {"undo_queue_edit()"}},
      {"undo", 8, [](MainWindow& w) { w.set_queue_can_undo(true); }, true, {"undo_queue_edit()"}},
      {"move up", 9, [](MainWindow& w) { w.set_queue_count(2); }, true, {"move_selected_track(-1)"}},
      {"move down", 10, [](MainWindow& w) { w.set_queue_count(2); }, true, {"move_selected_track(1)"}},
      {"remove from an empty queue", 11, none, false, {"remove_selected_track()"}},
      {"select first", 12, [](MainWindow& w) { w.set_queue_count(4); }, true, {"select_queue_track(0)"}},
      {"select last of an empty queue", 13, none, false, {"select_queue_track(-1)"}},
      {"select last", 13, [](MainWindow& w) { w.set_queue_count(4); }, true, {"select_queue_track(3)"}},
      {"microphone on while it starts", 14, [](MainWindow& w) { w.set_microphone_starting(true); }, false, {}},
      {"microphone on", 14, none, true, {"microphone_toggled(true)"}},
      {"stop deck B", 16, [](MainWindow& w) { w.set_deck_row_b(loaded_deck()); }, true, {"stop_deck(1)"}},
      {"prelisten deck A without headphones", 17, [](MainWindow& w) { w.set_deck_row_a(loaded_deck()); }, false,
       {"prelisten_deck(0)"}},
      {"prelisten deck A", 17,
       [](MainWindow& w) {
         w.set_deck_row_a(loaded_deck());
         w.set_headphone_ready(true);
       },
       true, {"prelisten_deck(0)"}},
      {"show the queue", 19, none, true, {}, [](auto& w) { EXPECT_TRUE(w.show_queue()); }},
      {"hide the carts", 20, none, true, {}, [](auto& w) { EXPECT_FALSE(w.show_carts()); }},
      {"load into an empty deck B", 22, none, true, {"load_local_track(1)"}},
      {"load while the queue runs", 21, queue_running, false, {"load_local_track(0)"}},
      {"add files", 23, none, true, {"add_local_tracks()"}},
      {"import a playlist before the engine is ready", 24, not_ready, false, {"import_playlist()"}},
      {"save an empty queue", 25, none, false, {"save_playlist()"}},
      {"save the playing track", 25, [](MainWindow& w) { w.set_queue_has_current(true); }, true, {"save_playlist()"}},
      {"stop after current", 26, queue_running, true, {"stop_after_current_toggled(true)"},
       [](auto& w) { EXPECT_TRUE(w.stop_after_current()); }},
      {"read the queue status", 27, none, true, {"close_secondary_windows()", "read_queue_status()"},
       [](auto& w) {
         // Action 27 shows the queue if it was hidden, asks for focus by raising the serial, and
         // sets the announce flag. The secondary windows are closed before the status is read, and
         // the log comparison checks that order.
         EXPECT_TRUE(w.show_queue());
         EXPECT_TRUE(w.queue_focus_announce());
         EXPECT_EQ(w.queue_focus_serial(), 1);
       }},
      {"refresh", 28, none, true, {"close_secondary_windows()", "refresh_levels()"}},
      {"focus the queue", 29, none, true, {"close_secondary_windows()"},
       [](auto& w) {
         // The same single step of the serial as for action 27, but without the announcement: this
         // flag and the missing read_queue_status() call tell the two actions apart.
         EXPECT_FALSE(w.queue_focus_announce());
         EXPECT_EQ(w.queue_focus_serial(), 1);
       }},
      {"focus deck B", 31, [](MainWindow& w) { w.set_focus_request_kind(1); }, true, {"close_secondary_windows()"},
       [](auto& w) {
         EXPECT_EQ(w.focus_request_kind(), 0);  // a pending carts focus is dropped
         EXPECT_EQ(w.focus_target(), 2);
         EXPECT_EQ(w.focus_request_state(), 1);
       }},
      {"focus the crossfader while the queue runs", 33, queue_running, false, {"close_secondary_windows()"}},
      {"connect while every server is connected", 34,
       [](MainWindow& w) {
         w.set_broadcast_active(true);
         w.set_server_count(2);
         w.set_connected_server_count(2);
       },
       false, {"connect_broadcast()"}},
      {"connect again while a server is not connected", 34,
       [](MainWindow& w) {
         // An active broadcast does not block connecting by itself. One of two servers connected
         // leaves something to do; two of two, as in the case before, does not.
         w.set_broadcast_active(true);
         w.set_server_count(2);
         w.set_connected_server_count(1);
       },
       true, {"connect_broadcast()"}},
      {"disconnect while off the air", 35, none, false, {"disconnect_broadcast()"}},
      {"manual metadata", 36, [](MainWindow& w) { w.set_manual_metadata_enabled(true); }, true,
       {"send_manual_metadata()"}},
      {"crossfader toward A at -98", 37, [](MainWindow& w) { w.set_crossfader(-98); }, true,
       {"crossfader_moved(-100)"}},
      {"crossfader toward A at -100", 37, [](MainWindow& w) { w.set_crossfader(-100); }, true,
       {"crossfader_moved(-100)"}, [](auto& w) { EXPECT_EQ(w.crossfader(), -100.0f); }},
      {"crossfader centred", 38, [](MainWindow& w) { w.set_crossfader(40); }, true, {"crossfader_moved(0)"}},
      {"crossfader toward B while the queue runs", 39, queue_running, false, {"crossfader_moved(5)"}},
      {"master up at 97", 40, [](MainWindow& w) { w.set_master_volume(97); }, true, {"master_volume_changed(100)"},
       [](auto& w) { EXPECT_EQ(w.master_volume(), 100.0f); }},
      {"master down at 3", 41, [](MainWindow& w) { w.set_master_volume(3); }, true, {"master_volume_changed(0)"}},
      {"microphone down", 43, none, true, {"microphone_volume_changed(95)"}},
      {"deck B up at 98", 46,
       [](MainWindow& w) {
         // The row is not loaded, which shows that a deck's volume can be stepped without a track.
         // 98 plus 5 would be 103 and is held at 100, both in the call and in the row.
         DeckRow row;
         row.volume = 98;
         w.set_deck_row_b(row);
       },
       true, {"deck_volume_changed(1, 100)"}, [](auto& w) { EXPECT_EQ(w.deck_row_b().volume, 100.0f); }},
      {"deck A down", 45, none, true, {"deck_volume_changed(0, 95)"},
       [](auto& w) { EXPECT_EQ(w.deck_row_a().volume, 95.0f); }},
      {"volume steps before the engine is ready", 40, not_ready, false, {"master_volume_changed(85)"}},
      {"shortcut settings", 48, not_ready, true, {"open_settings(11)"}},
      {"effect 4", 52, none, true, {"play_cart(3, false)"}},
      {"liner 8", 64, none, true, {"play_cart(15, false)"}},
      {"a liner that is loading", 57,
       [](MainWindow& w) { w.liner_pads().set_row(0, pad(true, true)); }, false, {"play_cart(8, false)"}},
      {"an effect without a sound", 49,
       [](MainWindow& w) { w.effect_pads().set_row(0, pad(false, false)); }, false, {"play_cart(0, false)"}},
      {"a cart before the engine is ready", 50, not_ready, false, {"play_cart(1, false)"}},
      {"a pad row that does not exist", 60, [](MainWindow& w) { w.liner_pads().set_rows({}); }, false,
       {"play_cart(11, false)"}},
      {"no action 65", 65, none, false, {}},
      {"no action -1", -1, none, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new window for every case, so a toggle or a focus request left by one action cannot change
    // the next case.
    MainWindow w;
    test::CallLog log(w);
    w.set_audio_ready(true);
    w.effect_pads().set_rows(std::vector<CartPadRow>(8, pad(true, false)));
    w.liner_pads().set_rows(std::vector<CartPadRow>(8, pad(true, false)));
    c.state(w);
    // Asked before the run, because running changes the window: monitoring goes on, a volume
    // moves, the queue is shown.
    EXPECT_EQ(shortcut_action_available(w, c.action), c.available);
    // Runs even when the line above said no. Most actions then still make their call, such as
    // play_pause_deck(0) for an empty deck. Monitoring before the engine is ready and the
    // microphone while it starts make none even when run directly.
    run_shortcut_action(w, c.action);
    // Compares the whole list, so an extra call or a changed order fails as well as a missing one.
    EXPECT_EQ(log.take(), c.effect);
    if (c.after) c.after(w);
  }
}

// The tests here go through the key dispatcher on one window. In a table of cases the state
// carries over from row to row unless the loop resets it.
class GlobalShortcuts : public ::testing::Test, protected Rig {};

// The same key is pressed with the focus in the queue list and outside it. Only one of the two may
// use it, depending on whether its action edits the queue.
TEST_F(GlobalShortcuts, QueueEditsActOnlyFromTheQueueListAndEverythingElseOnlyFromElsewhere) {
  // Three tracks make the queue edits available and fix the index expected for End: the last of
  // three is 2.
  window.set_queue_count(3);
  struct Case {
    KeyEvent event;
    bool from_queue_list;
    // True with an empty call list means the key was bound here but its action could not run, as
    // with Ctrl+Z when there is nothing to undo.
    bool used;
    Calls calls;
  };
  const Case cases[] = {
      {key("M", true), false, true, {"monitoring_toggled(true)"}},
      {key("M", true), true, false, {}},  // left to the list and the window's own keys
      {key("Delete"), true, true, {"remove_selected_track()"}},
      {key("Delete"), false, false, {}},  // for example in a text field: the text is edited
      {key("Home"), true, true, {"select_queue_track(0)"}},
      {key("Home"), false, false, {}},
      {key("End"), true, true, {"select_queue_track(2)"}},
      {key("Z", true), true, true, {}},  // undo with nothing to undo: used up, nothing runs
      {key("Up", true, true), true, true, {"move_selected_track(-1)"}},
      {key("F12"), false, true, {"stop_all_carts()"}},
      {key("F12"), true, false, {}},
      {key("Q", true), false, false, {}},   // bound to nothing
      {key("é", true), false, false, {}},   // a key without a name
      {key("1"), false, false, {}},          // left to the cart keys
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::CallLog::text(c.event));
    EXPECT_EQ(press(c.event, c.from_queue_list), c.used);
    // Taking the calls also empties the log, so the next case sees only its own.
    EXPECT_EQ(calls.take(), c.calls);
  }
}

// One press and three repeats are sent for each key. An action that is not a step runs once for
// the four events; a volume step runs for all four.
TEST_F(GlobalShortcuts, OnlyTheStepsRunAgainWhileTheirKeyIsHeld) {
  // Together with the current track and the count this makes next track available. Otherwise its
  // single call would be missing for a reason unrelated to key repeat.
  window.set_queue_active(true);
  window.set_queue_has_current(true);
  window.set_queue_count(3);
  // From 85 the press gives 90 and the repeats give 95, 100 and 100 again: at the top the step
  // still makes its call with the limit.
  window.set_master_volume(85);
  settings->current.shortcuts[40] = "Ctrl+Up";  // Increase master volume
  struct Held {
    KeyEvent event;
    bool from_queue_list;
    Calls calls;  // for the press and three repeats
  };
  const Held cases[] = {
      {key("Right", true, true), false, {"next_queue_track()"}},
      {key("Delete"), true, {"remove_selected_track()"}},
      {key("Up", true),
       false,
       {"master_volume_changed(90)", "master_volume_changed(95)", "master_volume_changed(100)",
        "master_volume_changed(100)"}},
  };
  for (const Held& c : cases) {
    SCOPED_TRACE(test::CallLog::text(c.event));
    // The case is const, so a copy is needed to set the repeat flag after the first press.
    KeyEvent e = c.event;
    EXPECT_TRUE(press(e, c.from_queue_list));
    e.repeat = true;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(press(e, c.from_queue_list));  // used up, or run again
    EXPECT_EQ(calls.take(), c.calls);
  }
}

// Refused is not the same as unbound. The key returns true so that it does not go on to something
// else, while an unbound key such as Ctrl+Q returns false.
TEST_F(GlobalShortcuts, ABoundActionThatCannotRunNowIsSwallowed) {
  window.set_queue_count(3);  // queued but stopped: no next track
  EXPECT_TRUE(press(key("Right", true, true)));
  window.set_audio_ready(false);
  EXPECT_TRUE(press(key("M", true)));
  // Covers both presses: neither the stopped queue nor the unready engine let a call through.
  EXPECT_TRUE(calls.take().empty());
  EXPECT_FALSE(window.monitoring());
}

// A key that acts away from the focus says its result once where the
// presenter is, when the window shows it, in the window's words and
// language; a refusal says why at once. The microphone's results are its
// status line's, spoken already: the key adds nothing.
TEST_F(GlobalShortcuts, EachResultIsSaidOnceWhenTheWindowShowsIt) {
  struct Case {
    const char* what;
    KeyEvent key;
    std::function<void(MainWindow&)> before;  // the state the key meets
    std::function<void(MainWindow&)> shown;   // what the engine's next status shows (none: nothing comes)
    const char* en;                            // nullptr: nothing said
    const char* es;
  };
  auto none = [](MainWindow&) {};
  // Makes a function that puts effect pad 0 in the given state. The label carries the state in
  // words, and it is this label that the test expects to hear.
  auto playing_pad = [](bool playing, const char* label) {
    return [playing, label](MainWindow& w) {
      CartPadRow row = pad(true, false);
      row.playing = playing;
      row.label = QString::fromUtf8(label);
      w.effect_pads().set_row(0, row);
    };
  };
  auto deck_a_playing = [](bool playing) {
    return [playing](MainWindow& w) {
      DeckRow row = loaded_deck();
      row.playing = playing;
      w.set_deck_row_a(row);
    };
  };
  const Case cases[] = {
      {"monitoring on", key("M", true), none, nullptr, "Monitoring: On", "Escucha local: Activo"},
      {"monitoring off", key("M", true), [](MainWindow& w) { w.set_monitoring(true); }, nullptr, "Monitoring: Off",
       "Escucha local: Desactivado"},
      {"deck A plays", key("F1", true, true), deck_a_playing(false), deck_a_playing(true), "Deck A: Playing",
       "Reproductor A: Reproduciendo"},
      {"deck A pauses", key("F1", true, true), deck_a_playing(true), deck_a_playing(false), "Deck A: Paused",
       "Reproductor A: En pausa"},
      {"deck B is empty", key("F2", true, true),
       [](MainWindow& w) {
         DeckRow row;
         // The title is what gets spoken after the deck's name, so the test has to supply it in
         // the language under test. The loop sets the window's language before this runs.
         row.title = w.language() == 1 ? "No hay pista cargada" : "No track loaded";
         w.set_deck_row_b(row);
       },
       nullptr, "Deck B: No track loaded", "Reproductor B: No hay pista cargada"},
      {"all carts stop", key("F12"), playing_pad(true, "F1 · Jingle · Playing"), playing_pad(false, "F1 · Jingle · Ready"),
       "All carts stopped.", "Todos los botones de sonido detenidos."},
      {"a pad's extra shortcut", key("1", true), playing_pad(false, "F1 · Jingle · Ready"),
       playing_pad(true, "F1 · Jingle · Playing"), "F1 · Jingle · Playing", "F1 · Jingle · Playing"},
      {"an empty pad says so", key("1", true),
       [](MainWindow& w) {
         CartPadRow row = pad(false, false);
         // The label stays English in the Spanish round too and is expected unchanged: a pad's
         // label is spoken as it stands, not translated.
         row.label = "F1 · Effect 1 · Empty";
         w.effect_pads().set_row(0, row);
       },
       nullptr, "F1 · Effect 1 · Empty", "F1 · Effect 1 · Empty"},
      {"monitoring refused", key("M", true), [](MainWindow& w) { w.set_audio_ready(false); }, nullptr,
       "Toggle monitoring: Unavailable", "Alternar monitorización: No disponible"},
      {"microphone muted", key("M", true, true), none, nullptr, nullptr, nullptr},
  };
  settings->current.shortcuts[A::EffectPad1] = "Ctrl+1";
  for (const char* language : {"en", "es"}) {
    // The interface language and the window's own language number are set separately, and both
    // have to agree for the spoken text to match.
    ASSERT_TRUE(select_ui_language(language));
    const bool spanish = std::string_view(language) == "es";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + language);
      window.set_language(spanish ? 1 : 0);
      // One window serves all cases in both languages, so what earlier cases changed is put back
      // first. The refused case, for example, leaves the engine not ready.
      window.set_audio_ready(true);
      window.set_monitoring(false);
      window.set_deck_row_a(DeckRow{});
      window.effect_pads().set_row(0, pad(true, false));
      c.before(window);
      // Delivers whatever the setup posted before the spy exists, so that only the key's own
      // result is counted.
      QCoreApplication::sendPostedEvents();
      QSignalSpy spoken(&window, &MainWindow::spoken_notice_changed);
      EXPECT_TRUE(press(c.key));
      // A notice may wait in the event queue, so the queue is emptied before counting. Without
      // this a count of 0 would prove nothing.
      QCoreApplication::sendPostedEvents();
      if (c.shown) {
        EXPECT_EQ(spoken.count(), 0) << "said before the window showed it";
        c.shown(window);
        QCoreApplication::sendPostedEvents();
      }
      const char* expected = spanish ? c.es : c.en;
      if (!expected) {
        EXPECT_EQ(spoken.count(), 0);
        continue;
      }
      ASSERT_EQ(spoken.count(), 1);
      EXPECT_EQ(window.spoken_notice(), QString::fromUtf8(expected));
      // Later changes are no longer this key's result.
      if (c.shown) {
        // Returns the window to the state before the key, for example deck A from playing to not
        // playing. The count staying at 1 shows that the key waits for one result and then stops
        // listening.
        c.before(window);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(spoken.count(), 1);
      }
    }
  }
  // The language selection outlives this window, so English is put back for the tests that run
  // afterwards in the same process.
  ASSERT_TRUE(select_ui_language("en"));
}

// Two actions are given the same key by writing to the table directly, since the page would refuse
// the second one.
TEST_F(GlobalShortcuts, TheTableIsReadAtEveryKeyAndTheLowerOfTwoActionsWins) {
  settings->current.shortcuts[20] = "Ctrl+Q";
  EXPECT_TRUE(press(key("Q", true)));
  EXPECT_FALSE(window.show_carts());  // 20: Show or hide carts
  settings->current.shortcuts[19] = "Ctrl+Q";
  EXPECT_TRUE(press(key("Q", true)));
  EXPECT_TRUE(window.show_queue());  // 19, the lower one
  // Still hidden from the first press. Had action 20 run as well, it would have toggled the carts
  // back into view.
  EXPECT_FALSE(window.show_carts());
  // An empty text means no shortcut, so Ctrl+M is no longer used at all, rather than used up
  // without effect.
  settings->current.shortcuts[0].clear();
  EXPECT_FALSE(press(key("M", true)));
}

TEST_F(GlobalShortcuts, AKeyFromAnotherThreadIsNotUsed) {
  // Starts as true so that the false checked below must come from the handler. F12 is chosen
  // because stop all carts is available in any engine state, which leaves the thread as the only
  // reason to refuse.
  bool used = true;
  std::thread other([&] { used = press(key("F12")); });
  // The join has to come before the checks: it makes reading the result and the call log from this
  // thread well defined.
  other.join();
  EXPECT_FALSE(used);
  EXPECT_TRUE(calls.take().empty());
}

// The settings window's keyboard shortcut page as the handlers see it.
class FakeShortcutPage : public QObject {
 public:
  // Neither this nor show_shortcut_status is virtual, so the page code finds them by name. Keep
  // the names and signatures in step with what it calls.
  StringListModel& shortcut_rows() { return rows; }
  // The text arrives as a function and is called at once, so status keeps the wording of that
  // moment.
  void show_shortcut_status(std::function<QString()> text) { status = text(); }
  StringListModel rows;
  QString status;
};

// Rig is built first, so the store already holds the default table when the rows are shown and the
// handlers are made. Page and dispatcher share that store, which is how an assignment reaches the
// next key press.
struct PageRig : Rig {
  PageRig() {
    show_shortcut_rows(*page(), *settings);
  }
  // An empty text removes the action's shortcut; otherwise the text and the modifiers name the new
  // key.
  void assign(const char* text, int action, bool control = false, bool shift = false, bool alt = false) {
    assign_handler(QString::fromUtf8(text), action, control, shift, alt, false);
  }
  // What the page shows, as opposed to what the store holds. The tests check both, because an
  // assignment has to update the two together.
  QString row(int action) const { return fake->rows.row(action); }

  // Owned through a pointer so that a test can destroy the page while the handlers still exist. It
  // is declared before the handle and the handlers, which are made from it.
  std::unique_ptr<FakeShortcutPage> fake = std::make_unique<FakeShortcutPage>();
  ShortcutPageHandle page = shortcut_page_of(*fake);
  AssignShortcutHandler assign_handler = assign_shortcut_handler(page, settings);
  std::function<void()> restore = restore_shortcuts_handler(page, settings);
};

class ShortcutPageHandlers : public ::testing::TestWithParam<const char*>, protected PageRig {};

struct Texts {
  const char* no_modifier;
  const char* taken;
  const char* no_name;
  const char* assigned;
  const char* removed;
  const char* restored;
};

// Returns a reference to a static table, so it stays valid for the whole test. Anything other than
// "es" gives the English texts.
const Texts& texts(const std::string& language) {
  static const Texts en = {"Use a modifier combination for global shortcuts.",
                           "Shortcut already assigned. Choose another key.",
                           "That key cannot be assigned as a shortcut.",
                           "Shortcut assigned.",
                           "Shortcut removed.",
                           "Default shortcuts restored."};
  static const Texts es = {"Usa una combinación con modificador para los atajos globales.",
                           "Ese atajo ya está asignado. Elige otra tecla.",
                           "Esa tecla no se puede asignar como atajo.",
                           "Atajo asignado.",
                           "Atajo eliminado.",
                           "Se restauraron los atajos predeterminados."};
  return language == "es" ? es : en;
}

// The cases run in order on one table, each starting from what the earlier ones left. F9 is given
// to action 2 twice, for instance, and the second time its own key does not count as taken.
TEST_P(ShortcutPageHandlers, AssignChecksTheKeyAndSaysWhy) {
  // The status texts follow the language in the settings; this test selects no other.
  settings->current.language = GetParam();
  const Texts& t = texts(GetParam());
  // Stops the test here if the count is wrong, before rows are read by action index. 65 rows match
  // actions 0 to 64.
  ASSERT_EQ(fake->rows.rowCount(), 65);
  EXPECT_EQ(row(2), "F12");
  struct Case {
    const char* what;
    const char* key;
    int action;
    bool control;
    const char* status;
    const char* stored;  // the action's text afterwards
  };
  // "m" with Ctrl is refused for action 14 because action 0 holds Ctrl+M: letter case makes no
  // difference. A plain letter is refused, while F9 and End are accepted without a modifier.
  const Case cases[] = {
      {"a plain letter for monitoring", "K", 0, false, t.no_modifier, "Ctrl+M"},
      {"the plain letter F for stop all carts", "F", 2, false, t.no_modifier, "F12"},
      {"a plain F9 for stop all carts", "F9", 2, false, t.assigned, "F9"},
      {"the same key again for the same action", "F9", 2, false, t.assigned, "F9"},
      {"a key another action holds", "m", 14, true, t.taken, ""},
      {"End for select last", "End", 13, false, t.assigned, "End"},
      {"a key without a name", "é", 0, true, t.no_name, "Ctrl+M"},
      {"Ctrl+F3 beside a pad on F3", "F3", 20, true, t.assigned, "Ctrl+F3"},
      {"removal", "", 1, false, t.removed, ""},
      {"removal of what is not there", "", 30, false, t.removed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared because several cases in a row expect the same text, and a leftover status would let
    // a silent handler pass.
    fake->status.clear();
    assign(c.key, c.action, c.control);
    EXPECT_EQ(fake->status, QString::fromUtf8(c.status));
    // After a refusal this is the old text, so the check also shows that a rejected key leaves the
    // table as it was.
    EXPECT_EQ(settings->current.shortcuts[static_cast<std::size_t>(c.action)], c.stored);
    EXPECT_EQ(row(c.action), QString::fromUtf8(c.stored));
  }
  EXPECT_EQ(settings->current.shortcuts[0], "Ctrl+M");

  // A pad's own key: F9 is refused once a pad uses it, for the action too that had it.
  settings->current.carts.pads[4].shortcut = 9;  // F9
  assign("F9", 2);
  EXPECT_EQ(fake->status, QString::fromUtf8(t.taken));
  assign("F9", 40, /*control=*/false, /*shift=*/false, /*alt=*/true);
  EXPECT_EQ(fake->status, QString::fromUtf8(t.assigned));  // Alt+F9 is no pad key
  EXPECT_EQ(row(40), "Alt+F9");

  restore();
  EXPECT_EQ(fake->status, QString::fromUtf8(t.restored));
  EXPECT_EQ(settings->current.shortcuts, default_shortcuts());
  // Checks every row, not only the changed ones: a restore has to refresh the whole page along
  // with the table.
  for (int i = 0; i < 65; ++i) EXPECT_EQ(row(i), QString::fromStdString(default_shortcuts()[i])) << i;
}

INSTANTIATE_TEST_SUITE_P(Languages, ShortcutPageHandlers, ::testing::Values("en", "es"));

class AssignAndRestore : public ::testing::Test, protected PageRig {};

TEST_F(AssignAndRestore, TheNextKeyPressUsesTheNewTable) {
  // Makes undo available, so a press that reaches it shows up as a call and is not merely used up.
  window.set_queue_can_undo(true);
  assign("Z", 8, true, true);  // undo on Ctrl+Shift+Z
  // Assigning moved undo to the new key, so the old Ctrl+Z is bound to nothing and is not used.
  // The last argument places the focus in the queue list, where undo has to be pressed.
  EXPECT_FALSE(press(key("Z", true), true));
  EXPECT_TRUE(press(key("Z", true, true), true));
  EXPECT_EQ(calls.take(), (Calls{"undo_queue_edit()"}));
  assign("F", 21, false, false, true);  // Alt+F loads deck A
  EXPECT_TRUE(press(key("F", false, false, true)));
  EXPECT_EQ(calls.take(), (Calls{"load_local_track(0)"}));

  restore();
  EXPECT_TRUE(press(key("Z", true), true));  // Ctrl+Z is undo again
  EXPECT_EQ(calls.take(), (Calls{"undo_queue_edit()"}));
  EXPECT_FALSE(press(key("F", false, false, true)));  // the custom key is gone
  EXPECT_TRUE(calls.take().empty());
}

TEST_F(AssignAndRestore, NothingHappensOutsideTheActionsOffThePagesThreadOrWithThePageGone) {
  // A copy of the table, taken to compare against after the attempts.
  const auto before = settings->current.shortcuts;
  // Values just past either end of 0 to 64 and one further below. Both an assignment and a removal
  // are tried, since each writes to the table.
  for (int action : {65, 66, -1, -65}) {
    assign("Q", action, true);
    assign("", action);
  }
  std::thread other([&] {
    // Action 3 exists and Ctrl+Q is free, so on the page's own thread this would succeed; the
    // thread is the only reason it does not.
    assign("Q", 3, true);
    restore();
  });
  other.join();
  EXPECT_EQ(settings->current.shortcuts, before);
  // These attempts are ignored without a message, unlike a refused key, which tells the user why.
  EXPECT_TRUE(fake->status.isEmpty());
  EXPECT_EQ(row(3), "Ctrl+Shift+F1");

  // Differs from the default Ctrl+Shift+F1, so either handler would leave a trace if it still
  // acted: the removal would empty it and the restore would bring the default back.
  settings->current.shortcuts[3] = "Ctrl+Q";
  // Destroys the page while both handlers are still held. They must notice through the handle that
  // it is gone and leave the settings alone too.
  fake.reset();
  assign("", 3);
  restore();
  EXPECT_EQ(settings->current.shortcuts[3], "Ctrl+Q");
}

}  // namespace
}  // namespace tarvik::shortcuts_ui_test
