// The 50 ms tick against statuses the test sends itself: what reaches the
// window, that an unchanged status changes nothing at all, the device lists
// and their selections, levels on their own pace, the settings written back.
#include "app/tick.h"
#include "tests/app/tick_rig.h"
#include "controllers/deck_rows.h"
#include "controllers/main_window_ui.h"
#include "controllers/settings_mirror.h"

#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>
#include <deque>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "tests/support/ui/qt_app.h"
#include "windows/ui_language.h"

namespace tarvik {
namespace {

using namespace std::chrono_literals;

// Counts every signal of an object (its own and its list models').
class SignalCounter : public QObject {
  Q_OBJECT
 public:
  void watch(QObject* o) {
    const QMetaObject* mo = o->metaObject();
    const QMetaMethod hit = staticMetaObject.method(staticMetaObject.indexOfSlot("hit()"));
    for (int i = 0; i < mo->methodCount(); ++i) {
      QMetaMethod m = mo->method(i);
      if (m.methodType() == QMetaMethod::Signal && m.name() != "destroyed" && m.name() != "objectNameChanged")
        connect(o, m, this, hit);
    }
  }
  int count = 0;
 public Q_SLOTS:
  void hit() { ++count; }
};

EngineStatus ready_status() {
  EngineStatus s;
  s.audio_ready = true;
  s.status_text = "Ready. Load your local tracks. Enable monitoring to hear the mix.";
  s.outputs = {system_default_output_entry(), DeviceEntry{"Main", "main", true}};
  s.inputs = {DeviceEntry{"System default microphone", std::nullopt, true}, DeviceEntry{"Mic", "mic", true}};
  s.output_name = "main";
  s.queue = std::make_shared<QueueSnapshot>();
  s.master_level = 0.5f;
  return s;
}

class Tick : public ::testing::Test {
 protected:
  Tick() {
    *t.main_outputs = {system_default_output_entry()};
    t.now = [this] { return clock; };
    t.last_levels = clock;
  }
  void tick_with(EngineStatus s) {
    ASSERT_TRUE(status.try_send(std::move(s)));
    ui_tick(t);
  }
  QApplication& app = test::qt_app();
  MainWindow w;
  test::TickRig rig{w};
  TickState& t = rig.t;
  EngineCommandReceiver& commands = rig.commands;
  EngineStatusSender& status = rig.status;
  TickState::Clock::time_point clock{};
};

TEST_F(Tick, AStatusReachesTheWindowAndTheSameStatusAgainChangesNothing) {
  EngineStatus s = ready_status();
  s.decks[0].loaded = true;
  s.decks[0].title = "Song";
  s.master_volume = 0.5f;
  s.cue_volume = 0.25f;
  s.monitoring = true;
  tick_with(s);
  EXPECT_TRUE(w.audio_ready());
  EXPECT_TRUE(t.cells->audio_ready);
  EXPECT_TRUE(w.monitoring());
  EXPECT_EQ(w.status_text().toStdString(), s.status_text);
  EXPECT_EQ(w.master_volume(), 50.0f);
  EXPECT_EQ(w.headphone_volume(), 25.0f);
  EXPECT_EQ(w.deck_row_a().title, "Song");
  EXPECT_EQ(w.output_index(), 1);
  ASSERT_EQ(w.output_devices().rowCount(), 2);
  EXPECT_EQ(w.output_devices().row(0), "System default output");

  SignalCounter signals;
  signals.watch(&w);
  for (QObject* model : {static_cast<QObject*>(&w.output_devices()), static_cast<QObject*>(&w.headphone_devices()),
                         static_cast<QObject*>(&w.microphone_devices())})
    signals.watch(model);
  tick_with(s);
  EXPECT_EQ(signals.count, 0) << "an unchanged status writes nothing";
  EXPECT_EQ(refresh_deck_rows(w, s.decks, false, "en"), 0);
}

TEST_F(Tick, OnlyTheLastOfSeveralStatusesIsShown) {
  EngineStatus first = ready_status();
  first.status_text = "first";
  EngineStatus last = ready_status();
  last.status_text = "Stopped";
  ASSERT_TRUE(status.try_send(first));
  ASSERT_TRUE(status.try_send(last));
  ui_tick(t);
  EXPECT_EQ(w.status_text(), "Stopped");
  EXPECT_FALSE(t.engine.status.try_recv());
}

// A device choice's outcome is spoken each time, also in the words of the one
// before; the same status again, with no new outcome, says nothing.
TEST_F(Tick, EachDeviceChoicesOutcomeIsSpokenAlsoInTheSameWords) {
  QSignalSpy spoken(&w, &MainWindow::spoken_notice_changed);
  EngineStatus s = ready_status();
  tick_with(s);
  QCoreApplication::sendPostedEvents();
  const int before = spoken.count();
  s.status_text = "Headphone output ready.";
  for (std::uint32_t outcome : {1u, 1u, 2u, 3u, 3u}) {
    s.device_outcomes = outcome;
    tick_with(s);
    QCoreApplication::sendPostedEvents();
  }
  EXPECT_EQ(spoken.count(), before + 3);
  EXPECT_EQ(w.spoken_notice(), "Headphone output ready.");
}

// A microphone that opens while muted says so with its device, in one
// notice said once (the device's own field holds the same words), in the
// window's language; unmuted, it is the device alone.
TEST_F(Tick, AMicrophoneOpenedWhileMutedSaysItsMuteOnce) {
  struct Case {
    bool muted;
    const char* language;
    const char* said;
  } cases[] = {
      {true, "en", "Microphone active: Desk · 48000 Hz. Microphone muted."},
      {true, "es", "Micrófono activo: Desk · 48000 Hz. Micrófono silenciado."},
      {false, "en", "Microphone active: Desk · 48000 Hz"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(select_ui_language(c.language));
    MainWindow window;
    test::TickRig r{window};
    r.t.settings->current.language = c.language;
    window.set_language(std::string_view(c.language) == "es" ? Language::Spanish : Language::English);
    ASSERT_TRUE(r.status.try_send(ready_status()));
    ui_tick(r.t);
    QCoreApplication::sendPostedEvents();
    QSignalSpy spoken(&window, &MainWindow::spoken_notice_changed);
    EngineStatus s = ready_status();
    s.microphone_active = true;
    s.microphone_muted = c.muted;
    s.microphone_status = "Desk · 48000 Hz";
    s.status_text = "Microphone active: Desk · 48000 Hz";
    ASSERT_TRUE(r.status.try_send(s));
    ui_tick(r.t);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window.status_text(), QString::fromUtf8(c.said)) << c.language;
    // After what start-up left waiting (no view here gives it a focus).
    EXPECT_EQ(spoken.count(), 1) << c.said;
    QString said = QString::fromUtf8(c.said), notice = window.spoken_notice();
    if (said.endsWith(QLatin1Char('.'))) said.chop(1);
    if (notice.endsWith(QLatin1Char('.'))) notice.chop(1);
    EXPECT_TRUE(notice.endsWith(said)) << notice.toStdString();
    EXPECT_EQ(notice.count(said), 1) << notice.toStdString();
  }
  ASSERT_TRUE(select_ui_language("en"));
}

// A language switch shows the newest result in the new language: tracks
// added after the engine's line, not that older line.
TEST_F(Tick, ALanguageSwitchShowsTheNewestResultInTheNewWords) {
  EngineStatus s = ready_status();
  tick_with(s);
  auto added = std::make_shared<QueueSnapshot>();
  added->upcoming = {QueueEntry{"/music/q1.mp3", "q1.mp3", 1}, QueueEntry{"/music/q2.mp3", "q2.mp3", 2}};
  added->revision = 2;
  added->edit_serial = 1;
  added->notice = "Added 2 tracks to the queue.";
  s.queue = added;
  tick_with(s);
  EXPECT_EQ(w.status_text(), "Added 2 tracks to the queue.");
  ASSERT_TRUE(select_ui_language("es"));
  t.settings->current.language = "es";
  w.set_language(Language::Spanish);
  tick_with(s);
  EXPECT_EQ(w.status_text(), "Se añadieron 2 pistas a la cola.");
  // The settings window's status line, as the tick mirrors it while shown.
  SettingsWindow settings;
  sync_settings_properties(w, settings);
  EXPECT_TRUE(settings.settings_status_line().startsWith("Se añadieron 2 pistas a la cola."))
      << settings.settings_status_line().toStdString();
  ASSERT_TRUE(select_ui_language("en"));
  t.settings->current.language = "en";
  w.set_language(Language::English);
  tick_with(s);
  EXPECT_EQ(w.status_text(), "Added 2 tracks to the queue.");
  s.status_text = "Stopped";  // the engine's newer line
  tick_with(s);
  EXPECT_EQ(w.status_text(), "Stopped");
}

// A language switch is no result: the texts rewritten in the new language
// are not spoken, also in the tick that still reads the settings' language
// (the switch reaches the settings at that tick's end).
TEST_F(Tick, ALanguageSwitchSaysNothing) {
  ASSERT_TRUE(select_ui_language("es"));
  t.settings->current.language = "es";
  w.set_language(Language::Spanish);
  EngineStatus s = ready_status();
  s.status_text = "Headphones off";
  tick_with(s);
  QTest::qWait(400);  // the window's language has settled
  QSignalSpy spoken(&w, &MainWindow::spoken_notice_changed);
  w.set_language(Language::English);
  ASSERT_TRUE(select_ui_language("en"));
  for (int n = 0; n < 3; ++n) {
    tick_with(s);
    QCoreApplication::sendPostedEvents();
  }
  EXPECT_EQ(w.status_text(), "Headphones off");
  EXPECT_EQ(spoken.count(), 0) << w.spoken_notice().toStdString();
}

TEST_F(Tick, WithoutAStatusTheSettingsStillFollowTheWindow) {
  w.set_show_queue(true);
  w.set_server_host("radio.example");
  ui_tick(t);
  EXPECT_TRUE(t.settings->current.show_queue);
  EXPECT_EQ(t.settings->current.server, "radio.example");
  EXPECT_FALSE(w.audio_ready());
}

TEST_F(Tick, ALanguageSwitchRebuildsTheThreeChoiceListsAndTheTexts) {
  EngineStatus s = ready_status();
  tick_with(s);
  t.settings->current.language = "es";
  tick_with(s);
  EXPECT_EQ(w.output_devices().row(0), "Salida predeterminada del sistema");
  EXPECT_EQ(w.headphone_devices().row(0), "Selecciona una salida de auriculares…");
  EXPECT_EQ(w.microphone_devices().row(0), "Micrófono predeterminado del sistema");
  EXPECT_EQ(w.status_text().toStdString(), "Listo. Carga tus pistas locales. Activa la escucha local para oír la mezcla.");
}

TEST_F(Tick, ARememberedHeadphoneThatIsGoneIsListedLastAndSelected) {
  EngineStatus s = ready_status();
  s.headphone_name = "usb-phones";
  s.cue_volume = 0.6f;
  tick_with(s);
  ASSERT_EQ(w.headphone_devices().rowCount(), 3);
  EXPECT_EQ(w.headphone_devices().row(0), "Select headphone output…");
  EXPECT_EQ(w.headphone_devices().row(1), "Main");
  EXPECT_EQ(w.headphone_devices().row(2), "Saved headphone output unavailable");
  EXPECT_EQ(w.headphone_output_index(), 2);
  EXPECT_FALSE(t.headphone_outputs->back().available);
  // The engine's choices reach the settings in their saved form.
  EXPECT_EQ(t.settings->current.cue_output, "pulse:usb-phones");
  EXPECT_EQ(t.settings->current.cue_volume, 0.6f);
  EXPECT_EQ(t.settings->current.output, "pulse:main");
  t.settings->current.language = "es";
  tick_with(s);
  EXPECT_EQ(w.headphone_devices().row(0), "Selecciona una salida de auriculares…");
  EXPECT_EQ(w.headphone_devices().row(2), "Salida de auriculares guardada no disponible");
  t.settings->current.language = "en";
  tick_with(s);

  // Headphones off: the first row, and the gone device's row goes too.
  s.headphone_name.reset();
  tick_with(s);
  EXPECT_EQ(w.headphone_output_index(), 0);
  EXPECT_EQ(w.headphone_devices().rowCount(), 2);
  EXPECT_EQ(t.headphone_outputs->size(), 2u);
  EXPECT_EQ(t.settings->current.cue_output, std::nullopt);
}

TEST_F(Tick, LevelsMoveOnlyOnRequestWithLiveLevelsOffAndEvery500MsWithThemOn) {
  EngineStatus s = ready_status();
  s.limiter_events = 3;
  s.output_underruns = 256;
  s.microphone_overruns = 7;
  s.lookahead_frames = 240;
  tick_with(s);
  EXPECT_EQ(w.master_level_text(), "\u2212\u221e dBFS") << "not due yet";
  EXPECT_EQ(w.diagnostics_text(), "");
  clock += 10s;
  tick_with(s);
  EXPECT_EQ(w.master_level_text(), "\u2212\u221e dBFS") << "live levels off: only on request";

  w.invoke_refresh_levels();  // no handler here: the request is the cell
  *t.levels_requested = true;
  tick_with(s);
  EXPECT_FALSE(*t.levels_requested);
  EXPECT_EQ(w.master_level_text(), "-6.0 dBFS");
  EXPECT_EQ(w.diagnostics_text(),
            "Emergency interventions: 3 · Output underrun frames: 256 · Mic dropped frames: 7 · Master latency: 240 "
            "frames");
  EXPECT_EQ(w.ducking_status(), "Music at normal level");

  w.set_live_levels(true);
  s.master_level = 1.0f;
  clock += 400ms;
  tick_with(s);
  EXPECT_EQ(w.master_level_text(), "-6.0 dBFS") << "400 ms after the last refresh";
  clock += 100ms;
  tick_with(s);
  EXPECT_EQ(w.master_level_text(), "0.0 dBFS");

  t.settings->current.language = "es";
  s.ducking.enabled = false;
  s.microphone_active = true;
  *t.levels_requested = true;
  tick_with(s);
  EXPECT_EQ(w.diagnostics_text(),
            "Protecciones de emergencia: 3 · Cuadros con interrupciones de salida: 256 · Cuadros perdidos del "
            "micrófono: 7 · Latencia master: 240 cuadros");
  EXPECT_EQ(w.ducking_status(), "Atenuación automática desactivada");
  EXPECT_EQ(w.microphone_level_text(), "Esperando audio") << "the stream is open but no frame came";

  // Frames a deck played as silence, its read-ahead dry, join the line.
  s.deck_underruns = 4800;
  t.settings->current.language = "es";
  *t.levels_requested = true;
  tick_with(s);
  EXPECT_EQ(w.diagnostics_text(),
            "Protecciones de emergencia: 3 · Cuadros con interrupciones de salida: 256 · Cuadros con interrupciones "
            "de los reproductores: 4800 · Cuadros perdidos del micrófono: 7 · Latencia master: 240 cuadros");
  t.settings->current.language = "en";
  *t.levels_requested = true;
  tick_with(s);
  EXPECT_EQ(w.diagnostics_text(),
            "Emergency interventions: 3 · Output underrun frames: 256 · Deck underrun frames: 4800 · Mic dropped "
            "frames: 7 · Master latency: 240 frames");
}

// An engine whose status lags two ticks behind the commands it applied. A
// snapshot older than the user's last command must not undo it, and the next
// command of the same group must carry what the user set; once the engine
// has applied a command, its own choice shows, also when it refused the value.
class LaggingEngine {
 public:
  explicit LaggingEngine(EngineCommandReceiver& commands) : commands_(commands) { now_ = ready_status(); }
  // One engine period: take the commands, publish the status of two periods ago.
  std::optional<EngineStatus> step() {
    while (auto c = commands_.try_recv()) {
      if (auto carried = carried_sequence(*c)) now_.applied_settings[index_of(carried->group)] = carried->seq;
      if (auto* d = std::get_if<SetDucking>(&*c)) {
        now_.ducking.enabled = d->enabled;
        received_ducking.push_back(*d);
      }
      // The headphone device cannot be opened: the engine keeps headphones off.
      if (std::get_if<SetHeadphoneOutput>(&*c)) now_.headphone_name.reset();
    }
    history_.push_back(now_);
    if (history_.size() <= 3) return history_.front();
    history_.pop_front();
    return history_.front();
  }
  std::vector<SetDucking> received_ducking;
  EngineStatus now_;

 private:
  EngineCommandReceiver& commands_;
  std::deque<EngineStatus> history_;
};

TEST_F(Tick, AStatusOlderThanTheUsersLastCommandDoesNotUndoIt) {
  LaggingEngine engine(commands);
  EngineCommandSender sender = t.engine.commands;
  // The window's own ducking and headphone handlers.
  install_ducking_changed(w, sender, t.sequences);
  install_headphone_output_selected(w, sender, t.headphone_outputs, t.sequences);
  auto run_tick = [&] {
    if (auto s = engine.step()) {
      ASSERT_TRUE(status.try_send(std::move(*s)));
    }
    ui_tick(t);
  };
  for (int i = 0; i < 4; ++i) run_tick();
  ASSERT_TRUE(w.ducking_enabled());

  // Untick ducking, then move a ducking slider on the next tick.
  w.set_ducking_enabled(false);
  w.invoke_ducking_changed(w.ducking_enabled(), w.ducking_threshold(), w.ducking_reduction(), w.ducking_attack(),
                           w.ducking_release());
  run_tick();
  EXPECT_FALSE(w.ducking_enabled()) << "a status from before the untick came in";
  w.set_ducking_threshold(-30.0f);
  w.invoke_ducking_changed(w.ducking_enabled(), w.ducking_threshold(), w.ducking_reduction(), w.ducking_attack(),
                           w.ducking_release());
  for (int i = 0; i < 4; ++i) {
    run_tick();
    EXPECT_FALSE(w.ducking_enabled()) << "tick " << i;
  }
  ASSERT_EQ(engine.received_ducking.size(), 2u);
  EXPECT_FALSE(engine.received_ducking[1].enabled) << "the slider's command carries the untick";
  EXPECT_EQ(engine.received_ducking[1].threshold_db, -30.0f);

  // The engine turns ducking back on by itself: that shows, as nothing newer was sent.
  engine.now_.ducking.enabled = true;
  for (int i = 0; i < 3; ++i) run_tick();
  EXPECT_TRUE(w.ducking_enabled());

  // A headphone choice the engine refuses: kept while older statuses arrive,
  // then back to the engine's choice (off).
  ASSERT_GE(t.headphone_outputs->size(), 2u);
  w.set_headphone_output_index(1);
  w.invoke_headphone_output_selected(1);
  run_tick();
  EXPECT_EQ(w.headphone_output_index(), 1);
  for (int i = 0; i < 3; ++i) run_tick();
  EXPECT_EQ(w.headphone_output_index(), 0);
}

// A device being opened: the engine has taken the pick but still reports
// the device before it; the pick stays until the open ends, and a failed
// open shows the engine's device again.
TEST_F(Tick, AnOutputBeingOpenedKeepsThePick) {
  EngineCommandSender sender = t.engine.commands;
  install_main_output_selected(w, sender, t.main_outputs, t.sequences);
  install_headphone_output_selected(w, sender, t.headphone_outputs, t.sequences);
  EngineStatus s = ready_status();
  s.outputs.push_back(DeviceEntry{"Phones", "phones", true});
  tick_with(s);
  ASSERT_EQ(w.output_index(), 1);
  ASSERT_EQ(w.headphone_output_index(), 0);
  w.set_output_index(2);
  w.invoke_main_output_selected(2);
  w.set_headphone_output_index(1);
  w.invoke_headphone_output_selected(1);
  s.applied_settings[index_of(SettingGroup::MainOutput)] = t.sequences->newest(SettingGroup::MainOutput);
  s.applied_settings[index_of(SettingGroup::HeadphoneOutput)] = t.sequences->newest(SettingGroup::HeadphoneOutput);
  const struct {
    bool changing, opening;
    std::optional<std::string> main, phones;
    int main_index, phones_index;
  } steps[] = {
      {true, true, "main", std::nullopt, 2, 1},  // both opening: the picks stay
      {false, true, "phones", std::nullopt, 2, 1},  // the main output is open
      {false, false, "phones", "main", 2, 1},  // the headphones are open
      {true, true, "phones", "main", 2, 1},
      {false, false, "main", std::nullopt, 1, 0},  // the opens ended: the engine's devices show
  };
  for (const auto& step : steps) {
    s.output_changing = step.changing;
    s.headphone_opening = step.opening;
    s.output_name = step.main;
    s.headphone_name = step.phones;
    tick_with(s);
    EXPECT_EQ(w.output_index(), step.main_index) << step.changing << step.opening;
    EXPECT_EQ(w.headphone_output_index(), step.phones_index) << step.changing << step.opening;
  }
}

TEST(TickTexts, LevelsAndVoiceFilterChoices) {
  const QString minus_infinity = QStringLiteral("\u2212\u221e dBFS");
  EXPECT_EQ(level_text(0.00001f), minus_infinity);
  EXPECT_EQ(level_text(0.0f), minus_infinity);
  EXPECT_EQ(level_text(std::numeric_limits<float>::quiet_NaN()), minus_infinity);
  EXPECT_EQ(level_text(0.5f), "-6.0 dBFS");
  EXPECT_EQ(level_text(1.0f), "0.0 dBFS");
  const std::pair<std::uint32_t, int> filters[] = {{0, 0}, {70, 1}, {80, 2}, {90, 0}, {100, 3}, {120, 4}, {150, 0}};
  for (auto [hz, choice] : filters) EXPECT_EQ(voice_filter_choice(hz), choice) << hz;
}

TEST_F(Tick, TheCrossfaderFollowsTheEngineOnlyWhileTheQueueIsStopped) {
  EngineStatus s = ready_status();
  s.crossfader = -0.5f;
  tick_with(s);
  EXPECT_EQ(w.crossfader(), -50.0f);
  auto running = std::make_shared<QueueSnapshot>();
  running->active = true;
  s.queue = running;
  s.crossfader = 0.75f;
  tick_with(s);
  EXPECT_EQ(w.crossfader(), -50.0f);
}

TEST_F(Tick, VoiceAndMicrophoneSettingsAreShownAsTheEngineReports) {
  EngineStatus s = ready_status();
  s.voice_highpass_hz = 90;
  s.voice_compressor = 2;
  s.microphone_name = "mic";
  s.microphone_volume = 0.43f;
  s.microphone_muted = true;
  tick_with(s);
  EXPECT_EQ(w.voice_filter(), 0);
  EXPECT_EQ(w.voice_compression(), 2);
  EXPECT_EQ(w.microphone_index(), 1);
  EXPECT_FLOAT_EQ(w.microphone_volume(), 43.0f);
  EXPECT_TRUE(w.microphone_muted());
}

TEST_F(Tick, ATickOffTheWindowsThreadOrAfterTheWindowDoesNothing) {
  std::thread([&] {
    ASSERT_TRUE(status.try_send(ready_status()));
    ui_tick(t);
  }).join();
  EXPECT_FALSE(w.audio_ready());
  EXPECT_TRUE(t.engine.status.try_recv()) << "the status was left in the channel";
}

}  // namespace
}  // namespace tarvik

#include "tick_test.moc"
