// The fixture modes in-process, on the tests' PulseAudio: each runs the real
// program and windows, and once the engine reports audio ready the facades
// show the state the fixture promises (the settings page it opened, the
// server list, the queued files with the list focused, the decks' tracks).
#include "app/program.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QQuickWindow>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/tick.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/ui/qt_app.h"

namespace tarvik::fixture_modes_itest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string text(const QString& s) { return s.toStdString(); }

// The settings window's title while it is shown, else "hidden".
std::string settings_title(Program& p) {
  SettingsWindow* s = p.tick().settings_window.window.get();
  return s && s->showing() ? text(s->window_title()) : "hidden";
}

std::string deck_titles(Program& p) {
  return text(p.window().deck_row_a().title) + " | " + text(p.window().deck_row_b().title);
}

struct FixtureCase {
  const char* name;
  std::vector<std::string> args;
  // What the facades show, compared with `expected` until they agree or time runs out.
  std::function<std::string(Program&)> observe;
  std::string expected;
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }

const FixtureCase kCases[] = {
    {"Encoder", {"--encoder-fixture"}, settings_title, "Tarvik DJ \u2014 Encoder"},
    {"Audio", {"--audio-fixture"}, settings_title, "Tarvik DJ \u2014 Voice processing"},
    {"Servers",
     {"--servers-fixture"},
     [](Program& p) {
       std::string names;
       for (const QString& n : p.window().server_names().rows()) names += text(n) + ";";
       return settings_title(p) + " " + names;
     },
     "Tarvik DJ \u2014 Broadcast servers Station One;Station Two;"},
    {"Broadcast", {"--broadcast-fixture"}, settings_title, "Tarvik DJ \u2014 Broadcast servers"},
    {"Metadata", {"--metadata-fixture"}, settings_title, "Tarvik DJ \u2014 Program metadata"},
    {"Queue",
     {"--queue-fixture"},
     [](Program& p) {
       return std::to_string(p.window().queue_count()) + (p.window().queue_list_has_focus() ? " focused" : " unfocused");
     },
     "3 focused"},
    {"Tempo",
     {"--tempo-fixture"},
     [](Program& p) { return deck_titles(p) + " " + text(p.window().deck_row_a().time_text); },
     "Tempo fixture 1 | Tempo fixture 2 0:00 / 0:03"},
    {"Bpm",
     {"--bpm-fixture"},
     [](Program& p) {
       auto near_120 = [](float bpm) { return std::fabs(bpm - 120.0f) <= 1.0f ? "120" : "not 120"; };
       return deck_titles(p) + " " + near_120(p.window().deck_row_a().detected_bpm) + " " +
              near_120(p.window().deck_row_b().detected_bpm);
     },
     "rhythm.wav | rhythm.wav 120 120"},
};

class FixtureMode : public ::testing::TestWithParam<FixtureCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fixture-itest-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    for (const char* d : {"appdata", "tmp", "data"}) fs::create_directories(root / d);
    ::setenv("APPDATA", (root / "appdata").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root); }
  QApplication& app = test::qt_app();
  fs::path root;
  ScriptedDialogs dialogs;
};

TEST_P(FixtureMode, ShowsItsStateOnceAudioIsReady) {
  const FixtureCase& c = GetParam();
  auto pulse = test::PulseDaemon::start();
  ASSERT_TRUE(pulse) << pulse.error();
  ProgramParts parts;
  parts.dialogs = &dialogs;
  bool ready = false;
  std::string seen = "not started";
  parts.started = [&](Program& p) {
    p.window().window()->show();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      // The smoke test passes once the main output has opened too.
      ready = p.window().audio_ready() && p.tick().cells->output_opened;
      if (ready && (seen = c.observe(p)) == c.expected) break;
      std::this_thread::sleep_for(5ms);
    }
  };
  // The check is done inside `started`; the loop itself ends at once.
  parts.run_loop = [](MainWindow&) -> expected<void, QString> { return {}; };
  std::vector<std::string> args = {"tarvikdj"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Outcome outcome = run_program(args, parts);
  EXPECT_TRUE(ready) << "the engine never reported audio ready";
  EXPECT_EQ(seen, c.expected);
  EXPECT_EQ(outcome.failure, std::nullopt);
  EXPECT_TRUE(fs::is_empty(root / "appdata"));
  EXPECT_TRUE(fs::is_empty(root / "data"));
}

INSTANTIATE_TEST_SUITE_P(InProcess, FixtureMode, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvik::fixture_modes_itest
