// The settings window's interface without its view: initial values in both
// languages, the title, the shortcut capture's states, the key routing that
// follows it, the 10 ms focus request and the page column's cell.
#include "windows/settings_window.h"

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QSignalSpy>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ui/initial_values.h"
#include "tests/support/ui/qt_app.h"
#include "windows/ui_language.h"

namespace tarvik::settings_window_test {
namespace {

// The interface language is shared by the whole process, not kept in the window, so the fixture
// selects English before each test and again afterwards; otherwise a test that ends in Spanish
// would change the texts the next one sees.
class SettingsWindowFacade : public ::testing::Test {
 protected:
  void SetUp() override {
    select_ui_language("en");
    // The tests step the window with tick() instead of waiting for real time to pass.
    w.set_manual_timers(true);
  }
  void TearDown() override { select_ui_language("en"); }
  // Declared before w because members are built in order: the application object has to exist
  // before the window is constructed.
  QApplication& app = test::qt_app();
  SettingsWindow w;
};

using Initial = test::InitialValue;

// Each row is a property name, its English value and, for the texts that differ by language, its
// Spanish one. Values must match to the character: settings_status_line ends in a space, and
// window_title already names section 0. A property added to the window needs a row here unless
// is_model_or_theme() picks it out.
std::vector<Initial> initial_values() {
  return {
      {"current_section", 0, {}},
      {"focus_section_list", false, {}},
      {"focus_server_name", false, {}},
      {"status_message", "Starting audio…", "Iniciando audio…"},
      {"settings_save_status", "", {}},
      {"diagnostics_text", "", {}},
      {"settings_status_line", "Starting audio… ", "Iniciando audio… "},
      {"status_label", "Settings status", "Estado de la configuración"},
      {"audio_ready", false, {}},
      {"selected_microphone", 0, {}},
      {"microphone_status_text", "Microphone inactive", "Micrófono inactivo"},
      {"microphone_level_text", QStringLiteral("\u2212\u221e dBFS"), {}},
      {"microphone_enabled", false, {}},
      {"microphone_muted", false, {}},
      {"microphone_opening", false, {}},
      {"microphone_volume", 100.0f, {}},
      {"refreshing_microphones", false, {}},
      {"main_output_status_text", "", {}},
      {"selected_main_output", 0, {}},
      {"refreshing_outputs", false, {}},
      {"headphone_status_text", "", {}},
      {"headphones_ready", false, {}},
      {"selected_headphone_output", 0, {}},
      {"headphones_opening", false, {}},
      {"headphone_volume", 80.0f, {}},
      {"ducking_attack", 80.0f, {}},
      {"ducking_enabled", true, {}},
      {"ducking_reduction", -12.0f, {}},
      {"ducking_recovery", 900.0f, {}},
      {"ducking_status_text", "Music at normal level", "Música a volumen normal"},
      {"ducking_threshold", -42.0f, {}},
      {"voice_compression", 0, {}},
      {"voice_filter", 0, {}},
      {"cart_duck_depth", -12.0f, {}},
      {"broadcast_active", false, {}},
      {"server_bitrate", 1, {}},
      {"server_connection_details", "", {}},
      {"server_mount", "/live", {}},
      {"server_password", "", {}},
      {"server_port", 8005, {}},
      {"server_count", 0, {}},
      {"server_name", "", {}},
      {"selected_server", -1, {}},
      {"server_host", "", {}},
      {"broadcast_connection_text", "Disconnected", "Desconectado"},
      {"server_tls", false, {}},
      {"server_username", "", {}},
      {"server_validation_text", "", {}},
      {"manual_artist", "", {}},
      {"metadata_source_text", "Live broadcast", "Emisión en vivo"},
      {"manual_metadata_enabled", false, {}},
      {"metadata_status_text", "", {}},
      {"manual_title", "", {}},
      {"current_broadcast_title", "", {}},
      {"language", 0, {}},
      {"live_levels", false, {}},
      {"shortcut_status_text", "", {}},
      {"server_removal_pending", false, {}},
      {"server_host_problem", QString(), {}},
      {"server_port_problem", QString(), {}},
      {"server_mount_problem", QString(), {}},
      {"server_username_problem", QString(), {}},
      {"server_password_problem", QString(), {}},
      {"selected_shortcut_action", 0, {}},
      {"shortcut_removal_pending", -1, {}},
      {"capture_state", 0, {}},
      {"pending_action", -1, {}},
      {"pending_key", "", {}},
      {"pending_control", false, {}},
      {"pending_shift", false, {}},
      {"pending_alt", false, {}},
      {"pending_meta", false, {}},
      {"window_title", "Tarvik DJ — Input device", "Tarvik DJ — Dispositivo de entrada"},
      {"microphone_choice_allowed", false, {}},
      {"fill_foreground", QColor(0, 0, 0, 230), {}},
      {"captured_shortcut", QString(), {}},
      {"capture_step", 0, {}},
  };
}

// Picks out the properties that have no row in the table: the list models, recognised by their
// exact pointer type, and three theme values, recognised by name.
bool is_model_or_theme(const QMetaProperty& p) {
  const QByteArray name = p.name();
  return p.metaType() == QMetaType::fromType<ListModelBase*>() || name == "dark_theme" ||
         name == "theme_background" || name == "theme_foreground";
}

TEST_F(SettingsWindowFacade, EveryPropertyStartsAtItsValueInBothLanguages) {
  const auto table = initial_values();
  test::expect_initial_values(w, table, is_model_or_theme);
}

TEST_F(SettingsWindowFacade, SharedListsStartAbsentAndOwnListsStartFilled) {
  int shared = 0;
// The mirror macro calls one of three macros for each entry. The first two expand to nothing here,
// so only the list models leave any code behind.
#define TARVIK_COUNT_V(T, main, name, init)
#define TARVIK_COUNT_T(main, name, source)
// For each list model this counts the entry and checks that its accessor gives null; #name puts
// the accessor's name in the failure message.
#define TARVIK_COUNT_M(M, main, name) \
  ++shared;                           \
  EXPECT_EQ(w.name(), nullptr) << #name;
  // Expands to one block of statements per list model, right here in the test body, where shared
  // and w are in scope. A list added to the mirror is checked without further work, but the count
  // of 9 below has to be raised.
  TARVIK_SETTINGS_MIRROR(TARVIK_COUNT_V, TARVIK_COUNT_T, TARVIK_COUNT_M)
#undef TARVIK_COUNT_M
  EXPECT_EQ(shared, 9);
  // These lists belong to the window and exist from the start. The section names already hold 12
  // rows, for sections 0 to 11, while the two shortcut lists are present with no rows yet.
  EXPECT_EQ(w.section_names().count(), 12);
  EXPECT_EQ(w.shortcut_rows().count(), 0);
  EXPECT_EQ(w.shortcut_action_list().count(), 0);
}

// A default text is translated when the language changes, but a text that has been set is kept as
// written. Two of the five are written here and the other three are left at their defaults, so one
// switch to Spanish shows both behaviours.
TEST_F(SettingsWindowFacade, TheFiveStatusTextsFollowTheLanguageUntilWritten) {
  QSignalSpy line(&w, &SettingsWindow::settings_status_line_changed);
  w.set_status_message("Audio ready");
  w.set_ducking_status_text("Music lowered");
  // Only the status message feeds the status line; the ducking text doesn't, so two writes give
  // one signal.
  EXPECT_EQ(line.count(), 1);
  ASSERT_TRUE(select_ui_language("es"));
  EXPECT_EQ(w.status_message(), "Audio ready");
  EXPECT_EQ(w.ducking_status_text(), "Music lowered");
  EXPECT_EQ(w.broadcast_connection_text(), "Desconectado");
  EXPECT_EQ(w.metadata_source_text(), "Emisión en vivo");
  EXPECT_EQ(w.microphone_status_text(), "Micrófono inactivo");
  // Still 1: the message in the line was written, so the switch leaves the line's text as it was
  // and nothing is announced.
  EXPECT_EQ(line.count(), 1);
  EXPECT_EQ(w.section_names().row(7), "Servidores de emisión");
}

// A section outside 0 to 11 has no name, so the title is then the prefix alone, dash and space
// included.
TEST_F(SettingsWindowFacade, TitleNamesTheCurrentSectionInTheLanguage) {
  const struct {
    int section;
    const char* language;
    const char* title;
  } cases[] = {
      {0, "en", "Tarvik DJ — Input device"},
      {7, "en", "Tarvik DJ — Broadcast servers"},
      {7, "es", "Tarvik DJ — Servidores de emisión"},
      {11, "es", "Tarvik DJ — Atajos de teclado"},
      {12, "en", "Tarvik DJ — "},
      {-1, "es", "Tarvik DJ — "},
  };
  QSignalSpy title(&w, &SettingsWindow::window_title_changed);
  for (const auto& c : cases) {
    // The language is selected before the section, so a case that changes both passes through the
    // old section's title in the new language. The signal count at the end depends on this order.
    ASSERT_TRUE(select_ui_language(c.language));
    w.set_current_section(c.section);
    EXPECT_EQ(w.window_title(), c.title) << c.section << " " << c.language;
  }
  // Signals follow the text, not the calls. The first case repeats the initial title and gives
  // none; the next three give one each. Going from section 11 in Spanish to 12 in English gives
  // two, one for the language and one for the section. The last case gives none, since 12 and -1
  // both leave the bare prefix. That makes 0+1+1+1+2+0 = 5.
  EXPECT_EQ(title.count(), 5);
}

// The capture's four states against each kind of key, in both languages.
struct CaptureCase {
  int state;   // capture_state before the key
  int action;  // pending_action: the action captured for
  int key;
  Qt::KeyboardModifiers modifiers;
  bool repeat;
  bool used;        // the capture pass used the key up
  int state_after;  // capture_state after it
  const char* status_en;  // shortcut_status_text after it ("" = unchanged)
  const char* status_es;
  int assigns;  // assign_global_shortcut calls
  bool refused = false;  // the assign handler refuses the key
};

// Every row puts the window straight into a state, sends one key and checks all that may have
// changed, so rows don't depend on each other and can be added in any order.
TEST_F(SettingsWindowFacade, CaptureTable) {
  const char* captured_en = "Shortcut captured. Press Enter to confirm or Escape to cancel.";
  const char* captured_es = "Atajo capturado. Pulsa Enter para confirmar o Escape para cancelar.";
  const char* cancelled_en = "Shortcut editing cancelled.";
  const char* cancelled_es = "Edición del atajo cancelada.";
  constexpr int I = ShortcutCapture::Idle;
  constexpr int C = ShortcutCapture::Capturing;
  constexpr int A = ShortcutCapture::AwaitingEnter;
  constexpr int J = ShortcutCapture::JustEnded;
  // Enter means two things: while capturing it is a key like any other and gets captured, and only
  // while waiting does it confirm. Modifiers and Caps Lock alone are used up without ending the
  // capture, so a combination can be built up. Auto-repeat neither captures nor confirms. With
  // action 65 the key isn't used and the state stays as it was.
  const CaptureCase cases[] = {
      // idle: every key goes on
      {I, 5, Qt::Key_Escape, Qt::NoModifier, false, false, I, "", "", 0},
      {I, 5, Qt::Key_Return, Qt::NoModifier, false, false, I, "", "", 0},
      {I, 5, Qt::Key_Control, Qt::ControlModifier, false, false, I, "", "", 0},
      {I, 5, Qt::Key_1, Qt::NoModifier, false, false, I, "", "", 0},
      {I, 5, Qt::Key_1, Qt::NoModifier, true, false, I, "", "", 0},
      // an action outside 0-64 captures nothing
      {C, 65, Qt::Key_1, Qt::NoModifier, false, false, C, "", "", 0},
      // capturing action 5
      {C, 5, Qt::Key_Escape, Qt::NoModifier, false, true, J, cancelled_en, cancelled_es, 0},
      {C, 5, Qt::Key_Return, Qt::NoModifier, false, true, A, captured_en, captured_es, 0},
      {C, 5, Qt::Key_Control, Qt::ControlModifier, false, true, C, "", "", 0},
      {C, 5, Qt::Key_CapsLock, Qt::NoModifier, false, true, C, "", "", 0},
      {C, 5, Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier, false, true, A, captured_en, captured_es, 0},
      {C, 5, Qt::Key_F1, Qt::NoModifier, true, true, C, "", "", 0},
      // waiting for Enter; a refused key leaves the capture taking the next one
      {A, 5, Qt::Key_Escape, Qt::NoModifier, false, true, J, cancelled_en, cancelled_es, 0},
      {A, 5, Qt::Key_Return, Qt::NoModifier, false, true, J, "", "", 1},
      {A, 5, Qt::Key_Return, Qt::NoModifier, false, true, C, "", "", 1, true},
      {A, 5, Qt::Key_Shift, Qt::ShiftModifier, false, true, A, "", "", 0},
      {A, 5, Qt::Key_K, Qt::NoModifier, false, true, A, "", "", 0},
      {A, 5, Qt::Key_Return, Qt::NoModifier, true, true, A, "", "", 0},
      // just ended: swallowed until a release
      {J, 5, Qt::Key_Escape, Qt::NoModifier, false, true, J, "", "", 0},
      {J, 5, Qt::Key_Return, Qt::NoModifier, true, true, J, "", "", 0},
      {J, 5, Qt::Key_Shift, Qt::ShiftModifier, false, true, J, "", "", 0},
      {J, 5, Qt::Key_1, Qt::NoModifier, false, true, J, "", "", 0},
  };
  for (const char* language : {"en", "es"}) {
    ASSERT_TRUE(select_ui_language(language));
    const bool es = QByteArray(language) == "es";
    for (const auto& c : cases) {
      int assigns = 0;
      // Installed anew for each row, so that it counts into this row's assigns and answers with
      // this row's refused.
      w.on_assign_global_shortcut([&](QString, int, bool, bool, bool, bool) {
        ++assigns;
        return !c.refused;
      });
      // The rows that start at AwaitingEnter skip the capture itself, so the key it would have
      // stored is supplied here.
      w.set_pending_key("F1");
      w.set_pending_action(c.action);
      w.set_capture_state(c.state);
      // Cleared after the other setters and before the key, so any text found afterwards was
      // written by this key.
      w.set_shortcut_status_text("");
      const std::string label = std::to_string(c.state) + " action " + std::to_string(c.action) + " key " +
                                std::to_string(c.key) + (c.repeat ? " repeat" : "") + (c.refused ? " refused" : "") +
                                " " + language;
      EXPECT_EQ(w.capture_key(c.key, int(c.modifiers), c.repeat), c.used) << label;
      EXPECT_EQ(w.capture_state(), c.state_after) << label;
      // The action survives every outcome, including a cancel and a confirmed assignment.
      EXPECT_EQ(w.pending_action(), c.action) << label;
      EXPECT_EQ(w.shortcut_status_text(), es ? c.status_es : c.status_en) << label;
      EXPECT_EQ(assigns, c.assigns) << label;
    }
  }
}

// Walks one capture from start to finish, where CaptureTable checks single steps: modifiers go
// down, F1 completes the combination, Enter confirms it and a release ends it.
TEST_F(SettingsWindowFacade, CtrlShiftF1IsCapturedOnTheF1AndConfirmedOnce) {
  std::vector<std::string> assigned;
  w.on_assign_global_shortcut([&](QString key, int action, bool control, bool shift, bool alt, bool meta) {
    // Only modifiers that are set add a word, so the string compared below also shows that alt and
    // meta stayed off.
    assigned.push_back(key.toStdString() + " " + std::to_string(action) + (control ? " ctrl" : "") +
                       (shift ? " shift" : "") + (alt ? " alt" : "") + (meta ? " meta" : ""));
    return true;
  });
  w.set_pending_action(ShortcutAction::PlayPauseQueue);
  w.set_capture_state(ShortcutCapture::Capturing);
  EXPECT_TRUE(w.capture_key(Qt::Key_Control, Qt::ControlModifier, false));
  EXPECT_TRUE(w.capture_key(Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier, false));
  // Two modifier presses have been used up, but the capture still waits for a key that can
  // complete the shortcut.
  EXPECT_EQ(w.capture_state(), ShortcutCapture::Capturing);
  EXPECT_EQ(w.pending_action(), ShortcutAction::PlayPauseQueue);
  EXPECT_TRUE(w.capture_key(Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier, false));
  EXPECT_EQ(w.capture_state(), ShortcutCapture::AwaitingEnter);
  EXPECT_EQ(w.pending_key(), "F1");
  // This Enter carries no modifiers, yet ctrl and shift reach the handler: they were stored when
  // F1 was captured, not read from the confirming key.
  EXPECT_TRUE(w.capture_key(Qt::Key_Return, Qt::NoModifier, false));
  // The auto-repeat of that Enter, and then another press of it, are swallowed in JustEnded;
  // otherwise they would go on to whatever has focus, or assign the shortcut again.
  EXPECT_TRUE(w.capture_key(Qt::Key_Return, Qt::NoModifier, true));
  EXPECT_TRUE(w.capture_key(Qt::Key_Return, Qt::NoModifier, false));
  EXPECT_EQ(assigned, (std::vector<std::string>{"F1 5 ctrl shift"}));
  // The release moves JustEnded to Idle and reports that it was used. A second release finds
  // nothing to end, and from then on Enter passes through again.
  EXPECT_TRUE(w.capture_release());
  EXPECT_EQ(w.capture_state(), ShortcutCapture::Idle);
  EXPECT_FALSE(w.capture_release());
  EXPECT_FALSE(w.capture_key(Qt::Key_Return, Qt::NoModifier, false));
}

// The capture still goes on to AwaitingEnter for such a key, and pending_key gets a text that is
// neither empty nor the typed character.
TEST_F(SettingsWindowFacade, AKeyWithoutANameIsCapturedAsATextThatNamesNoKey) {
  w.set_pending_action(3);
  w.set_capture_state(ShortcutCapture::Capturing);
  EXPECT_TRUE(w.capture_key(Qt::Key_Eacute, Qt::NoModifier, false));
  EXPECT_EQ(w.capture_state(), ShortcutCapture::AwaitingEnter);
  EXPECT_FALSE(w.pending_key().isEmpty());
  EXPECT_NE(w.pending_key(), "É");
}

// Capturing and AwaitingEnter end with the cancelled message. JustEnded also returns to Idle, but
// silently, because that capture was already over. With action 65 no valid capture is under way,
// so leaving the section changes neither state nor text.
TEST_F(SettingsWindowFacade, LeavingTheShortcutsSectionEndsACapture) {
  const struct {
    int state;
    int action;
    int after;
    bool cancelled;
  } cases[] = {{ShortcutCapture::Capturing, 7, ShortcutCapture::Idle, true},
               {ShortcutCapture::AwaitingEnter, 7, ShortcutCapture::Idle, true},
               {ShortcutCapture::JustEnded, 7, ShortcutCapture::Idle, false},
               {ShortcutCapture::Idle, 7, ShortcutCapture::Idle, false},
               {ShortcutCapture::Capturing, 65, ShortcutCapture::Capturing, false}};
  for (const auto& c : cases) {
    // The case before ended on Servers, so the window must return to the shortcuts section first;
    // without this, the later switch to Servers would not be a change of section.
    w.set_current_section(SettingsSection::KeyboardShortcuts);
    w.set_pending_action(c.action);
    w.set_capture_state(c.state);
    // Emptied just before the switch, so the message can only come from leaving the section.
    w.set_shortcut_status_text("");
    w.set_current_section(SettingsSection::Servers);
    EXPECT_EQ(w.capture_state(), c.after) << c.state;
    EXPECT_EQ(w.shortcut_status_text(), c.cancelled ? "Shortcut editing cancelled." : "") << c.state;
  }
}

// The log records which handlers ran and in which order, while the return value of route_key()
// tells whether one of them took the key.
TEST_F(SettingsWindowFacade, RoutingGoesToShortcutsThenEscapeClosesThenCartKeys) {
  std::vector<std::string> log;
  bool shortcut_takes = false;
  // Sees each key first; shortcut_takes decides whether routing stops here or goes on.
  w.on_shortcut_key_pressed([&](KeyEvent e) {
    log.push_back("shortcut " + e.text.toStdString() + (e.shift ? " shift" : ""));
    return shortcut_takes;
  });
  w.on_close_requested([&] { log.push_back("close"); });
  w.on_cart_key_pressed([&](QString key, bool repeat) {
    log.push_back("cart " + key.toStdString() + (repeat ? " repeat" : ""));
    // Only "1" counts as a cart key here, so a taken and an untaken cart key can be told apart.
    return key == "1";
  });
  // Shift doesn't keep Escape from closing the window once the shortcut handler has declined it.
  EXPECT_TRUE(w.route_key(Qt::Key_Escape, Qt::ShiftModifier, false));
  EXPECT_TRUE(w.route_key(Qt::Key_1, Qt::NoModifier, false));
  // The cart handler is told about the repeat and declines, so the key is left unused.
  EXPECT_FALSE(w.route_key(Qt::Key_2, Qt::NoModifier, true));
  // With Control held, the key is offered to the shortcuts but not to the carts: the log has
  // "shortcut 1" with no cart entry after it.
  EXPECT_FALSE(w.route_key(Qt::Key_1, Qt::ControlModifier, false));
  shortcut_takes = true;
  // A shortcut handler that takes Escape keeps the window open, so no second "close" is logged.
  EXPECT_TRUE(w.route_key(Qt::Key_Escape, Qt::NoModifier, false));
  EXPECT_EQ(log, (std::vector<std::string>{"shortcut Escape shift", "close", "shortcut 1", "cart 1", "shortcut 2",
                                           "cart 2 repeat", "shortcut 1", "shortcut Escape"}));
}

TEST_F(SettingsWindowFacade, FocusRequestRunsOnlyWhileAskedAndClearsItselfOnItsFirstTick) {
  EXPECT_FALSE(w.timer_running());
  w.set_focus_section_list(true);
  // Asking twice is the same as asking once: a single tick clears the request and stops the timer.
  w.set_focus_section_list(true);
  EXPECT_TRUE(w.timer_running());
  w.tick();
  EXPECT_FALSE(w.focus_section_list());
  EXPECT_FALSE(w.timer_running());
}

// The cell always keeps 16 between content and the room for the page: content is the larger of the
// visible height and minimum + 16, and the page gets its preferred height, held between the
// minimum and content - 16.
TEST(PageCell, PageTakesItsPreferredHeightWithinTheColumnNeverBelowItsMinimum) {
  const struct {
    // The first three columns are the input, the last two the expected result. For 300, 400, 400
    // the content is 400 + 16 = 416 and the page 400; with a minimum of 200 the content stays at
    // 300 and the page is cut to 300 - 16 = 284.
    float visible, preferred, minimum, content, page;
  } cases[] = {
      {300, 400, 400, 416, 400},  // the minimum decides the content
      {300, 400, 200, 300, 284},  // the inner height, not the preferred one
      {600, 250, 250, 600, 250},  // spare height stays below the page
      {300, 100, 200, 300, 200},  // never below the minimum
      {50, 0, 0, 50, 0},
  };
  for (const auto& c : cases) {
    const PageCell cell = page_cell(c.visible, c.preferred, c.minimum);
    EXPECT_EQ(cell.content_height, c.content) << c.visible << " " << c.preferred << " " << c.minimum;
    EXPECT_EQ(cell.page_height, c.page) << c.visible << " " << c.preferred << " " << c.minimum;
  }
}

}  // namespace
}  // namespace tarvik::settings_window_test
