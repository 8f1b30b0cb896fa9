#include "app/program.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "app/about.h"
#include "app/bpm_fixture.h"
#include "app/keyboard_check.h"
#include "app/queue_check.h"
#include "app/session_check.h"
#include "app/tick.h"
#include "app/wiring.h"
#include "media/decode.h"
#include "media/streaming.h"
#include "settings/password.h"
#include "settings/saved_server.h"
#include "controllers/broadcast_ui.h"
#include "controllers/cart_ui.h"
#include "controllers/file_dialogs.h"
#include "controllers/main_window_ui.h"
#include "controllers/queue_ui.h"
#include "controllers/settings_sync.h"
#include "controllers/settings_ui.h"
#include "controllers/shortcuts_ui.h"
#include "controllers/window_values.h"
#include "settings/message_table.h"
#include "util/thread.h"
#include "util/vector_state.h"
#include "windows/ui_language.h"

namespace tarvik {

namespace {

// How long the engine's devices wait for the window's first frame at most
// (a window started minimised draws none).
constexpr std::chrono::milliseconds kAudioHostHold{1000};

std::optional<std::filesystem::path> bpm_cache_path(bool self_check) {
  if (self_check) return std::nullopt;
  auto settings = app_settings_path();
  if (!settings) return std::nullopt;
  return settings->parent_path() / "bpm-cache.json";
}

}  // namespace

ProgramParts default_program_parts() {
  ProgramParts p;
  p.create_window = [] { return MainWindow::create(); };
  p.load_settings = [](bool self_check) { return load_app_settings(self_check); };

  p.run_loop = [](MainWindow& w) { return w.run(); };
  return p;
}

Program::~Program() {
  if (decoder_preload_.joinable()) decoder_preload_.join();
}

// Start-up and shutdown, with access to the program's parts.
struct ProgramRun {
  static expected<void, std::string> start_up(Program& p, const std::optional<std::filesystem::path>& rhythm_track);
  static Result<void> load_fixture_tracks(EngineCommandSender& commands, const SelfCheckMode& mode,
                                          const std::optional<std::filesystem::path>& rhythm_track);
  static Outcome shut_down(Program& p, std::optional<std::string> loop_failure);
  static void report_results(Program& p, Outcome& outcome);
  static void step(Program& p, const char* name) {
    if (p.parts_.step_done) p.parts_.step_done(name);
  }
};

// The fixtures' deck loads, as a loader would send them; these sends wait
// for room in the command channel.
Result<void> ProgramRun::load_fixture_tracks(EngineCommandSender& commands, const SelfCheckMode& mode,
                                             const std::optional<std::filesystem::path>& rhythm_track) {
  auto send = [&](EngineCommand c) -> Result<void> {
    auto sent = commands.send(std::move(c));
    if (!sent) return fail(sent.error().text());
    return {};
  };
  constexpr std::uint64_t kGeneration = 1;
  constexpr std::size_t kSilentFrames = 144'000;  // 3 s
  for (std::uint64_t deck = 0; mode.tempo_fixture && deck < 2; ++deck) {
    DeckTrack track;
    track.title = "Tempo fixture " + std::to_string(deck + 1);
    track.frames.assign(kSilentFrames, Frame{0.0f, 0.0f});
    track.sample_rate = ENGINE_RATE;
    if (auto r = send(BeginDeckLoad{deck, kGeneration}); !r) return r;
    if (auto r = send(DeckLoadResult{std::move(track), deck, kGeneration}); !r) return r;
  }
  for (std::uint64_t deck = 0; mode.bpm_fixture && rhythm_track && deck < 2; ++deck) {
    if (auto r = send(BeginDeckLoad{deck, kGeneration}); !r) return r;
    if (auto r = send(DeckLoadPath{*rhythm_track, deck, kGeneration}); !r) return r;
    if (auto r = send(DeckLoadResult{load_audio_track(*rhythm_track), deck, kGeneration}); !r) return r;
  }
  return {};
}

expected<void, std::string> ProgramRun::start_up(Program& p, const std::optional<std::filesystem::path>& rhythm_track) {
  const SelfCheckMode& mode = p.mode_;

  // The self-check cells.
  p.cells_ = std::make_shared<SelfCheckCells>();

  // The main window.
  auto created = p.parts_.create_window();
  if (!created) return unexpected(created.error().toStdString());
  p.window_ = std::move(*created);
  MainWindow& w = *p.window_;
  // Loading the window's scene leaves this thread's vector upper halves in
  // use (see util/vector_state.h): everything after it, the settings first,
  // would run slowed.
  clear_vector_upper_state();
  step(p, "3 main window");

  // The focused control stays in view.
  install_focus_follow(w);

  // The settings.
  if (mode.session()) {
    const char* dir = std::getenv("TARVIKDJ_SESSION_TEST_DIR");
    if (!dir) {
      p.window_.reset();
      return unexpected(std::string(kTextSessionNeedsDir));
    }
    // The check writes nothing of the user's: its password key lives with its settings.
    keep_password_key_in(std::filesystem::path(dir));
    p.settings_ = std::make_shared<SettingsStore>(load_settings_from_dir(dir));
  } else {
    p.settings_ = std::make_shared<SettingsStore>(p.parts_.load_settings(mode.self_check));
  }

  // The servers fixture's fixed list.
  if (mode.servers_fixture) p.settings_->current.broadcast_servers = {fixture_server(1), fixture_server(2)};

  step(p, "5 settings");

  // One snapshot of the settings for everything up to the engine's start.
  const AppSettings start = p.settings_->current;

  // The window from the settings: the language, the server form,
  // volumes and panels, the deck rows. The locale check runs in Spanish
  // whatever the settings say.
  const std::string language = mode.locale_check ? std::string(language_code(Language::Spanish)) : start.language;
  if (auto shown = show_settings_in_window(w, start, language); !shown) return unexpected(shown.error());
  step(p, "8-11 window from settings");

  // The engine. Its devices open once the window has drawn its first frame
  // (released below; at the latest after kAudioHostHold), so the sound
  // server's library loads after the window rather than beside it.
  hold_engine_devices(kAudioHostHold);
  EngineStartConfig config = engine_start_config(start);
  config.bpm_cache_path = bpm_cache_path(mode.self_check);
  auto tick = std::make_unique<TickState>();
  tick->engine = spawn_audio_engine(std::move(config));
  if (!tick->engine.thread.joinable()) return unexpected(std::string(kTextNoEngineThread));
  EngineCommandSender& commands = tick->engine.commands;
  step(p, "12 engine");

  // The fixtures' tracks on both decks (a failed send stops the engine first).
  if (auto loaded = load_fixture_tracks(commands, mode, rhythm_track); !loaded) {
    tick.reset();
    return unexpected(loaded.error());
  }

  // The installers.
  SharedSettings settings = p.settings_;
  auto broadcast_ui = install_broadcast_ui(w, commands, settings, tick->sequences);
  if (!broadcast_ui) return unexpected(broadcast_ui.error());
  tick->broadcast_ui = std::move(*broadcast_ui);
  auto settings_window = install_settings_ui(w, settings, save_server_handler(tick->broadcast_ui));
  if (!settings_window) return unexpected(settings_window.error().toStdString());
  tick->settings_window = std::move(*settings_window);
  p.about_ = install_about_handlers(w, *p.parts_.dialogs);
  // The self-check and fixture modes never show a file dialog: every one is a cancel.
  std::shared_ptr<Dialogs> dialogs;
  if (mode.self_check) {
    dialogs = std::make_shared<ScriptedDialogs>();
  } else {
    dialogs = std::shared_ptr<Dialogs>(std::shared_ptr<Dialogs>(), p.parts_.dialogs);  // the parts' own, not owned
  }
  const auto file_dialogs = std::make_shared<FileDialogs>(std::move(dialogs));
  tick->cart_panel = install_cart_ui(w, commands, settings, file_dialogs);
  tick->queue_panel = install_queue_ui(w, commands, file_dialogs);
  step(p, "14 installers");

  // The queue fixture's files (they need not exist).
  if (mode.queue_fixture || mode.queue_check) {
    auto sent = commands.send(AddToQueue{{"A.wav", "B.wav", "C.wav"}});
    if (!sent) return unexpected(std::string(sent.error().text()));
  }

  // The main window's own handlers, in this order.
  tick->main_outputs = std::make_shared<std::vector<DeviceEntry>>(std::vector{system_default_output_entry()});
  tick->headphone_outputs = std::make_shared<std::vector<DeviceEntry>>();
  tick->microphones = std::make_shared<std::vector<DeviceEntry>>(std::vector{default_microphone_entry()});
  install_main_window_handlers(
      w, MainWindowCells{commands, settings, tick->main_outputs, tick->headphone_outputs, tick->microphones,
                         tick->levels_requested, new_shared_counter(), tick->sequences, file_dialogs});
  install_shortcuts_ui(w, settings);
  step(p, "16 handlers");

  // The 50 ms tick.
  tick->saved_microphone = start.microphone;
  tick->window = w.weak_handle();
  tick->settings = settings;
  tick->cells = p.cells_;
  tick->mode = mode;
  tick->quit = [] { QCoreApplication::quit(); };
  p.tick_ = std::move(tick);
  p.tick_timer_ = std::make_unique<QTimer>();
  p.tick_timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(p.tick_timer_.get(), &QTimer::timeout, [state = p.tick_.get()] { ui_tick(*state); });
  p.tick_timer_->start(kTickInterval);
  step(p, "17 tick");

  // The decoding libraries open on a worker once the window is shown, so
  // neither the window nor the first load waits for them.
  if (QQuickWindow* view = w.window()) {
    QObject::connect(
        view, &QQuickWindow::frameSwapped, view,
        [&p] {
          release_engine_devices();
          try {
            p.decoder_preload_ = std::thread(preload_decoder);
          } catch (const std::system_error& e) {
            // The first load opens them itself then.
            report_refused_worker(std::string("start decoder preload: ") + thread_start_error(e));
          }
        },
        Qt::SingleShotConnection);
  }

  // The self-check deadline.
  if (mode.self_check) {
    p.deadline_timer_ = std::make_unique<QTimer>();
    p.deadline_timer_->setSingleShot(true);
    QObject::connect(p.deadline_timer_.get(), &QTimer::timeout, [] { QCoreApplication::quit(); });
    p.deadline_timer_->start(self_check_deadline(mode));
  }
  return {};
}

void ProgramRun::report_results(Program& p, Outcome& outcome) {
  const SelfCheckMode& mode = p.mode_;
  const SelfCheckCells& c = *p.cells_;
  auto fail = [&](std::string text) { outcome.failure = std::move(text); };
  auto pass = [&](const char* line) {
    outcome.out += line;
    outcome.out += '\n';
  };
  if (auto smoke = smoke_test_failure(c.audio_ready, c.output_opened)) return fail(*smoke);
  pass(kSmokePassed);
  if (mode.session()) {
    if (c.session_failure) return fail(*c.session_failure);
    if (c.session_stage < 2) return fail("Session fixture timed out");
    pass(kTextSessionPassed);
  }
  if (mode.keyboard_check) {
    if (c.keyboard_failure) return fail(*c.keyboard_failure);
    if (c.keyboard_stage < kKeyboardCheckPassed) return fail(kTextKeyboardTimedOut);
    pass(kTextKeyboardPassed);
  }
  if (mode.queue_check) {
    if (c.queue_stage < kQueueCheckPassed) return fail("Queue keyboard check timed out at stage " + std::to_string(c.queue_stage));
    pass(kQueueCheckPassedText);
  }
}

Outcome ProgramRun::shut_down(Program& p, std::optional<std::string> loop_failure) {
  Outcome outcome;
  // A window that never drew (closed at once) holds no device opening up.
  release_engine_devices();
  // Stop the tick.
  if (p.tick_timer_) p.tick_timer_->stop();

  if (!loop_failure) {
    // The final window state into the settings; the saver's last word.
    MainWindow& w = *p.window_;
    sync_settings_with_window(*p.settings_, w);
    if (auto saved = stop_settings_saver(*p.settings_); !saved) {
      if (p.mode_.self_check) {
        std::fprintf(stderr, "%s: %s\n", kTextCouldNotSaveSettings, saved.error().c_str());
      } else {
        p.parts_.dialogs->message(w.window(), MessageIcon::Error, localized(language_code(w.language()), kTextCouldNotSaveSettings),
                                  qtext(saved.error()));
      }
    }
    step(p, "2 settings saved");
    // The self-check result.
    if (p.mode_.self_check) report_results(p, outcome);
  } else {
    outcome.failure = std::move(loop_failure);
  }

  // The deadline, then the tick (its engine handle stops and joins the engine).
  p.deadline_timer_.reset();
  p.tick_timer_.reset();
  p.tick_.reset();
  step(p, "4 engine stopped");
  // The settings (a saver still running is stopped), the window, the cells.
  p.settings_.reset();
  p.window_.reset();
  step(p, "5 window released");
  p.about_.reset();
  p.cells_.reset();
  return outcome;
}

Outcome run_program(const std::vector<std::string>& args, ProgramParts parts) {
  const ProgramParts defaults = default_program_parts();
  if (!parts.create_window) parts.create_window = defaults.create_window;
  if (!parts.load_settings) parts.load_settings = defaults.load_settings;
  static WidgetDialogs desktop_dialogs;
  if (!parts.dialogs) parts.dialogs = &desktop_dialogs;
  if (!parts.run_loop) parts.run_loop = defaults.run_loop;

  // The switches; the BPM fixture's track is written at once.
  std::unique_ptr<Program> p(new Program);
  p->mode_ = recognise_switches(args);
  p->parts_ = std::move(parts);
  std::optional<BpmFixtureTrack> bpm_track;
  if (p->mode_.bpm_fixture) {
    auto written = write_bpm_fixture_track();
    if (!written) return Outcome{{}, written.error()};
    bpm_track = std::move(*written);
  }

  const bool session_mode = p->mode_.session();
  Outcome outcome;
  const auto rhythm = bpm_track ? std::optional<std::filesystem::path>(bpm_track->file) : std::nullopt;
  if (auto started = ProgramRun::start_up(*p, rhythm); !started) {
    outcome.failure = started.error();
    release_engine_devices();
    p->deadline_timer_.reset();
    p->tick_timer_.reset();
    p->tick_.reset();
    p->settings_.reset();
    p->window_.reset();
  } else {
    if (p->parts_.started) p->parts_.started(*p);
    // The event loop.
    auto ran = p->parts_.run_loop(*p->window_);
    outcome = ProgramRun::shut_down(*p, ran ? std::nullopt : std::optional<std::string>(ran.error().toStdString()));
  }
  p.reset();
  if (session_mode) keep_password_key_in(std::nullopt);
  // The BPM fixture's folder, also after a failed start or check.
  if (bpm_track) remove_bpm_fixture_folder(bpm_track->folder);
  return outcome;
}

}  // namespace tarvik
