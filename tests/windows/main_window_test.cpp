// The main window's interface without its view: initial values in both
// languages, when properties notify, the callback slots, the public functions'
// gates and the four 20 ms request machines driven tick by tick.
#include "windows/main_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>
#include <climits>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ui/initial_values.h"
#include "tests/support/ui/qt_app.h"
#include "windows/ui_language.h"

namespace tarvik::main_window_test {
namespace {

// Gives each test a window of its own whose timers stand still until tick_timers() is called, so
// that a request machine can be checked between two steps. The interface language is selected for
// the process and not for one window, so the fixture puts English back on both sides of a test.
class MainWindowFacade : public ::testing::Test {
 protected:
  // The window is a member and so already exists here, with its start-up focus request pending.
  // Switching to manual timers before an event loop gets a turn keeps that request where the tests
  // expect it.
  void SetUp() override {
    select_ui_language("en");
    w.set_manual_timers(true);
  }
  // Also runs after a failed assertion has left a test early, so a test that stopped in Spanish
  // does not pass that language on to the next one.
  void TearDown() override { select_ui_language("en"); }
  QApplication& app = test::qt_app();  // before the window: its timers need the application
  MainWindow w;
};

using Initial = test::InitialValue;

// The escapes are the minus sign U+2212 and the infinity sign. An ASCII hyphen in place of the
// first looks much the same but would not compare equal.
const QString kMinusInfinity = QStringLiteral("\u2212\u221e dBFS");

// Lists property name, starting value and Spanish value. The last is left empty where the language
// makes no difference: "mixer_title" has both texts, "server_mount" has one. A changed default or
// a reworded starting text must be changed here as well.
std::vector<Initial> initial_values() {
  return {
      {"audio_ready", false, {}},
      {"status_text", "Starting audio…", "Iniciando audio…"},
      {"status_summary", "", {}},
      {"diagnostics_text", "", {}},
      {"spoken_notice", "", {}},
      {"master_level_text", kMinusInfinity, {}},
      {"live_levels", false, {}},
      {"settings_status", "", {}},
      {"monitoring", false, {}},
      {"crossfader", 0.0f, {}},
      {"master_volume", 80.0f, {}},
      {"headphone_volume", 80.0f, {}},
      {"mixer_title", "Mixer", "Mezclador"},
      {"master_volume_label", "Master volume", "Volumen maestro"},
      {"headphone_volume_label", "Headphone volume", "Volumen de auriculares"},
      {"crossfader_label", "Crossfader, deck A to deck B", "Fundido cruzado, reproductor A a B"},
      {"deck_row_a", QVariant::fromValue(DeckRow{}), {}},
      {"deck_row_b", QVariant::fromValue(DeckRow{}), {}},
      {"microphone_enabled", false, {}},
      {"microphone_starting", false, {}},
      {"microphones_refreshing", false, {}},
      {"microphone_muted", false, {}},
      {"microphone_volume", 100.0f, {}},
      {"microphone_status", "Microphone inactive", "Micrófono inactivo"},
      {"microphone_level_text", kMinusInfinity, {}},
      {"microphone_index", 0, {}},
      {"microphone_title", "Microphone", "Micrófono"},
      {"microphone_volume_label", "Microphone volume", "Volumen del micrófono"},
      {"voice_filter", 0, {}},
      {"voice_compression", 0, {}},
      {"ducking_enabled", true, {}},
      {"ducking_threshold", -42.0f, {}},
      {"ducking_reduction", -12.0f, {}},
      {"ducking_attack", 80.0f, {}},
      {"ducking_release", 900.0f, {}},
      {"ducking_status", "Music at normal level", "Música a volumen normal"},
      {"output_index", 0, {}},
      {"output_status", "", {}},
      {"outputs_refreshing", false, {}},
      {"headphone_output_index", 0, {}},
      {"headphone_status", "", {}},
      {"headphone_ready", false, {}},
      {"headphone_opening", false, {}},
      {"queue_active", false, {}},
      {"queue_paused", false, {}},
      {"queue_crossfading", false, {}},
      {"queue_has_current", false, {}},
      {"queue_can_undo", false, {}},
      {"queue_count", 0, {}},
      {"queue_crossfade_seconds", 3, {}},
      {"stop_after_current", false, {}},
      {"selected_queue_row", 0, {}},
      {"selected_track_text", "Queue is empty", "La cola está vacía"},
      {"queue_list_description", "Queue is empty", "La cola está vacía"},
      {"queue_notice", "Add local tracks to the queue.", "Añade pistas locales a la cola."},
      {"queue_status_text", "No track playing.", "No hay ninguna pista reproduciéndose."},
      {"move_to_position", 1, {}},
      {"queue_list_has_focus", false, {}},
      {"cart_duck_db", -12.0f, {}},
      {"broadcast_active", false, {}},
      {"broadcast_state", "Disconnected", "Desconectado"},
      {"connected_server_count", 0, {}},
      {"server_status_text", "", {}},
      {"server_problem_text", "", {}},
      {"server_count", 0, {}},
      {"selected_server", -1, {}},
      {"server_name", "", {}},
      {"server_host", "", {}},
      {"server_port", 8005, {}},
      {"server_mount", "/live", {}},
      {"server_username", "", {}},
      {"server_tls", false, {}},
      {"server_bitrate", 1, {}},
      {"server_message", "", {}},
      {"server_removal_pending", false, {}},
      {"now_playing", "Live broadcast", "Emisión en vivo"},
      {"metadata_status", "", {}},
      {"current_broadcast_title", "", {}},
      {"manual_metadata_enabled", false, {}},
      {"manual_metadata_artist", "", {}},
      {"manual_metadata_title", "", {}},
      {"language", 0, {}},
      {"show_queue", false, {}},
      {"show_carts", true, {}},
      {"show_diagnostics", false, {}},
      {"pending_view_action", 0, {}},
      {"overlay_mode", 0, {}},
      {"focus_request_kind", 0, {}},
      {"focus_request_state", 0, {}},
      {"focus_target", 0, {}},
      {"queue_focus_serial", 0, {}},
      {"queue_focus_announce", false, {}},
      {"initial_focus_pending", true, {}},
      {"monitoring_has_focus", false, {}},
      {"connect_allowed", false, {}},
      {"microphone_toggle_allowed", false, {}},
      {"microphone_button_available", false, {}},
      {"queue_has_upcoming", false, {}},
      {"queue_play_allowed", false, {}},
      {"next_track_allowed", false, {}},
      {"save_playlist_allowed", false, {}},
      {"stop_after_current_allowed", false, {}},
      {"crossfader_steps_allowed", false, {}},
      {"queue_focus_allowed", true, {}},
      {"deck_controls_a", QVariant::fromValue(DeckControls{}), {}},
      {"deck_controls_b", QVariant::fromValue(DeckControls{}), {}},
      {"engine_status_line", "Starting audio…  ", "Iniciando audio…  "},
  };
}

// Picks out the properties that initial_values() has no row for. The constant ones are the list
// models, which ModelsStartEmptyAndStayTheSameObject checks instead; the three theme properties
// are told by name.
bool is_model_or_theme(const QMetaProperty& p) {
  const QByteArray name = p.name();
  return p.isConstant() || name == "dark_theme" || name == "theme_background" || name == "theme_foreground";
}

TEST_F(MainWindowFacade, EveryPropertyStartsAtItsValueInBothLanguages) {
  const auto table = initial_values();
  // The predicate goes along with the table so that the properties without a row can be told from
  // ones that were forgotten.
  test::expect_initial_values(w, table, is_model_or_theme);
}

// Finds the models through the meta-object and not by a list of getters, so a constant property
// added later is checked without a change to the loop. The pointer has to stay the same because a
// constant property has no change signal: a view bound to it would go on using the old model.
TEST_F(MainWindowFacade, ModelsStartEmptyAndStayTheSameObject) {
  const QMetaObject* mo = w.metaObject();
  int models = 0;
  // Starting at propertyOffset() leaves out what the base classes declare, such as QObject's
  // objectName.
  for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
    if (!mo->property(i).isConstant()) continue;
    // value() gives null when the property holds something else, so a constant property that is
    // not a list model stops the test with its name.
    auto* model = mo->property(i).read(&w).value<ListModelBase*>();
    ASSERT_NE(model, nullptr) << mo->property(i).name();
    if (std::string(mo->property(i).name()) == "queue_rows") {
      // The upcoming list is never empty: an empty queue shows one row.
      EXPECT_EQ(model->count(), 1);
      EXPECT_EQ(model->at(0).toString(), "Queue is empty");
    } else {
      EXPECT_EQ(model->count(), 0) << mo->property(i).name();
    }
    EXPECT_EQ(mo->property(i).read(&w).value<ListModelBase*>(), model);
    ++models;
  }
  // Guards against a loop that found too few models, or none, and passed for that reason. A model
  // added to the window needs this number raised.
  EXPECT_EQ(models, 12);
  // The property and the C++ getter must hand out one object, or rows written through the getter
  // would not reach the view.
  EXPECT_EQ(w.property("effect_pads").value<ListModelBase*>(), &w.effect_pads());
}

TEST_F(MainWindowFacade, DefaultDeckRowIsAnEmptyDeck) {
  const DeckRow row = w.deck_row_a();
  EXPECT_EQ(row.time_text, "0:00 / 0:00");
  EXPECT_EQ(row.title, "No track loaded");
  EXPECT_TRUE(row.effective_bpm_text.isEmpty() && row.bpm_text.isEmpty() && row.tempo_text.isEmpty());
  EXPECT_EQ(row.volume, 100.0f);
  EXPECT_FALSE(row.loaded || row.loading || row.playing || row.prelistening || row.bpm_manual || row.bpm_save_failed);
  // The counts tie this test to the fields of both row types: a property added to or taken from
  // either one fails here until its number is adapted.
  EXPECT_EQ(DeckRow::staticMetaObject.propertyCount(), 21);
  EXPECT_EQ(CartPadRow::staticMetaObject.propertyCount(), 12);
}

// Two texts start out as translated defaults. The status line is then written by the program and
// the broadcast state is left alone, so a language switch may change the second but not the first.
TEST_F(MainWindowFacade, TextsFollowTheLanguageUntilTheProgramWritesThem) {
  QSignalSpy status(&w, &MainWindow::status_text_changed);
  QSignalSpy state(&w, &MainWindow::broadcast_state_changed);
  w.set_status_text("Audio ready");
  EXPECT_EQ(status.count(), 1);
  ASSERT_TRUE(select_ui_language("es"));
  EXPECT_EQ(w.status_text(), "Audio ready");
  // Still the one signal from the write above; the switch to Spanish must not announce a text that
  // stayed as it was.
  EXPECT_EQ(status.count(), 1);
  EXPECT_EQ(w.broadcast_state(), "Desconectado");
  // The switch itself notifies, because "Disconnected" became "Desconectado" without a call to the
  // setter. Without that signal a bound view would keep the English word.
  EXPECT_EQ(state.count(), 1);
  ASSERT_TRUE(select_ui_language("en"));
  EXPECT_EQ(w.broadcast_state(), "Disconnected");
  EXPECT_EQ(ui_language(), "en");
}

// Results are spoken once: from the pass after audio became ready on (the
// start-up's own texts are no result), the sentences of one pass together and
// each once, again when it comes again later, never for a language switch.
TEST_F(MainWindowFacade, ResultsAreSpokenOnceFromThePassAfterAudioIsReady) {
  // A pass is what lies between two deliveries of posted events. The setters only collect texts,
  // and sendPostedEvents() ends the pass, so the count is read after it.
  QSignalSpy spoken(&w, &MainWindow::spoken_notice_changed);
  w.set_status_text("Could not list microphones");
  w.set_audio_ready(true);
  // Written after audio became ready but in the same pass, so it still belongs to the start-up and
  // stays silent like the text before it.
  w.set_status_text("Ready");
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(spoken.count(), 0);

  w.set_status_text("Loaded a.wav");
  w.set_queue_notice("Added 2 tracks to the queue.");
  // The same words as the status line a moment ago, by another way in. The spoken text below holds
  // them once, followed by the queue notice.
  w.announce("Loaded a.wav");
  EXPECT_EQ(spoken.count(), 0) << "spoken after the pass";
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(spoken.count(), 1);
  EXPECT_EQ(w.spoken_notice(), "Loaded a.wav. Added 2 tracks to the queue.");

  // Neither text ends in a full stop; joined, both get one.
  w.set_microphone_status("Microphone on");
  w.set_broadcast_state("Connecting");
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(spoken.count(), 2);
  EXPECT_EQ(w.spoken_notice(), "Microphone on. Connecting.");

  w.set_status_text("Loading deck A…");
  QCoreApplication::sendPostedEvents();
  w.set_status_text("Loaded a.wav");
  QCoreApplication::sendPostedEvents();
  // Two passes, two results: the count goes from 2 to 4. "Loaded a.wav" was spoken earlier in this
  // test, but with another text said in between it counts as a new result.
  ASSERT_EQ(spoken.count(), 4);
  EXPECT_EQ(w.spoken_notice(), "Loaded a.wav");

  // The rewrites that follow a language switch are old results in new words, so they add nothing
  // to the count of 4. The emptied status line is silent too.
  w.set_language(Language::Spanish);
  w.set_status_text("Cargado: a.wav");
  w.set_broadcast_state("Conectando");
  w.set_status_text("");
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(spoken.count(), 4);
}

// One result showing in two texts is said once: the broadcast state and the
// status line in one pass, the queue's notice and the status line in passes
// of their own; the same words are said again once they are a new result.
TEST_F(MainWindowFacade, AResultInTwoTextsIsSpokenOnce) {
  // Drives four text setters through a table in which each row builds on the texts left by the
  // rows before it, so the order of the rows is part of the test.
  QSignalSpy spoken(&w, &MainWindow::spoken_notice_changed);
  w.set_audio_ready(true);
  QCoreApplication::sendPostedEvents();
  w.set_broadcast_state("Connecting");
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(spoken.count(), 1);

  struct Step {
    // A pointer to the setter lets a row say which of the window's texts it writes.
    void (MainWindow::*write)(QString);
    const char* text;
    const char* spoken;  // nullptr: nothing new is said; "pass": the next write is in the same pass
  };
  // Case and a closing full stop do not make a new result: "Disconnected." covers "Disconnected",
  // and "crossfading into B.wav" is silent after "Crossfading into b.wav.". Clearing a text is
  // silent as well. The crossfade sentence is said again after "Loaded b.wav" and "Added 2 tracks
  // to the queue." have come in between. "Desk mic" stands inside "Microphone active: Desk mic 2"
  // but not at its end, and is therefore spoken.
  const Step steps[] = {
      {&MainWindow::set_status_text, "Disconnected.", "pass"},
      {&MainWindow::set_broadcast_state, "Disconnected", "Disconnected."},
      {&MainWindow::set_queue_notice, "Crossfading into b.wav.", "Crossfading into b.wav."},
      {&MainWindow::set_status_text, "Crossfading into b.wav.", nullptr},
      {&MainWindow::set_queue_notice, "", nullptr},
      {&MainWindow::set_status_text, "crossfading into B.wav", nullptr},
      {&MainWindow::set_queue_notice, "Crossfading into b.wav.", nullptr},
      {&MainWindow::set_status_text, "Loaded b.wav", "Loaded b.wav"},
      {&MainWindow::set_queue_notice, "Added 2 tracks to the queue.", "Added 2 tracks to the queue."},
      {&MainWindow::set_queue_notice, "", nullptr},
      {&MainWindow::set_queue_notice, "Crossfading into b.wav.", "Crossfading into b.wav."},
      // The device in the status line and as the microphone's state, in either order.
      {&MainWindow::set_microphone_status, "Desk mic", "pass"},
      {&MainWindow::set_status_text, "Microphone active: Desk mic", "Microphone active: Desk mic"},
      {&MainWindow::set_status_text, "Microphone off.", "pass"},
      {&MainWindow::set_microphone_status, "Microphone inactive", "Microphone off. Microphone inactive."},
      {&MainWindow::set_status_text, "Microphone active: Desk mic 2", "pass"},
      {&MainWindow::set_microphone_status, "Desk mic 2", "Microphone active: Desk mic 2"},
      {&MainWindow::set_microphone_status, "Desk mic", "Desk mic"},
      // Ending in another text's words within a word is another result.
      {&MainWindow::set_broadcast_state, "Connecting", "Connecting"},
      {&MainWindow::set_status_text, "Reconnecting", "Reconnecting"},
  };
  // Starts from the signals already counted, here the one for "Connecting", and goes up with each
  // row that expects speech.
  int said = spoken.count();
  for (const Step& step : steps) {
    (w.*step.write)(QString::fromUtf8(step.text));
    // Moves on without delivering the posted events, so this row's text is still waiting when the
    // next row writes its own, and the next row's expectation covers both. string_view compares
    // the characters; comparing the two pointers would not be reliable for equal literals.
    if (step.spoken && std::string_view(step.spoken) == "pass") continue;
    QCoreApplication::sendPostedEvents();
    if (step.spoken) {
      // An assertion and not an expectation: after one missed announcement the count would be off
      // for the rows that follow.
      ASSERT_EQ(spoken.count(), ++said) << step.text;
      EXPECT_EQ(w.spoken_notice(), QString::fromUtf8(step.spoken));
    } else {
      EXPECT_EQ(spoken.count(), said) << step.text << " said again";
    }
  }
}

// Each action's outcome is spoken, also in the words of the one before (the
// same device opened twice, the same key refused twice); a rewrite of the
// line in the same words is none, and an outcome shown by its change and
// marked as a result in the same pass is spoken once.
TEST_F(MainWindowFacade, ANewResultInTheLastResultsWordsIsSpokenAgain) {
  // Rows marked as results go through set_status_result(), the others through set_status_text().
  // The words are nearly the same throughout, so what decides between speech and silence is how a
  // text was written.
  QSignalSpy spoken(&w, &MainWindow::spoken_notice_changed);
  w.set_audio_ready(true);
  QCoreApplication::sendPostedEvents();
  const struct {
    bool result;  // set_status_result, else set_status_text
    const char* text;
    bool same_pass;  // the next write comes in the same pass
    const char* spoken;  // nullptr: nothing new is said
  } steps[] = {
      {true, "Headphone output ready.", false, "Headphone output ready."},
      {false, "Headphone output ready.", false, nullptr},
      {true, "Headphone output ready.", false, "Headphone output ready."},
      {true, "Headphone output ready.", false, "Headphone output ready."},
      {false, "Audio output changed.", true, nullptr},
      {true, "Audio output changed.", false, "Audio output changed."},
      {false, "audio output changed", false, nullptr},
  };
  // Taken from the spy and not assumed to be zero, so the rows are counted from wherever the
  // start-up left it.
  int said = spoken.count();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.text);
    // Each result takes an Action::next() of its own. That sets row three apart from row two,
    // which has the same words but carries no action and stays silent.
    if (step.result) w.set_status_result({step.text, Action::next(Action::DeviceChoice)});
    else w.set_status_text(step.text);
    // Holds back the delivery after "Audio output changed." so that the result in the next row
    // falls into the same pass. The two writes together must raise the count by one.
    if (step.same_pass) continue;
    QCoreApplication::sendPostedEvents();
    if (step.spoken) {
      ASSERT_EQ(spoken.count(), ++said);
      EXPECT_EQ(w.spoken_notice(), step.spoken);
    } else {
      EXPECT_EQ(spoken.count(), said) << "said again";
    }
  }
}

// Texts said together end as sentences, in either language; one said alone
// is said as it stands.
TEST_F(MainWindowFacade, TextsSaidTogetherEndAsSentences) {
  // The start-up pass has to be over before the first case, or its texts would count as start-up
  // texts and stay silent.
  w.set_audio_ready(true);
  QCoreApplication::sendPostedEvents();
  struct Case {
    const char* state;
    const char* reason;
    const char* spoken;
  };
  // In the first case the state gets a full stop and the reason keeps the one it has. In the
  // second both lack one and both get it. In the third the state is said alone and stays without.
  const Case cases[] = {
      {"Some servers are not connected", "Backup: Could not connect to Harbor. Check the server, port and network.",
       "Some servers are not connected. Backup: Could not connect to Harbor. Check the server, port and network."},
      {"Algunos servidores no están conectados", "Backup: No se pudo conectar",
       "Algunos servidores no están conectados. Backup: No se pudo conectar."},
      {"Broadcasting", "", "Broadcasting"},
  };
  for (const Case& c : cases) {
    w.set_broadcast_state(QString::fromUtf8(c.state));
    // An empty reason is not announced at all, which leaves the state as the single text of its
    // pass.
    if (*c.reason) w.announce(QString::fromUtf8(c.reason));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(w.spoken_notice(), QString::fromUtf8(c.spoken));
  }
  // The first text already ends in a full stop and must not get a second one. The two are also in
  // different languages, which makes no difference to how they are joined.
  w.set_status_text("Microphone disconnected or unavailable. You can try enabling it again.");
  w.set_microphone_status("Micrófono inactivo");
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(w.spoken_notice(),
            "Microphone disconnected or unavailable. You can try enabling it again. Micrófono inactivo.");
}

// A switch that takes long to relabel the windows (a busy machine) still
// counts the texts the program rewrites after it in the new language as the
// same results, not new ones.
TEST_F(MainWindowFacade, TextsRewrittenAfterASlowLanguageSwitchAreNotSpoken) {
  // Differs from the switch in ResultsAreSpokenOnceFromThePassAfterAudioIsReady in that time
  // passes and events are handled before the texts are rewritten. A rule that covered just the
  // pass of the switch, or a short time after it, would speak here.
  QSignalSpy spoken(&w, &MainWindow::spoken_notice_changed);
  w.set_audio_ready(true);
  QCoreApplication::sendPostedEvents();
  w.set_broadcast_state("Connecting");
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(spoken.count(), 1);
  w.set_language(Language::Spanish);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the windows being relabelled
  // Ends the pass in which the language changed, so both rewrites below fall into a later one.
  QCoreApplication::processEvents();
  w.set_broadcast_state("Conectando");  // the next tick, in the new language
  // The status line has not shown this text before in any language during the test, yet it is
  // silent as well: what counts is that it comes with the switch, not that it translates a text
  // already spoken.
  w.set_status_text("Auriculares desactivados");
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(spoken.count(), 1) << w.spoken_notice().toStdString();
  w.set_language(Language::English);
}

// Bindings rely on a write of the same value sending no signal. The test goes through a number, a
// text and a whole row.
TEST_F(MainWindowFacade, WritesNotifyOnlyOnADifference) {
  QSignalSpy volume(&w, &MainWindow::master_volume_changed);
  w.set_master_volume(80.0f);
  EXPECT_EQ(volume.count(), 0);
  w.set_master_volume(55.5f);
  EXPECT_EQ(volume.count(), 1);
  w.set_master_volume(55.5f);
  EXPECT_EQ(volume.count(), 1);
  // NaN is not equal to itself, so each write of it counts as a difference, even over another NaN:
  // one signal from 55.5 and two from here make three.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  w.set_master_volume(nan);
  w.set_master_volume(nan);
  EXPECT_EQ(volume.count(), 3);

  QSignalSpy text(&w, &MainWindow::status_text_changed);
  w.set_status_text("Starting audio…");  // equal to the text shown
  EXPECT_EQ(text.count(), 0);
  w.set_status_text("Decoding local audio…");
  EXPECT_EQ(text.count(), 1);

  QSignalSpy row_a(&w, &MainWindow::deck_row_a_changed);
  QSignalSpy row_b(&w, &MainWindow::deck_row_b_changed);
  // A row made by default equals the one the window starts with, so writing it is no change.
  DeckRow row;
  w.set_deck_row_a(row);
  EXPECT_EQ(row_a.count(), 0);
  row.title = "Intro";
  w.set_deck_row_a(row);
  w.set_deck_row_a(row);
  EXPECT_EQ(row_a.count(), 1);
  EXPECT_EQ(row_b.count(), 0);
  // The rows are compared field by field, so a single NaN makes a row differ from its own copy.
  // Both writes notify, and the count goes from 1 to 3.
  row.position = nan;
  w.set_deck_row_a(row);
  w.set_deck_row_a(row);
  EXPECT_EQ(row_a.count(), 3);
}

// An empty slot answers with the default of its return type: false, an empty text, or nothing. The
// same answer comes back when a handler invokes its own slot, which keeps such a handler from
// calling itself without end.
TEST_F(MainWindowFacade, CallbacksWithoutHandlerOrNestedReturnTheDefault) {
  EXPECT_FALSE(w.invoke_cart_key_pressed("1", false));
  EXPECT_EQ(w.invoke_apply_bpm_entry(0, "128"), QString());
  EXPECT_FALSE(w.invoke_shortcut_key_pressed(KeyEvent{}, false));
  w.invoke_stop_all_carts();  // nothing installed: nothing happens

  int depth = 0;
  std::vector<bool> nested_results;
  std::vector<QString> nested_texts;
  w.on_cart_key_pressed([&](QString key, bool) {
    ++depth;
    // The slot is in use at this moment, so the inner call returns false at once and depth stays
    // at 1.
    nested_results.push_back(w.invoke_cart_key_pressed(key, false));
    return true;
  });
  w.on_apply_bpm_entry([&](int deck, QString text) {
    nested_texts.push_back(w.invoke_apply_bpm_entry(deck, text));
    return QStringLiteral("Enter a BPM value between 20 and 400.");
  });
  EXPECT_TRUE(w.invoke_cart_key_pressed("1", false));
  EXPECT_EQ(depth, 1);
  EXPECT_EQ(nested_results, std::vector<bool>{false});
  // The outer call still gets the handler's own text; the empty one went to the call made inside
  // it.
  EXPECT_EQ(w.invoke_apply_bpm_entry(0, "19"), "Enter a BPM value between 20 and 400.");
  EXPECT_EQ(nested_texts, std::vector<QString>{QString()});
  // The slot works again once the handler returned.
  EXPECT_TRUE(w.invoke_cart_key_pressed("2", false));

  std::vector<int> calls;
  w.on_play_cart([&](int slot, bool) { calls.push_back(slot); });
  // A second installation replaces the first handler and does not add to it: slot 3 arrives once,
  // as 100 + 3.
  w.on_play_cart([&](int slot, bool) { calls.push_back(100 + slot); });
  w.invoke_play_cart(3, false);
  EXPECT_EQ(calls, std::vector<int>{103});
}

// The observer hears of installations made after it was set, by the setter's name without "on_".
// Calling the handlers is not needed for a report.
TEST_F(MainWindowFacade, InstallersAreReportedInOrder) {
  std::vector<std::string> names;
  w.set_install_observer([&](std::string_view n) { names.emplace_back(n); });
  w.on_language_changed([](int) {});
  w.on_refresh_levels([] {});
  w.on_voice_processing_changed([](int, int) {});
  EXPECT_EQ(names, (std::vector<std::string>{"language_changed", "refresh_levels", "voice_processing_changed"}));
}

using MainWindowFacadeDeathTest = MainWindowFacade;

// A handler that installs a new handler into its own slot would replace the function that is still
// running. The window ends the process instead, with a message that holds the words matched here.
// The "DeathTest" at the end of the suite's name makes GoogleTest run it ahead of the other
// suites.
TEST_F(MainWindowFacadeDeathTest, InstallingWhileTheHandlerRunsAborts) {
  // This style starts the test program anew for the child process and does not just fork the
  // running one, which matters once the toolkit has threads. The statement runs in that child, so
  // the window of this process is untouched.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        w.on_stop_all_carts([this] { w.on_stop_all_carts([] {}); });
        w.invoke_stop_all_carts();
      },
      "installed while it runs");
}

// The first round checks two things: no handler is called, and the shown state does not move
// either. A switch that flipped without a message would show something the engine was not told.
TEST_F(MainWindowFacade, TogglesSendNothingBeforeAudioIsReady) {
  std::vector<std::string> sent;
  w.on_monitoring_toggled([&](bool on) { sent.push_back(on ? "monitoring on" : "monitoring off"); });
  w.on_microphone_toggled([&](bool on) { sent.push_back(on ? "mic on" : "mic off"); });
  w.on_microphone_mute_toggled([&](bool m) { sent.push_back(m ? "muted" : "unmuted"); });
  w.toggle_monitoring();
  w.toggle_microphone();
  w.toggle_microphone_mute();
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(w.monitoring());
  EXPECT_FALSE(w.microphone_muted());

  w.set_audio_ready(true);
  // Monitoring and mute change their own property together with the message. The microphone sends
  // its message and leaves the property to be written later.
  w.toggle_monitoring();
  w.toggle_microphone();
  w.toggle_microphone_mute();
  EXPECT_EQ(sent, (std::vector<std::string>{"monitoring on", "mic on", "muted"}));
  EXPECT_TRUE(w.monitoring());
  EXPECT_TRUE(w.microphone_muted());
  // The microphone follows the engine's report, never the toggle.
  EXPECT_FALSE(w.microphone_enabled());
  // Stands in for the engine's report. The next toggle reads this value and so asks for "mic off",
  // and again leaves the property as it is.
  w.set_microphone_enabled(true);
  w.toggle_microphone();
  EXPECT_EQ(sent.back(), "mic off");
  EXPECT_TRUE(w.microphone_enabled());
}

// Audio is made ready first, since that gate would otherwise hide the other two. These are then
// closed one at a time, so each must hold back the toggle by itself; with both open the message
// goes out.
TEST_F(MainWindowFacade, MicrophoneToggleWaitsWhileStartingOrRefreshing) {
  int sent = 0;
  w.on_microphone_toggled([&](bool) { ++sent; });
  w.set_audio_ready(true);
  w.set_microphone_starting(true);
  w.toggle_microphone();
  w.set_microphone_starting(false);
  w.set_microphones_refreshing(true);
  w.toggle_microphone();
  EXPECT_EQ(sent, 0);
  w.set_microphones_refreshing(false);
  w.toggle_microphone();
  EXPECT_EQ(sent, 1);
}

// A view sees a repeated focus request by the change of the serial number, as the queue may
// already be shown and no other property would change.
TEST_F(MainWindowFacade, QueueFocusRequestsRaiseTheSerialUpToItsLimit) {
  // Leaves a carts focus request pending. The queue request must withdraw it, or the two would
  // compete for the focus.
  w.set_focus_request_kind(1);
  w.focus_queue_and_announce();
  EXPECT_TRUE(w.show_queue());
  EXPECT_TRUE(w.queue_focus_announce());
  EXPECT_EQ(w.focus_request_kind(), 0);
  EXPECT_EQ(w.queue_focus_serial(), 1);
  w.focus_queue();
  EXPECT_FALSE(w.queue_focus_announce());
  EXPECT_EQ(w.queue_focus_serial(), 2);

  // One step below the limit, because a signed int must not overflow. The first request raises the
  // serial to INT_MAX, and the two after it leave it there.
  w.set_queue_focus_serial(INT_MAX - 1);
  QSignalSpy serial(&w, &MainWindow::queue_focus_serial_changed);
  w.focus_queue();
  w.focus_queue();
  w.focus_queue_and_announce();
  EXPECT_EQ(w.queue_focus_serial(), INT_MAX);
  // The spy was made after the setter call above, so this one signal is the step to INT_MAX.
  // Requests at the limit change nothing and send none.
  EXPECT_EQ(serial.count(), 1);
}

// Showing the queue also asks for its focus, which is the serial of 1. Hiding it makes no request,
// so the serial stays, but the window itself must clear the focus flag: a hidden list cannot
// report that it lost the focus.
TEST_F(MainWindowFacade, HidingTheQueueClearsItsListFocus) {
  w.toggle_queue();
  EXPECT_TRUE(w.show_queue());
  EXPECT_EQ(w.queue_focus_serial(), 1);
  w.set_queue_list_has_focus(true);
  w.toggle_queue();
  EXPECT_FALSE(w.show_queue());
  EXPECT_FALSE(w.queue_list_has_focus());
  EXPECT_EQ(w.queue_focus_serial(), 1);
}

// Confirm must never remove a server the presenter did not ask to remove:
// any other selection or list withdraws the request, whoever wrote it.
TEST_F(MainWindowFacade, APendingServerRemovalIsWithdrawnByAnotherSelectionOrList) {
  // Each row starts from two servers with the first selected and its removal pending, and does one
  // thing. A different selection or count withdraws the request; writing the same values again, or
  // changing something unrelated, keeps it.
  struct Case {
    const char* what;
    std::function<void(MainWindow&)> act;
    bool kept;
  } cases[] = {
      {"another server selected", [](MainWindow& m) { m.set_selected_server(1); }, false},
      {"a server added", [](MainWindow& m) { m.set_server_count(3); }, false},
      {"a server removed", [](MainWindow& m) { m.set_server_count(1); }, false},
      {"the last one removed", [](MainWindow& m) { m.set_selected_server(-1); }, false},
      {"the same server selected again", [](MainWindow& m) { m.set_selected_server(0); }, true},
      {"the same count written again", [](MainWindow& m) { m.set_server_count(2); }, true},
      {"the server renamed", [](MainWindow& m) { m.set_server_name("Studio 2"); }, true},
      {"the labels rewritten", [](MainWindow& m) { m.server_names().set_rows(QStringList{"Studio 2", "Web"}); }, true},
      {"a broadcast started", [](MainWindow& m) { m.set_broadcast_active(true); }, true},
  };
  for (const auto& c : cases) {
    // A fresh window for each row, so that a request withdrawn by one cannot affect the next.
    MainWindow m;
    m.set_server_count(2);
    m.server_names().set_rows(QStringList{"Studio", "Web"});
    m.set_selected_server(0);
    // Has to come last. Set before the count or the selection, the request would be withdrawn by
    // those very writes.
    m.set_server_removal_pending(true);
    c.act(m);
    EXPECT_EQ(m.server_removal_pending(), c.kept) << c.what;
  }
}

// The page numbers go to the handler as they are, 7 for the server settings and 10 for the
// metadata, so these two must change along with the order of the pages.
TEST_F(MainWindowFacade, SettingsShortcutsOpenTheirPages) {
  std::vector<int> pages;
  w.on_open_settings([&](int page) { pages.push_back(page); });
  w.open_server_settings();
  w.open_metadata_settings();
  EXPECT_EQ(pages, (std::vector<int>{7, 10}));
}

// ---- the request machines ----

bool any_timer_running(const MainWindow& w) {
  // The machines are known by number: 1 is the start-up focus, 2 the focus on the carts, 3 the
  // action chosen in the View menu, 4 the focus on a fixed target. A machine added later needs
  // this limit raised, here and in RealTimersRunOnlyWhileARequestIsPending.
  for (int t = 1; t <= 4; ++t)
    if (w.timer_running(t)) return true;
  return false;
}

TEST_F(MainWindowFacade, InitialFocusGoesToTheQueueOnlyWhenShownWithTracks) {
  // Runs from construction on, as initial_focus_pending starts out true.
  EXPECT_TRUE(w.timer_running(1));
  w.tick_timers();
  EXPECT_FALSE(w.initial_focus_pending());
  // The queue is hidden by default. The step is used up all the same, so showing the queue later
  // does not bring a late start-up focus.
  EXPECT_EQ(w.queue_focus_serial(), 0);
  EXPECT_FALSE(any_timer_running(w));

  // Shown but empty: nothing to select there, the focus stays at the top.
  for (const int tracks : {0, 2}) {
    // The start-up step happens once in a window's life, so each count of tracks needs a new
    // window.
    MainWindow shown;
    shown.set_manual_timers(true);
    shown.set_show_queue(true);
    shown.set_queue_count(tracks);
    shown.tick_timers();
    EXPECT_FALSE(shown.initial_focus_pending()) << tracks;
    EXPECT_EQ(shown.queue_focus_serial(), tracks ? 1 : 0) << tracks;
    EXPECT_FALSE(shown.timer_running(1)) << tracks;
  }
}

TEST_F(MainWindowFacade, ShowingTheCartsScrollsOnOneTickAndFocusesOnTheNext) {
  // Uses up timer 1, so that the checks for a running timer further down speak of the carts
  // request alone.
  w.tick_timers();  // the start-up focus step
  // The carts are shown from the start, so they are hidden first; the toggle then shows them and
  // makes the request.
  w.set_show_carts(false);
  w.toggle_carts();
  EXPECT_TRUE(w.show_carts());
  EXPECT_EQ(w.focus_request_kind(), 1);
  EXPECT_TRUE(w.timer_running(2));
  w.tick_timers();
  // The kind goes 1, 2, 0. Scrolling and focusing take a tick each, which gives the view time to
  // lay out the carts in between.
  EXPECT_EQ(w.focus_request_kind(), 2);
  w.tick_timers();
  EXPECT_EQ(w.focus_request_kind(), 0);
  EXPECT_FALSE(any_timer_running(w));

  // Hidden again before the first tick: the request is dropped.
  w.toggle_carts();
  // The carts are shown at this point, so the first of the two toggles hides them and this one
  // shows them again with a new request.
  w.toggle_carts();
  EXPECT_EQ(w.focus_request_kind(), 1);
  // Written by the property and not by the toggle, so the request is still pending when the tick
  // comes. The tick must then drop it and not put the focus on something hidden.
  w.set_show_carts(false);
  w.tick_timers();
  EXPECT_EQ(w.focus_request_kind(), 0);
  EXPECT_FALSE(any_timer_running(w));

  // A queue focus request in between cancels it.
  w.toggle_carts();
  // Takes effect at once: the request is gone and timer 2 has stopped without a tick.
  w.focus_queue();
  EXPECT_EQ(w.focus_request_kind(), 0);
  EXPECT_FALSE(w.timer_running(2));
}

// The same two steps as for the carts, but held in focus_request_state and run by timer 4. The
// state goes 1, 2, 0 for each of the four targets.
TEST_F(MainWindowFacade, FixedTargetsScrollThenFocus) {
  w.tick_timers();
  for (int target : {1, 2, 3, 4}) {
    // Set before the state, because writing state 1 is what starts the timer, and the target
    // should be known by then.
    w.set_focus_target(target);
    w.set_focus_request_state(1);
    EXPECT_TRUE(w.timer_running(4)) << target;
    w.tick_timers();
    EXPECT_EQ(w.focus_request_state(), 2) << target;
    w.tick_timers();
    EXPECT_EQ(w.focus_request_state(), 0) << target;
    EXPECT_FALSE(any_timer_running(w)) << target;
  }
}

// The pending action is a single value and not a queue, so a second one overwrites the first. Here
// action 1 is lost and the queue stays hidden, while action 2 flips the carts from shown to
// hidden.
TEST_F(MainWindowFacade, OnlyTheLastViewActionOfAnIntervalIsCarriedOut) {
  w.tick_timers();
  w.set_pending_view_action(1);  // "Show queue"
  w.set_pending_view_action(2);  // "Show carts", within the same 20 ms
  w.tick_timers();
  EXPECT_FALSE(w.show_queue());
  EXPECT_FALSE(w.show_carts());
  // The action is cleared as it is carried out, so it happens once and timer 3 can stop.
  EXPECT_EQ(w.pending_view_action(), 0);
  EXPECT_FALSE(w.timer_running(3));

  w.set_pending_view_action(3);
  w.tick_timers();
  EXPECT_TRUE(w.show_diagnostics());
  w.set_pending_view_action(1);
  w.tick_timers();
  EXPECT_TRUE(w.show_queue());
  // The menu's way of showing the queue also asks for its focus, just as toggle_queue() does.
  EXPECT_EQ(w.queue_focus_serial(), 1);
  // Showing the carts by the View menu arms the carts focus for the next ticks.
  w.set_pending_view_action(2);
  w.tick_timers();
  EXPECT_TRUE(w.show_carts());
  EXPECT_EQ(w.focus_request_kind(), 1);
}

// Does without the fixture, which would switch the timers to manual. The event loop inside
// qWaitFor() drives them here, so this covers the starting and stopping that tick_timers() passes
// by.
TEST(MainWindowTimers, RealTimersRunOnlyWhileARequestIsPending) {
  test::qt_app();
  MainWindow w;
  w.set_show_queue(true);
  w.set_queue_count(1);
  EXPECT_TRUE(w.timer_running(1));
  // The start-up focus step comes from the event loop on its own.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w.initial_focus_pending(); }, 10000));
  EXPECT_FALSE(w.initial_focus_pending());
  EXPECT_EQ(w.queue_focus_serial(), 1);
  w.set_focus_target(3);
  w.set_focus_request_state(1);
  // Waits for both steps, scrolling and focusing. The 10 seconds are an upper limit for a busy
  // machine; the wait ends as soon as the state is 0.
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.focus_request_state() == 0; }, 10000));
  EXPECT_EQ(w.focus_request_state(), 0);
  // With no request left, none of the four timers may go on waking the program.
  for (int t = 1; t <= 4; ++t) EXPECT_FALSE(w.timer_running(t)) << t;
}

// ---- key routing ----

struct Routed {
  std::vector<QString> shortcuts;  // "Ctrl+M" style, with the queue flag
  // The key's name, and whether the press was a repeat of a held key.
  std::vector<std::pair<QString, bool>> cart_keys;
};

// Both handlers write down what they are offered and answer with a flag the test sets, so it can
// tell a key that was offered and refused from one that was not offered.
TEST_F(MainWindowFacade, KeysGoToTheShortcutsFirstThenUnmodifiedToTheCartKeys) {
  Routed r;
  bool shortcut_takes = false;
  w.on_shortcut_key_pressed([&](KeyEvent ev, bool from_queue) {
    // The QString around the second piece makes both joins work on strings, since two plain
    // character pointers cannot be added. Alt and Meta are left out because no key below uses
    // them.
    QString t = (ev.control ? "Ctrl+" : "") + QString(ev.shift ? "Shift+" : "") + ev.text;
    r.shortcuts.push_back(t + (from_queue ? " (queue)" : "") + (ev.repeat ? " (repeat)" : ""));
    return shortcut_takes;
  });
  bool cart_takes = true;
  w.on_cart_key_pressed([&](QString key, bool repeat) {
    r.cart_keys.emplace_back(key, repeat);
    return cart_takes;
  });

  // Refused by the shortcuts and still kept from the cart keys: with Ctrl or Shift held, 1 is not
  // the cart key 1.
  EXPECT_FALSE(w.route_key(Qt::Key_1, Qt::ControlModifier, false));
  EXPECT_FALSE(w.route_key(Qt::Key_1, Qt::ShiftModifier, false));
  EXPECT_TRUE(r.cart_keys.empty());
  EXPECT_TRUE(w.route_key(Qt::Key_1, Qt::NoModifier, false));
  // The keypad flag does not count as a modifier, so a 1 from the keypad reaches the carts as "1",
  // with the repeat flag passed on.
  EXPECT_TRUE(w.route_key(Qt::Key_1, Qt::KeypadModifier, true));
  cart_takes = false;
  // Offered to both handlers and taken by neither. The false lets the caller treat the key as
  // unhandled.
  EXPECT_FALSE(w.route_key(Qt::Key_F3, Qt::NoModifier, false));
  EXPECT_EQ(r.cart_keys, (std::vector<std::pair<QString, bool>>{{"1", false}, {"1", true}, {"F3", false}}));
  EXPECT_EQ(r.shortcuts, (std::vector<QString>{"Ctrl+1", "Shift+1", "1", "1 (repeat)", "F3"}));

  shortcut_takes = true;
  // Empties the records. The handlers hold a reference to r, so they go on writing into the same
  // object.
  r = {};
  EXPECT_TRUE(w.route_key(Qt::Key_M, Qt::ControlModifier, false));
  // Unmodified, so it would go to the carts, but the shortcut handler takes it first and the
  // routing ends there.
  EXPECT_TRUE(w.route_key(Qt::Key_2, Qt::NoModifier, false));
  EXPECT_TRUE(r.cart_keys.empty());
  // A key the table has no name for reaches neither handler.
  EXPECT_FALSE(w.route_key(Qt::Key_Eacute, Qt::NoModifier, false));
  EXPECT_EQ(r.shortcuts, (std::vector<QString>{"Ctrl+M", "2"}));
}

// ---- keeping a band in view ----

TEST(ScrollIntoView, BringsTheBandInsideTheViewAndNeverPastTheContent) {
  // The view: window y 100, 400 high, over content 1000 high (offset 0..600).
  struct Case {
    const char* what;
    // y is the band's top in window coordinates, as is the view's top; content_y is the current
    // scroll offset and want the new one.
    double y, height, content_y, want;
  };
  // The view covers window y 100 to 500. A band at 60 is 40 too high: 200 - 40 = 160. One from 480
  // to 540 is 40 too low: 200 + 40 = 240. The tall one ends at 620, 120 too low, giving 120. The
  // last two come to 1000 and -300 before they are clamped to 600 and 0.
  const Case cases[] = {
      {"visible: nothing moves", 150, 50, 200, 200},
      {"above: its top comes to the top", 60, 50, 200, 160},
      {"below: its bottom comes to the bottom", 480, 60, 200, 240},
      {"taller than the view: aligned at its bottom", 120, 500, 0, 120},
      {"past the end: clamped to the last offset", 900, 100, 500, 600},
      {"above the start: clamped to 0", -300, 40, 100, 0},
  };
  for (const auto& c : cases) {
    // The fixed arguments are the view's top and height and, at the end, the content's height. The
    // largest offset is 1000 - 400 = 600.
    EXPECT_DOUBLE_EQ(scroll_offset_for_band(c.y, c.height, 100, 400, c.content_y, 1000), c.want) << c.what;
  }
  // Content shorter than the view never scrolls.
  EXPECT_DOUBLE_EQ(scroll_offset_for_band(450, 100, 100, 400, 0, 300), 0);
}

// ---- list models ----

TEST(ListModels, UpdatesInPlaceAndEmitsOnlyWhatChanged) {
  // Updates must reach a view as small changes, since a reset makes it drop its selection and
  // scroll position. The spies count each kind of signal apart, and the rows are all different so
  // that a moved row can be told from a changed one.
  test::qt_app();
  StringListModel m;
  QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
  QSignalSpy count(&m, &ListModelBase::count_changed);

  QStringList rows;
  for (int i = 0; i < 10000; ++i) rows << QStringLiteral("%1 of 10000: Track").arg(i + 1);
  m.set_rows(rows);
  // One signal covers the whole block of 10000 rows, not one for each row.
  EXPECT_EQ(inserted.count(), 1);
  m.set_rows(rows);  // unchanged: nothing
  m.set_row(5, rows[5]);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(inserted.count(), 1);

  rows.removeFirst();  // the first entry played
  m.set_rows(rows);
  ASSERT_EQ(removed.count(), 1);
  // The arguments of rowsRemoved are the parent, the first row and the last. First and last are
  // both 0, so the other 9999 rows were recognised as moved up and not reported as changed.
  EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
  EXPECT_EQ(removed.at(0).at(2).toInt(), 0);
  EXPECT_EQ(changed.count(), 0);

  rows[3] = "changed";
  rows[4] = "changed too";
  rows[7] = "also";
  m.set_rows(rows);
  // Rows 3 and 4 are neighbours and share one signal; row 7 gets its own, so that the untouched
  // rows 5 and 6 are not redrawn.
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 3);
  EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 4);
  EXPECT_EQ(changed.at(1).at(0).toModelIndex().row(), 7);
  EXPECT_EQ(m.count(), 9999);
  EXPECT_EQ(m.data(m.index(3), Qt::DisplayRole).toString(), "changed");

  m.set_rows(std::vector<QString>{});
  EXPECT_EQ(m.count(), 0);
  // Even emptying the list goes by way of removed rows and not by a reset.
  EXPECT_EQ(reset.count(), 0);
  // The count changed three times: to 10000, to 9999 and to 0. Changing texts in place does not
  // touch it.
  EXPECT_EQ(count.count(), 3);
}

// The view reads a pad's fields by role name, so the fields of the row type must appear as roles
// without a list kept by hand in this test.
TEST(ListModels, PadRowsExposeTheirFieldsAsRoles) {
  test::qt_app();
  ListModel<CartPadRow> pads;
  CartPadRow pad;
  pad.caption = "F1 Jingle";
  pad.playing = true;
  pads.set_rows({pad, CartPadRow{}});
  const auto roles = pads.roleNames();
  // key() looks a role up by its name and gives 0 when there is none, which is why the role is
  // asserted to be above 0 before it is used.
  const int caption = roles.key("caption");
  const int playing = roles.key("playing");
  ASSERT_GT(caption, 0);
  EXPECT_EQ(pads.data(pads.index(0), caption).toString(), "F1 Jingle");
  EXPECT_TRUE(pads.data(pads.index(0), playing).toBool());
  EXPECT_FALSE(pads.data(pads.index(1), playing).toBool());
  QSignalSpy changed(&pads, &QAbstractItemModel::dataChanged);
  // Equal to the row already there, so no signal is sent; the changed pad below sends exactly one.
  pads.set_row(1, CartPadRow{});
  EXPECT_EQ(changed.count(), 0);
  pad.playing = false;
  pads.set_row(0, pad);
  EXPECT_EQ(changed.count(), 1);
  // at() hands back the whole row, so the write can be checked in full and not just by the two
  // roles read above.
  EXPECT_EQ(pads.at(0).value<CartPadRow>(), pad);
}

}  // namespace
}  // namespace tarvik::main_window_test
