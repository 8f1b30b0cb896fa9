// Start-up and shutdown in-process, on a window without its view: the order
// in which handlers are installed, the saved state put into the window, the
// save failure at exit shown once in the window's language, and the start-up
// failures that end the program.
#include "app/program.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/tick.h"
#include "settings/settings_file.h"
#include "tests/support/ui/qt_app.h"

namespace tarvik::program_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits (running the event loop, so the tick and the saver work) until the
// saver has written the settings once, then replaces their folder by a file:
// later writes fail (the tests may run as root, so permissions prove nothing).
void break_folder_after_first_write(const fs::path& folder) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(folder / "settings.json") && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(fs::exists(folder / "settings.json"));
  fs::remove_all(folder);
  std::ofstream(folder) << "not a folder";
}

class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/program-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    // No sound server, and no settings but the test's own.
    ::setenv("PULSE_SERVER", ("unix:" + (root / "no-server").string()).c_str(), 1);
    ::setenv("APPDATA", root.c_str(), 1);
    parts.create_window = [this]() -> expected<std::unique_ptr<MainWindow>, QString> {
      auto w = std::make_unique<MainWindow>();
      w->set_manual_timers(true);
      w->set_install_observer([this](std::string_view name) { installs.emplace_back(name); });
      return w;
    };
    parts.dialogs = &dialogs;
    parts.run_loop = [](MainWindow&) -> expected<void, QString> { return {}; };
  }
  void TearDown() override { fs::remove_all(root); }

  QApplication& app = test::qt_app();
  fs::path root;
  ProgramParts parts;
  std::vector<std::string> installs;
  ScriptedDialogs dialogs;
};

TEST_F(StartUp, InstallsTheLanguageHandlerThenTheInstallersThenTheWindowsHandlersInOrder) {
  const Outcome outcome = run_program({"tarvikdj", "--smoke-test"}, parts);
  const std::vector<std::string> expected = {
      "language_changed",
      // the installers: broadcast, settings, About, carts, queue
      "connect_broadcast", "close_server_choice", "disconnect_broadcast", "send_manual_metadata",
      "manual_metadata_toggled", "metadata_deck_selected", "about_requested", "website_requested",
      // the main window's own handlers
      "refresh_levels", "headphone_output_selected", "prelisten_deck", "headphone_volume_changed",
      "main_output_selected", "refresh_outputs", "microphone_selected", "refresh_microphones", "ducking_changed",
      "load_local_track", "play_pause_deck", "stop_deck", "seek_deck", "deck_tempo_changed", "match_deck_tempo",
      "apply_bpm_entry", "adjust_deck_bpm", "deck_volume_changed", "crossfader_moved", "master_volume_changed",
      "monitoring_toggled", "microphone_toggled", "microphone_mute_toggled", "microphone_volume_changed",
      "voice_processing_changed"};
  // Installers later issues fill add their names between these; the order of these stays.
  std::vector<std::string> seen;
  for (const auto& name : installs)
    if (std::find(expected.begin(), expected.end(), name) != expected.end()) seen.push_back(name);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(outcome.failure, kSmokeFailed) << "the loop never ran, so the engine never reported in";
  EXPECT_EQ(outcome.out, "");
}

TEST_F(StartUp, TheSavedStateReachesTheWindowBeforeTheLoop) {
  fs::create_directories(root / "Tarvik DJ");
  std::ofstream(root / "Tarvik DJ" / "settings.json") << R"({"version": 2, "language": "es", "server": "radio.example",
    "port": 8443, "master_volume": 0.5, "microphone_volume": 0.25, "deck_volumes": [0.5, 0.75], "show_queue": true,
    "show_carts": false, "show_diagnostics": true})";
  parts.load_settings = [this](bool self_check) { return load_settings(root / "Tarvik DJ" / "settings.json", self_check); };
  bool checked = false;
  parts.started = [&](Program& p) {
    MainWindow& w = p.window();
    EXPECT_EQ(w.language(), 1);
    EXPECT_EQ(w.server_host(), "radio.example");
    EXPECT_EQ(w.server_port(), 8443);
    EXPECT_EQ(w.master_volume(), 50.0f);
    EXPECT_EQ(w.microphone_volume(), 25.0f);
    EXPECT_TRUE(w.show_queue());
    EXPECT_FALSE(w.show_carts());
    EXPECT_TRUE(w.show_diagnostics());
    EXPECT_EQ(w.deck_row_a().volume, 50.0f);
    EXPECT_EQ(w.deck_row_b().volume, 75.0f);
    EXPECT_EQ(w.deck_row_b().title, "No hay pista cargada");
    ASSERT_EQ(w.microphone_devices().rowCount(), 1);
    EXPECT_EQ(w.microphone_devices().row(0), "System default microphone");
    checked = true;
  };
  run_program({"tarvikdj"}, parts);
  EXPECT_TRUE(checked);
}

// A saved host without a server list: the editor starts on server 1, made
// from it. A file without the list has it migrated when loading (named after
// the host, nothing written for that alone); with an empty list the editor's
// start-up makes it unnamed, labelled by its host, and it is saved at exit.
TEST_F(StartUp, ASavedHostWithoutServersStartsTheEditorOnServer1) {
  struct Case {
    const char* list;
    const char* name;
    bool saved;
  } cases[] = {{"", "radio.example", false}, {R"("broadcast_servers": [],)", "", true}};
  for (const auto& c : cases) {
    const fs::path file = root / "Tarvik DJ" / "settings.json";
    fs::create_directories(file.parent_path());
    const std::string original = std::string("{") + c.list + R"("version": 2, "server": "radio.example", "port": 8443})";
    std::ofstream(file) << original;
    parts.load_settings = [&](bool self_check) { return load_settings(file, self_check); };
    parts.started = [&](Program& p) {
      MainWindow& w = p.window();
      EXPECT_EQ(w.server_count(), 1) << c.list;
      EXPECT_EQ(w.selected_server(), 0) << c.list;
      EXPECT_EQ(w.server_names().rows(), std::vector<QString>{"radio.example"}) << c.list;
      EXPECT_EQ(w.server_name(), c.name) << c.list;
      EXPECT_EQ(w.server_host(), "radio.example") << c.list;
      EXPECT_EQ(w.server_port(), 8443) << c.list;
    };
    run_program({"tarvikdj"}, parts);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!c.saved) {
      EXPECT_EQ(text, original);
      continue;
    }
    const auto saved = parse_settings_document(text);
    ASSERT_TRUE(saved) << text;
    ASSERT_TRUE(saved->broadcast_servers) << text;
    ASSERT_EQ(saved->broadcast_servers->size(), 1u) << text;
    const SavedBroadcastServer& first = saved->broadcast_servers->at(0);
    EXPECT_EQ(first.id, 1u);
    EXPECT_EQ(first.name, "");
    EXPECT_EQ(first.server, "radio.example");
    EXPECT_EQ(first.port, 8443);
    EXPECT_EQ(first.mount, "/live");
  }
}

// File > Exit on the real window ends the run as closing the window does:
// exit code 0, and the window's last state is in the saved settings.
TEST_F(StartUp, FileExitEndsTheRunWithTheSettingsSaved) {
  const fs::path file = root / "Tarvik DJ" / "settings.json";
  parts.load_settings = [&](bool self_check) { return load_settings(file, self_check); };
  parts.create_window = [] { return MainWindow::create(); };
  parts.run_loop = default_program_parts().run_loop;
  parts.started = [](Program& p) {
    MainWindow& w = p.window();
    QTimer::singleShot(50, &w, [&w] {
      w.set_show_diagnostics(true);
      w.invoke_exit_requested();
    });
    // Should the command do nothing, the loop ends with an error instead of hanging.
    QTimer::singleShot(20'000, &w, [] { QCoreApplication::exit(3); });
  };
  const Outcome outcome = run_program({"tarvikdj"}, parts);
  EXPECT_EQ(outcome.failure, std::nullopt);
  EXPECT_EQ(outcome.exit_code(), 0);
  ASSERT_TRUE(fs::exists(file));
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto saved = parse_settings_document(text);
  ASSERT_TRUE(saved) << text;
  EXPECT_TRUE(saved->show_diagnostics);
}

// A save that fails at exit is shown once, in the window's language, and the
// program still ends with exit code 0.
TEST_F(StartUp, ASaveFailureAtExitIsShownOnceAndTheRunStillSucceeds) {
  for (int language : {0, 1}) {
    SCOPED_TRACE(language);
    const fs::path folder = root / ("lang" + std::to_string(language)) / "Tarvik DJ";
    fs::create_directories(folder);
    parts.load_settings = [&](bool self_check) { return load_settings(folder / "settings.json", self_check, 10ms); };
    dialogs = ScriptedDialogs();
    parts.run_loop = [&](MainWindow& w) -> expected<void, QString> {
      // The first change is written; the next cannot be.
      w.set_show_diagnostics(true);
      break_folder_after_first_write(folder);
      w.set_language(language);
      w.set_show_queue(true);
      return {};
    };
    const Outcome outcome = run_program({"tarvikdj"}, parts);
    EXPECT_EQ(outcome.exit_code(), 0);
    EXPECT_EQ(outcome.failure, std::nullopt);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    const auto& box = dialogs.shown()[0];
    EXPECT_EQ(box.kind, ScriptedDialogs::Kind::Message);
    EXPECT_EQ(box.icon, MessageIcon::Error);
    EXPECT_EQ(box.title, language == 1 ? "No se pudo guardar la configuración" : "Could not save settings");
    EXPECT_TRUE(box.text.startsWith("Cannot create settings directory: ")) << box.text.toStdString();
  }
}

// An unattended check must not wait for a box nobody closes: there the save
// failure goes to standard error, and the check decides the exit code.
TEST_F(StartUp, ASelfCheckReportsASaveFailureOnStandardErrorWithoutABox) {
  const fs::path folder = root / "session";
  fs::create_directories(folder);
  ::setenv("TARVIKDJ_SESSION_TEST_DIR", folder.c_str(), 1);
  parts.run_loop = [&](MainWindow& w) -> expected<void, QString> {
    w.set_show_diagnostics(true);
    break_folder_after_first_write(folder);
    w.set_show_queue(true);
    return {};
  };
  testing::internal::CaptureStderr();
  const Outcome outcome = run_program({"tarvikdj", "--session-fixture"}, parts);
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("TARVIKDJ_SESSION_TEST_DIR");
  EXPECT_TRUE(dialogs.shown().empty());
  EXPECT_NE(err.find("Could not save settings: Cannot create settings directory: "), std::string::npos) << err;
  EXPECT_EQ(outcome.failure, kSmokeFailed) << "the check's own result";
}

// The fixture modes put their tracks on both decks at start-up: the silent
// tempo tracks, then the 120 BPM rhythm track, whose folder is gone after the run.
TEST_F(StartUp, TheFixturesLoadTheirTracksOnBothDecksAndTheRhythmFolderIsRemoved) {
  ::setenv("TMPDIR", root.c_str(), 1);
  std::vector<QString> titles_seen;
  float bpm_a = 0, bpm_b = 0;
  parts.run_loop = [&](MainWindow& w) -> expected<void, QString> {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      for (const QString& t : {w.deck_row_a().title, w.deck_row_b().title})
        if (titles_seen.empty() || titles_seen.back() != t) titles_seen.push_back(t);
      bpm_a = w.deck_row_a().detected_bpm;
      bpm_b = w.deck_row_b().detected_bpm;
      if (bpm_a > 0 && bpm_b > 0) break;
      std::this_thread::sleep_for(10ms);
    }
    return {};
  };
  run_program({"tarvikdj", "--bpm-fixture", "--tempo-fixture"}, parts);
  ::unsetenv("TMPDIR");
  EXPECT_NEAR(bpm_a, 120.0f, 0.5f);
  EXPECT_NEAR(bpm_b, 120.0f, 0.5f);
  EXPECT_EQ(titles_seen.back().toStdString(), "rhythm.wav");
  for (const auto& entry : fs::directory_iterator(root))
    EXPECT_FALSE(entry.path().filename().string().starts_with("tarvikdj-bpm-")) << entry.path();
}

// The servers fixture replaces the (default, empty) list by its two
// stations, and the window lists them by name before the loop runs.
TEST_F(StartUp, TheServersFixtureListsItsTwoStations) {
  std::vector<QString> names;
  std::size_t saved = 0;
  parts.started = [&](Program& p) {
    names = p.window().server_names().rows();
    saved = p.settings().current.broadcast_servers.size();
  };
  run_program({"tarvikdj", "--servers-fixture"}, parts);
  EXPECT_EQ(names, (std::vector<QString>{"Station One", "Station Two"}));
  EXPECT_EQ(saved, 2u);
}

TEST_F(StartUp, StartUpFailuresEndTheRun) {
  ::unsetenv("TARVIKDJ_SESSION_TEST_DIR");
  EXPECT_EQ(run_program({"tarvikdj", "--session-fixture"}, parts).failure, kTextSessionNeedsDir);

  parts.create_window = []() -> expected<std::unique_ptr<MainWindow>, QString> {
    return unexpected(QStringLiteral("qrc:/nowhere.qml: No such file or directory"));
  };
  EXPECT_EQ(run_program({"tarvikdj"}, parts).failure, "qrc:/nowhere.qml: No such file or directory");
}

TEST_F(StartUp, AFailedEventLoopEndsWithItsError) {
  parts.run_loop = [](MainWindow&) -> expected<void, QString> { return unexpected(QStringLiteral("loop broke")); };
  const Outcome outcome = run_program({"tarvikdj"}, parts);
  EXPECT_EQ(outcome.failure, "loop broke");
  EXPECT_TRUE(dialogs.shown().empty());
}

}  // namespace
}  // namespace tarvik::program_test
