// The tick's self-check stages on statuses and a clock the test gives: the
// locale switches by the clock, the pages the fixtures open at the rising
// edge of audio, and the keyboard check, its engine stages and the faults it
// catches, on the real windows offscreen.
#include "app/keyboard_check.h"
#include "tests/app/tick_rig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "controllers/main_window_ui.h"
#include "controllers/settings_ui.h"
#include "controllers/shortcuts_ui.h"
#include "settings/settings_file.h"
#include "tests/support/ui/qt_app.h"
#include "tests/support/ui/view_harness.h"
#include "windows/ui_language.h"

namespace tarvik::check_stages_test {
namespace {

using namespace std::chrono_literals;

EngineStatus ready_status() {
  EngineStatus s;
  s.audio_ready = true;
  s.output_open = true;
  s.outputs = {system_default_output_entry()};
  s.inputs = {default_microphone_entry()};
  s.queue = std::make_shared<QueueSnapshot>();
  return s;
}

void send_and_tick(test::TickRig& rig, EngineStatus s) {
  ASSERT_TRUE(rig.status.try_send(std::move(s)));
  ui_tick(rig.t);
}

// ---- the locale check and the page openings, on the facades alone ----

class PlainStages : public ::testing::Test {
 protected:
  PlainStages() {
    t.now = [this] { return clock; };
    t.quit = [this] { ++quits; };
    t.settings_window.window = std::make_unique<SettingsWindow>();
  }
  ~PlainStages() override { select_ui_language(QStringLiteral("en")); }
  void tick_at(std::chrono::milliseconds at, EngineStatus s = ready_status()) {
    clock = TickState::Clock::time_point{} + at;
    send_and_tick(rig, std::move(s));
  }
  QString title() const { return t.settings_window.window->window_title(); }
  QApplication& app = test::qt_app();
  MainWindow w;
  test::TickRig rig{w};
  TickState& t = rig.t;
  TickState::Clock::time_point clock{};
  int quits = 0;
};

TEST_F(PlainStages, TheLocaleCheckSwitchesToEnglishAfterOneSecondAndBack900MsLater) {
  t.mode.locale_check = true;
  install_language_changed(w);
  install_settings_handlers(w, *t.settings_window.window, t.settings);
  // As start-up leaves it: Spanish whatever the settings say.
  select_ui_language(QStringLiteral("es"));
  w.set_language(1);

  const QString spanish = QStringLiteral("Tarvik DJ \u2014 Idioma y visualizaci\u00f3n");
  const QString english = QStringLiteral("Tarvik DJ \u2014 Language and display");
  struct Step {
    std::chrono::milliseconds at;
    int language;
    const QString& title;
  };
  // The clock starts at the first ready tick (5 s here); a tick without audio moves nothing.
  tick_at(0ms, [] { EngineStatus s = ready_status(); s.audio_ready = false; return s; }());
  const std::vector<Step> steps = {
      {5000ms, 1, spanish}, {5999ms, 1, spanish}, {6000ms, 0, english},
      {6899ms, 0, english}, {6900ms, 1, spanish}, {9000ms, 1, spanish},
  };
  for (const Step& step : steps) {
    tick_at(step.at);
    SCOPED_TRACE(step.at.count());
    EXPECT_EQ(w.language(), step.language);
    EXPECT_EQ(ui_language(), step.language == 1 ? "es" : "en");
    EXPECT_EQ(title(), step.title);
  }
  EXPECT_EQ(t.locale_stage, 2u);
  EXPECT_EQ(quits, 0) << "the deadline ends the locale check";
}

TEST_F(PlainStages, TheFixturesOpenTheirPagesInOrderOnceAudioBecomesReady) {
  std::vector<int> opened;
  w.on_open_settings([&](int page) { opened.push_back(page); });
  struct Case {
    std::function<void(SelfCheckMode&)> mode;
    std::vector<int> pages;
  };
  const std::vector<Case> cases = {
      {[](SelfCheckMode& m) { m.locale_check = true; }, {9}},
      {[](SelfCheckMode& m) { m.encoder_fixture = true; }, {8}},
      {[](SelfCheckMode& m) { m.audio_fixture = true; }, {3}},
      {[](SelfCheckMode& m) { m.servers_fixture = true; }, {7}},
      {[](SelfCheckMode& m) { m.broadcast_fixture = true; }, {7}},
      {[](SelfCheckMode& m) { m.metadata_fixture = true; }, {10}},
      {[](SelfCheckMode& m) { m.queue_fixture = true; }, {}},
      {[](SelfCheckMode& m) {
         m.locale_check = m.encoder_fixture = m.audio_fixture = m.servers_fixture = m.metadata_fixture = true;
       },
       {9, 8, 3, 7, 10}},
  };
  EngineStatus not_ready = ready_status();
  not_ready.audio_ready = false;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    t.mode = SelfCheckMode{};
    cases[i].mode(t.mode);
    opened.clear();
    send_and_tick(rig, not_ready);
    EXPECT_TRUE(opened.empty()) << "not before audio";
    send_and_tick(rig, ready_status());
    send_and_tick(rig, ready_status());
    EXPECT_EQ(opened, cases[i].pages) << "once, at the rising edge";
  }
}

// A run whose engine never reports audio ready runs no stage of any mode,
// and its result is the smoke test's failure.
TEST_F(PlainStages, WithoutAudioReadyNoStageRuns) {
  std::vector<int> opened;
  w.on_open_settings([&](int page) { opened.push_back(page); });
  t.mode.keyboard_check = t.mode.locale_check = t.mode.audio_fixture = true;
  EngineStatus s = ready_status();
  s.audio_ready = false;
  for (int i = 0; i < 5; ++i) tick_at(std::chrono::milliseconds(1000 * i), s);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(t.locale_stage, 0u);
  EXPECT_FALSE(t.locale_timer);
  EXPECT_EQ(t.cells->keyboard_stage, 0u);
  EXPECT_EQ(t.cells->keyboard_step, 0u);
  EXPECT_EQ(quits, 0);
  EXPECT_EQ(smoke_test_failure(t.cells->audio_ready, t.cells->output_opened),
            "Desktop smoke test failed: audio output did not initialize");
}

// ---- the keyboard check on the real windows ----

// Both windows' views with the real handlers, the default shortcuts, and an
// engine the test plays: each step applies the commands sent so far to the
// status it reports.
class KeyboardCheck : public ::testing::Test {
 protected:
  KeyboardCheck() {
    t.mode.keyboard_check = true;
    t.quit = [this] { ++quits; };
    t.settings->current = default_settings();
  }
  void install() {
    install_main_window_handlers(w, MainWindowCells{t.engine.commands, t.settings, t.main_outputs,
                                                    t.headphone_outputs, t.microphones, t.levels_requested,
                                                    new_shared_counter(), t.sequences, nullptr});
    install_shortcuts_ui(w, t.settings);
    auto sw = install_settings_ui(w, t.settings);
    ASSERT_TRUE(sw) << sw.error().toStdString();
    t.settings_window = std::move(*sw);
  }
  // One tick of the engine the test plays, then the windows' own timers.
  void step() {
    while (auto c = rig.commands.try_recv()) {
      if (auto* m = std::get_if<SetMonitoring>(&*c)) engine.monitoring = m->on;
      if (auto* m = std::get_if<SetMicrophoneMuted>(&*c)) engine.microphone_muted = m->muted;
      if (auto* v = std::get_if<SetVoiceProcessing>(&*c)) {
        engine.voice_highpass_hz = v->highpass_hz;
        engine.voice_compressor = v->compressor;
      }
      ++commands;
    }
    send_and_tick(rig, engine);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    w.tick_timers();
    // The settings window's requests step here too: a quick step may pass
    // before their real timer is due.
    if (SettingsWindow* s = t.settings_window.window.get()) s->tick();
  }
  // Steps until the check is decided, or for 20 s: the window's own focus
  // request runs on a real timer, so on a loaded machine a step count alone
  // can end before it does.
  void run_until_decided() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (quits == 0 && std::chrono::steady_clock::now() < limit) step();
  }
  SettingsWindow& settings_window() { return *t.settings_window.window; }

  QApplication& app = test::qt_app();
  std::unique_ptr<test::MainWindowView> view = test::MainWindowView::open();
  MainWindow& w = view->facade();
  test::TickRig rig{w};
  TickState& t = rig.t;
  SelfCheckCells& cells = *t.cells;
  EngineStatus engine = ready_status();
  int quits = 0;
  int commands = 0;
};

// The voice processing page as a placeholder with nothing to choose.
void replace_voice_page_by_an_empty_one(SettingsWindow& s) {
  // The view is made before its first opening, so the page can be swapped.
  ASSERT_TRUE(s.make_view());
  QQuickItem* slot = test::find_item(s.window(), "page_slot_3");
  ASSERT_NE(slot, nullptr);
  slot->setProperty("source", QUrl(QStringLiteral("qrc:/qt/qml/TarvikDJ/pages/PageStub.qml")));
}

bool voice_page_built(SettingsWindow& s) {
  QQuickItem* page = test::find_item(s.window(), "page_3");
  return page && !QString::fromLatin1(page->metaObject()->className()).startsWith(QStringLiteral("PageStub"));
}

TEST_F(KeyboardCheck, AnEmptyVoicePageFailsTheArrowKeysStep) {
  install();
  replace_voice_page_by_an_empty_one(settings_window());
  run_until_decided();
  EXPECT_EQ(cells.keyboard_failure, kTextNoFilterByKeys);
  EXPECT_EQ(cells.keyboard_stage, 0u);
  EXPECT_EQ(quits, 1);
}

// The main window's keys, by the shortcut table the check runs on: the
// default one passes; Ctrl+M on another key reaches no monitoring handler.
TEST_F(KeyboardCheck, TheMainWindowKeysPassOnTheDefaultShortcutsOnly) {
  install();
  t.mode.keyboard_check = false;
  step();  // audio ready: the window takes the focus to its first control
  EXPECT_EQ(run_keyboard_check(w), std::nullopt);
  EXPECT_TRUE(w.monitoring()) << "Space left monitoring on";
  EXPECT_TRUE(w.monitoring_has_focus());

  w.edit_monitoring(false);
  t.settings->current.shortcuts[ShortcutAction::ToggleMonitoring] = "F12";
  EXPECT_EQ(run_keyboard_check(w), kTextCtrlMNotOn);
  EXPECT_FALSE(w.monitoring());
}

// Stage 1 acts only once the engine shows all four of monitoring, mute,
// 80 Hz and compressor 2; stage 2 ends the check once it shows both undone.
TEST_F(KeyboardCheck, TheEngineStagesWaitForTheAcknowledgement) {
  install();
  t.mode.keyboard_check = false;
  step();
  t.mode.keyboard_check = true;
  w.edit_monitoring(true);
  w.edit_microphone_muted(true);
  cells.keyboard_stage = 1;
  EngineStatus acked = ready_status();
  acked.monitoring = true;
  acked.microphone_muted = true;
  acked.voice_highpass_hz = 80;
  acked.voice_compressor = 2;
  const std::vector<std::function<void(EngineStatus&)>> short_of_it = {
      [](EngineStatus& s) { s.monitoring = false; },       [](EngineStatus& s) { s.microphone_muted = false; },
      [](EngineStatus& s) { s.voice_highpass_hz = 70; },   [](EngineStatus& s) { s.voice_compressor = 1; },
      [](EngineStatus& s) { s.audio_ready = false; },
  };
  for (std::size_t i = 0; i < short_of_it.size(); ++i) {
    EngineStatus s = acked;
    short_of_it[i](s);
    send_and_tick(rig, s);
    EXPECT_EQ(cells.keyboard_stage, 1u) << i;
    EXPECT_TRUE(w.monitoring() && w.microphone_muted()) << i << ": no key yet";
  }
  send_and_tick(rig, acked);
  EXPECT_EQ(cells.keyboard_stage, 2u);
  EXPECT_EQ(cells.keyboard_failure, std::nullopt);
  EXPECT_FALSE(w.microphone_muted());
  EXPECT_FALSE(w.monitoring());

  send_and_tick(rig, acked);
  EngineStatus unmuted_only = acked;
  unmuted_only.microphone_muted = false;
  send_and_tick(rig, unmuted_only);
  EXPECT_EQ(cells.keyboard_stage, 2u);
  EXPECT_EQ(quits, 0);
  EngineStatus undone = unmuted_only;
  undone.monitoring = false;
  send_and_tick(rig, undone);
  EXPECT_EQ(cells.keyboard_stage, kKeyboardCheckPassed);
  EXPECT_EQ(quits, 1);
}

// The whole check against the engine the test plays: it passes and the
// engine got every setting the keys made.
TEST_F(KeyboardCheck, PassesOnTheRealWindows) {
  install();
  w.invoke_open_settings(SettingsSection::VoiceProcessing);
  if (!voice_page_built(settings_window())) GTEST_SKIP() << "the voice processing page is not built yet";
  settings_window().hide();
  run_until_decided();
  EXPECT_EQ(cells.keyboard_failure, std::nullopt);
  EXPECT_EQ(cells.keyboard_stage, kKeyboardCheckPassed);
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(engine.voice_highpass_hz, 80u);
  EXPECT_EQ(engine.voice_compressor, 2u);
  EXPECT_FALSE(engine.monitoring);
  EXPECT_FALSE(engine.microphone_muted);
}

}  // namespace
}  // namespace tarvik::check_stages_test
