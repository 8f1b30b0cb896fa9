// The settings window's controller on the two real windows: opening on a
// section, the ways it closes, the exit action, the forwarders' order and
// what follows them, the shortcut page's action list, and the shortcut
// capture reaching the real assignment and the real shortcut table.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controllers/broadcast_ui.h"
#include "controllers/server_form.h"
#include "controllers/settings_ui.h"
#include "engine/engine_loop.h"
#include "settings/shortcuts.h"
#include "tests/support/ui/call_log.h"
#include "tests/support/ui/view_harness.h"
#include "util/channel.h"
#include "windows/ui_language.h"

namespace tarvik::settings_ui_test {
namespace {

using Calls = std::vector<std::string>;

// A form as one line: "name host:port/mount user/password tls bitrate".
std::string form_line(const BroadcastServerEntry& e) {
  // An empty host leaves the colon right after the space, so the form saved below reads "Studio
  // :8010/show dj/pw tls 3"; without TLS a single space stands before the bitrate.
  return e.name + " " + e.server + ":" + std::to_string(e.port) + e.mount + " " + e.username + "/" +
         std::string(e.password.view()) + (e.tls ? " tls " : " ") + std::to_string(e.bitrate);
}

// Both windows without views: the handlers and the mirror alone, with the
// broadcast controller's save behind the server pages (each form it is
// handed kept in `handed`).
class SettingsController : public ::testing::Test {
 protected:
  // English is chosen first because the tests compare literal texts. The broadcast controller has
  // to be installed before the settings handlers, since their save is built from it.
  void SetUp() override {
    select_ui_language("en");
    sw.set_manual_timers(true);
    auto [tx, rx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
    // The receiving end is held by the fixture, so the channel keeps both its ends for the whole
    // test.
    engine = std::make_unique<EngineCommandReceiver>(std::move(rx));
    auto installed = install_broadcast_ui(mw, std::move(tx), settings, std::make_shared<SettingSequences>());
    // A failed assertion returns from SetUp at once, so the result is not dereferenced when it
    // holds an error.
    ASSERT_TRUE(installed) << installed.error();
    broadcast = std::move(*installed);
    install_settings_handlers(mw, sw, settings,
                              [this, save = save_server_handler(broadcast)](const BroadcastServerEntry& form) {
                                // The form is recorded before the save runs, so `handed` shows
                                // what the page gave whatever the save does with it.
                                handed.push_back(form);
                                save(form);
                              });
  }
  // The language is set by a free function and outlives the fixture; a test that ends in Spanish
  // would otherwise hand it on to the next one.
  void TearDown() override { select_ui_language("en"); }

  // Members are built in the order they are declared, so the application has to stay above the two
  // windows.
  QApplication& app = test::qt_app();
  MainWindow mw;
  SettingsWindow sw;
  SharedSettings settings = std::make_shared<SettingsStore>();
  std::unique_ptr<EngineCommandReceiver> engine;
  SharedBroadcastUi broadcast;
  std::vector<BroadcastServerEntry> handed;
};

TEST_F(SettingsController, OpeningOutsideTheSectionsDoesNothingAndAFailedShowSaysWhy) {
  mw.set_server_port(9000);
  // The main window's port is 9000 by now, so a settings port still at 8005 shows that a refused
  // page runs no mirror pass either.
  for (int page : {-1, 12}) {
    mw.invoke_open_settings(page);
    EXPECT_EQ(sw.current_section(), 0) << page;
    EXPECT_EQ(sw.server_port(), 8005) << page;
    EXPECT_EQ(mw.status_text(), "Starting audio…") << page;
  }
  ASSERT_TRUE(select_ui_language("es"));
  mw.invoke_open_settings(SettingsSection::Encoder);
  // The section and the port have changed although the show fails: both are brought up to date
  // whether or not there is a window to show.
  EXPECT_EQ(sw.current_section(), SettingsSection::Encoder);
  EXPECT_EQ(sw.server_port(), 9000);
  EXPECT_EQ(mw.status_text(), "Could not open settings: the settings have no window");
  // A failed opening leaves no focus request for the section list.
  EXPECT_FALSE(sw.focus_section_list());
}

// The settings window's status line is said by the main window's speaker,
// and only while the presenter is in the settings window.
TEST_F(SettingsController, TheStatusLineSpeaksThroughTheMainWindowsSpeaker) {
  sw.show_shortcut_status(QStringLiteral("Shortcut removed."));
  EXPECT_EQ(mw.speaker().pending_text(), "Shortcut removed.");
  // No event loop runs in this test, so the queued events are delivered by hand; the text stays
  // pending only until they are.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(mw.speaker().pending_text(), "") << "the presenter is not in the settings window";
}

// The main window's handlers find their values already set; the server form
// goes to the save as the page holds it, and comes back in both windows.
TEST_F(SettingsController, ForwardersSetTheMainWindowBeforeItsHandlerAndHandTheServerFormToTheSave) {
  // The entry with id 4 is selected before the log is made, so the selection is not among the
  // logged calls, and the later save has an existing entry to replace.
  BroadcastServerEntry old_entry;
  old_entry.id = 4;
  old_entry.name = "Old";
  settings->current.broadcast_servers = {old_entry};
  mw.invoke_select_broadcast_server(0);
  test::CallLog calls(mw);
  // Each "true" in the logged text is one comparison: the main window's property already equals
  // the argument when the handler runs. The floats can be compared exactly because the same value,
  // such as -30 for the threshold, is both set and passed.
  mw.on_ducking_changed([&](bool enabled, float threshold, float, float, float release) {
    calls.add("ducking_changed seen " + test::CallLog::text(mw.ducking_enabled() == enabled) +
              test::CallLog::text(mw.ducking_threshold() == threshold) +
              test::CallLog::text(mw.ducking_release() == release));
  });
  sw.set_server_name("Studio");
  // An empty host does not hold back the save; the form is still handed over and stored.
  sw.set_server_host("");
  sw.set_server_port(8010);
  sw.set_server_mount("/show");
  sw.set_server_username("dj");
  sw.set_server_password(QStringLiteral("pw"));  // as the page's field hands it over
  sw.set_server_tls(true);
  sw.set_server_bitrate(3);
  sw.invoke_save_broadcast_server();
  // This has to stop the test on failure, as the lines below index the first form.
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(form_line(handed[0]), "Studio :8010/show dj/pw tls 3");
  BroadcastServerEntry kept = handed[0];
  // The stored entry is the form under the selected entry's id. The list still has one element, so
  // the save replaced "Old" and did not append.
  kept.id = 4;
  EXPECT_EQ(settings->current.broadcast_servers, std::vector{kept});
  EXPECT_EQ(server_form(mw), handed[0]);
  EXPECT_EQ(server_form(sw), handed[0]) << "the mirror after the save";
  sw.invoke_language_changed(1);
  EXPECT_EQ(mw.language(), 1);
  sw.invoke_voice_processing_changed(2, 1);
  EXPECT_EQ(mw.voice_filter(), 2);
  sw.invoke_ducking_changed(false, -30.0f, -6.0f, 40.0f, 500.0f);
  sw.invoke_live_levels_toggled(true);
  EXPECT_TRUE(mw.live_levels());
  sw.set_manual_artist("Artist");
  sw.set_manual_title("Title");
  sw.invoke_manual_metadata_edited();
  EXPECT_EQ(mw.manual_metadata_artist(), "Artist");
  EXPECT_EQ(mw.manual_metadata_title(), "Title");
  sw.invoke_play_cart(9, true);
  // The key press returns false here and is still passed on, as the log below shows.
  EXPECT_FALSE(sw.invoke_cart_key_pressed("1", false));
  // The log is compared in order. The live levels and the metadata edit have no entry in it; they
  // are checked through the main window's properties above.
  EXPECT_EQ(calls.take(), (Calls{"language_changed(1)", "voice_processing_changed(2, 1)",
                                 "ducking_changed seen truetruetrue", "play_cart(9, true)",
                                 "cart_key_pressed(\"1\", false)"}));
}

TEST_F(SettingsController, ServerListChangesAreMirroredAndFocusedEvenWhenRefused) {
  test::CallLog calls(mw, {"select_broadcast_server", "add_broadcast_server", "remove_broadcast_server"});
  mw.set_broadcast_active(true);
  // The name is set on the main window alone, so the settings window can show "On air" only if the
  // forwarder runs a mirror pass after the refused selection.
  mw.set_server_name("On air");  // the handlers refuse: nothing else changes
  sw.invoke_select_broadcast_server(1);
  EXPECT_EQ(sw.server_name(), "On air");
  EXPECT_TRUE(sw.broadcast_active());
  sw.invoke_add_broadcast_server();
  // Adding asks for focus on the name field and removing asks for it on the section list, even
  // though the handlers changed nothing.
  EXPECT_TRUE(sw.focus_server_name());
  sw.invoke_remove_broadcast_server();
  EXPECT_TRUE(sw.focus_section_list());
  EXPECT_EQ(calls.take(), (Calls{"select_broadcast_server(1)", "add_broadcast_server()", "remove_broadcast_server()"}));
}

TEST_F(SettingsController, MuteTwiceFlipsTheMainWindowBothWays) {
  test::CallLog calls(mw, {"microphone_mute_toggled", "monitoring_toggled"});
  sw.invoke_toggle_microphone_mute();
  // Before the audio is ready the toggle is dropped, so the first call logged later is a mute and
  // not an unmute.
  EXPECT_TRUE(calls.take().empty());
  mw.set_audio_ready(true);
  sw.invoke_toggle_microphone_mute();
  // No mirror pass is made between the two toggles, so the second one gives false only because the
  // first has already changed the main window's value.
  sw.invoke_toggle_microphone_mute();
  sw.invoke_toggle_monitoring();
  EXPECT_EQ(calls.take(), (Calls{"microphone_mute_toggled(true)", "microphone_mute_toggled(false)",
                                 "monitoring_toggled(true)"}));
  EXPECT_FALSE(mw.microphone_muted());
}

TEST_F(SettingsController, ASavedPortSurvivesTheTicks) {
  sw.set_server_port(8010);
  sw.invoke_save_broadcast_server();
  // Each pass copies the main window's port over the settings window's. Had the save not reached
  // the main window, the first pass would undo the 8010.
  for (int tick = 0; tick < 10; ++tick) sync_settings_properties(mw, sw);
  EXPECT_EQ(sw.server_port(), 8010);
  EXPECT_EQ(mw.server_port(), 8010);
}

TEST_F(SettingsController, ActionListNamesThePadsCenterKeys) {
  // The choices are "None" at 0, F1 to F11 at 1 to 11 and the digits 1 to 8 at 12 to 19. That
  // makes 20 rows, and index 20 is the first one past the end.
  std::vector<QString> choices{"None"};
  for (int f = 1; f <= 11; ++f) choices.push_back(QStringLiteral("F%1").arg(f));
  for (int k = 1; k <= 8; ++k) choices.push_back(QString::number(k));
  mw.cart_shortcut_choices().set_rows(choices);
  std::vector<CartPadRow> pads(8);
  // A pad stores an index into the choices, not a key: effect 1 holds 1, which reads as F1.
  for (int p = 0; p < 8; ++p) pads[p].shortcut = p + 1;
  pads[2].shortcut = 20;  // no such choice
  mw.effect_pads().set_rows(pads);
  mw.liner_pads().set_rows(std::vector<CartPadRow>(8));
  // The list is kept by reference, so the reads after the language switch below see the same
  // object and not an earlier copy.
  const StringListModel& list = sw.shortcut_action_list();
  // The effects take rows 49 to 56 and the liners rows 57 to 64, eight each, which makes 65; row
  // 59 is therefore liner 3.
  ASSERT_EQ(list.count(), 65);
  EXPECT_EQ(list.row(0), "Toggle monitoring");
  EXPECT_EQ(list.row(49), "Additional shortcut for effect 1 · Center shortcut: F1");
  // An index outside the choices gives an empty key name, while index 0 gives "None".
  EXPECT_EQ(list.row(51), "Additional shortcut for effect 3 · Center shortcut: ");
  EXPECT_EQ(list.row(59), "Additional shortcut for liner 3 · Center shortcut: None");
  // A pad that starts playing changes its row in the pad model but not its key, so the action list
  // must not announce a change.
  QSignalSpy changes(&sw.shortcut_action_list(), &QAbstractItemModel::dataChanged);
  CartPadRow playing = mw.effect_pads().row(0);
  playing.playing = true;
  mw.effect_pads().set_row(0, playing);
  EXPECT_EQ(changes.count(), 0);
  ASSERT_TRUE(select_ui_language("es"));
  EXPECT_EQ(list.row(49), "Atajo adicional para efecto 1 · Atajo del centro: F1");
  EXPECT_EQ(list.row(0), "Alternar monitorización");
}

// The two real windows.
class SettingsWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    select_ui_language("en");
    main = test::MainWindowView::open();
    ASSERT_TRUE(main);
    auto ui = install_settings_ui(main->facade(), settings);
    ASSERT_TRUE(ui) << ui.error().toStdString();
    settings_ui = std::move(*ui);
    // The facade exists only once the install has succeeded, so the timers can be switched to
    // manual no earlier than here.
    sw().set_manual_timers(true);
  }
  // The settings window goes before the main window whose facade it was installed on.
  void TearDown() override {
    settings_ui.window.reset();
    main.reset();
    select_ui_language("en");
  }
  SettingsWindow& sw() { return *settings_ui.window; }
  MainWindow& mw() { return main->facade(); }
  // The view is made at the first opening and window() is null until then, so this and the helpers
  // below that use the window need open() first.
  QQuickItem* sw_item(const std::string& name) { return test::find_item(sw().window(), name.c_str()); }
  void settle() { test::settle(sw().window()); }
  void open(int page) {
    mw().invoke_open_settings(page);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sw().window()));
    settle();
    // With manual timers the tick has to be run by hand; settling on both sides lets the view
    // finish opening first and then take up what the tick changed. A failed wait above leaves only
    // this helper, and the test goes on.
    sw().tick();
    settle();
  }
  void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The events go straight to the window, so the key arrives without the platform's keyboard
    // focus. They carry no text: only the key and the modifiers can be acted on.
    QKeyEvent down(QEvent::KeyPress, key, modifiers, QString());
    QCoreApplication::sendEvent(sw().window(), &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, QString());
    QCoreApplication::sendEvent(sw().window(), &up);
    settle();
  }
  QQuickItem* mw_focus() { return main->window()->activeFocusItem(); }

  SharedSettings settings = std::make_shared<SettingsStore>();
  std::unique_ptr<test::MainWindowView> main;
  SettingsUi settings_ui;
};

// Start-up makes only the facade: the mirror works without a view, and the
// first opening makes the view.
TEST_F(SettingsWindows, TheViewIsMadeAtTheFirstOpening) {
  EXPECT_EQ(sw().window(), nullptr);
  mw().set_server_port(8123);
  sync_settings_properties(mw(), settings_ui);
  EXPECT_EQ(sw().server_port(), 8123);
  open(SettingsSection::Servers);
  ASSERT_NE(sw().window(), nullptr);
  EXPECT_TRUE(sw().showing());
  EXPECT_EQ(sw().window()->title(), "Tarvik DJ — Broadcast servers");
}

TEST_F(SettingsWindows, OpeningOnASectionShowsItAndFocusesItsEntry) {
  open(SettingsSection::Headphones);
  // The port changes while the window is already open, so the second opening has to bring a new
  // pass as well as the new section.
  mw().set_server_port(8123);
  open(SettingsSection::Servers);
  EXPECT_TRUE(sw().showing());
  EXPECT_EQ(sw().current_section(), SettingsSection::Servers);
  EXPECT_EQ(sw().server_port(), 8123);
  EXPECT_EQ(sw().window()->activeFocusItem(), sw_item("section_entry_7"));
  EXPECT_EQ(sw().window()->title(), "Tarvik DJ — Broadcast servers");
}

TEST_F(SettingsWindows, EscapeCloseAndTheTitleBarHideItAndRefocusTheMainWindow) {
  const std::function<void()> ways[] = {
      [&] { press(Qt::Key_Escape); },
      [&] { sw().invoke_close_requested(); },
      [&] {
        // Closing the window itself takes the path of the title bar, past the facade's own close
        // request.
        sw().window()->close();
        settle();
      },
  };
  int way = 0;
  for (const auto& close : ways) {
    open(SettingsSection::VoiceProcessing);
    // Focus is first put on another item, so finding it on refresh_button afterwards shows that
    // the closing moved it.
    main->item("monitoring_check")->forceActiveFocus();
    close();
    EXPECT_FALSE(sw().showing()) << way;
    main->window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main->window()));
    EXPECT_EQ(mw_focus(), main->item("refresh_button")) << way;
    ++way;
  }
}

TEST_F(SettingsWindows, ClosingTheMainWindowHidesTheOthersAndExitEndsTheLoop) {
  test::CallLog calls(mw(), {"close_server_choice"});
  open(SettingsSection::Encoder);
  main->window()->close();
  test::settle(main->window());
  EXPECT_FALSE(sw().showing());
  EXPECT_EQ(calls.take(), (Calls{"close_server_choice()"}));

  // Closing hid the main window, so it is shown again before the exit is tried.
  main->window()->show();
  open(SettingsSection::Encoder);
  bool timed_out = false;
  // A quit has no effect before the event loop runs, so the exit is queued to happen inside
  // exec().
  QTimer::singleShot(0, [&] { mw().invoke_exit_requested(); });
  // If the exit fails to end the loop, this ends it after ten seconds and the test fails instead
  // of hanging.
  QTimer::singleShot(10000, [&] {
    timed_out = true;
    QCoreApplication::quit();
  });
  QCoreApplication::exec();
  EXPECT_FALSE(timed_out);
  EXPECT_FALSE(sw().showing());
  EXPECT_FALSE(main->window()->isVisible());
  // Closing the window logged one call; the exit logs two, and both are expected.
  EXPECT_EQ(calls.take(), (Calls{"close_server_choice()", "close_server_choice()"}));
}

TEST_F(SettingsWindows, CapturedKeysMeetTheRealShortcutTable) {
  open(SettingsSection::KeyboardShortcuts);
  // The rows are copied as texts before any capture, so the refused key can be checked against
  // what the action had earlier. Rows are indexed by the action's number.
  const QStringList before = [&] {
    QStringList rows;
    for (int i = 0; i < sw().shortcut_rows().count(); ++i) rows << sw().shortcut_rows().row(i);
    return rows;
  }();
  ASSERT_EQ(before.size(), 65);
  // A key without a name is refused, not taken for a removal.
  sw().set_pending_action(ShortcutAction::StopQueue);
  sw().set_capture_state(ShortcutCapture::Capturing);
  press(Qt::Key_Eacute);
  press(Qt::Key_Return);
  EXPECT_EQ(sw().shortcut_status_text(), "That key cannot be assigned as a shortcut.");
  EXPECT_EQ(sw().shortcut_rows().row(ShortcutAction::StopQueue), before[ShortcutAction::StopQueue]);
  // A modifier alone (the right-hand Control arrives as Control) waits for its key.
  sw().set_pending_action(ShortcutAction::FocusQueue);
  sw().set_capture_state(ShortcutCapture::Capturing);
  press(Qt::Key_Control, Qt::ControlModifier);
  // The capture is still open after Control alone, so K with Control completes it and Return then
  // assigns "Ctrl+K".
  press(Qt::Key_K, Qt::ControlModifier);
  press(Qt::Key_Return);
  EXPECT_EQ(sw().shortcut_status_text(), "Shortcut assigned.");
  EXPECT_EQ(sw().shortcut_rows().row(ShortcutAction::FocusQueue), "Ctrl+K");
}

// A status shown before a language switch reads in the new language after
// it: the handler's outcome and the window's own texts alike.
TEST_F(SettingsWindows, TheShortcutStatusFollowsALanguageSwitch) {
  open(SettingsSection::KeyboardShortcuts);
  struct Case {
    std::function<void()> act;
    const char* english;
    // Null means the expected text is looked up in the translations of the SettingsWindow context
    // instead of being written out here.
    const char* spanish;
  };
  const Case cases[] = {
      {[&] {
         sw().set_pending_action(ShortcutAction::FocusQueue);
         sw().set_capture_state(ShortcutCapture::Capturing);
         press(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
         press(Qt::Key_Return);
       },
       "Shortcut assigned.", "Atajo asignado."},
      {[&] {
         sw().set_pending_action(ShortcutAction::FocusQueue);
         sw().set_capture_state(ShortcutCapture::Capturing);
         press(Qt::Key_Escape);
       },
       "Shortcut editing cancelled.", nullptr},
  };
  for (const Case& c : cases) {
    // The previous round ends in Spanish, so both the stored language and the selected one are put
    // back before the next text is shown.
    settings->current.language = "en";
    ASSERT_TRUE(select_ui_language("en"));
    settle();
    c.act();
    ASSERT_EQ(sw().shortcut_status_text(), c.english);
    ASSERT_TRUE(select_ui_language("es"));
    settle();
    const QString spanish =
        c.spanish ? QString::fromUtf8(c.spanish) : QCoreApplication::translate("SettingsWindow", c.english);
    // A lookup without a translation returns the English text unchanged, which would let the next
    // check pass with nothing translated.
    EXPECT_NE(spanish, c.english);
    EXPECT_EQ(sw().shortcut_status_text(), spanish) << c.english;
  }
}

TEST_F(SettingsWindows, ModifiedSpaceOnAnEntryRunsTheGlobalShortcut) {
  test::CallLog calls(mw(), {"play_queue"});
  settings->current.shortcuts = default_shortcuts();
  mw().set_audio_ready(true);
  mw().set_queue_count(1);
  open(SettingsSection::MainOutput);
  // Space with Control and Shift reaches the queue's shortcut even though a section entry has the
  // focus.
  press(Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(calls.take(), (Calls{"play_queue()"}));
  sw().focus_entry(4);
  settle();
  // Return with Control is still the entry's own key: section 4 opens and the log stays empty.
  press(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(sw().current_section(), 4);
  EXPECT_TRUE(calls.take().empty());
}

}  // namespace
}  // namespace tarvik::settings_ui_test
