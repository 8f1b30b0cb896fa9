// The real program as a screen reader meets it: tarvikdj on a private X
// server and a private PulseAudio, in a private D-Bus session with its own
// accessibility bus, read and worked over AT-SPI by tests/app/atspi_client.py
// (the frame "Tarvik DJ", the monitoring check box by its action, the master
// volume by its value), and quit while a client listens for its events by
// tests/app/atspi_exit.py; the settings window opened from the menu, gone
// through section by section and closed by tests/app/atspi_settings.py; the
// servers page's password by tests/app/atspi_servers.py. The clients wait for each state with a generous
// deadline; on an idle machine a run takes a few seconds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pulse_daemon.h"
#include "tests/support/xvfb.h"

namespace tarvik::atspi_itest {
namespace {

namespace fs = std::filesystem;

// One client run: a private display, sound server, session bus and
// folders; `client` gets the program and `extra` as its arguments.
class ScreenReaderRun : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pulse = test::PulseDaemon::start();
    ASSERT_TRUE(pulse) << pulse.error();
    pulse_ = std::move(*pulse);
    auto x = test::XvfbServer::start();
    ASSERT_TRUE(x) << x.error();
    x_ = std::move(*x);
    char pattern[] = "/tmp/atspi-itest-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* d : {"appdata", "home", "tmp"}) fs::create_directories(root_ / d);
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  fs::path settings_file() const { return root_ / "appdata" / "Tarvik DJ" / "settings.json"; }

  // The client's output (its report lines).
  std::string run_client(const char* client, const std::vector<std::string>& extra) {
    const std::vector<std::string> env = {
        "DISPLAY=" + x_->display(),
        "APPDATA=" + (root_ / "appdata").string(),
        "HOME=" + (root_ / "home").string(),
        "TMPDIR=" + (root_ / "tmp").string(),
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
        // Names without "=" are removed: the real platform, and no bus of the caller's.
        "QT_QPA_PLATFORM",
        "WAYLAND_DISPLAY",
        "DBUS_SESSION_BUS_ADDRESS",
        "AT_SPI_BUS_ADDRESS",
        "XDG_CONFIG_HOME",
        "XDG_DATA_HOME",
    };
    std::vector<std::string> argv = {"dbus-run-session", "--", "/usr/bin/python3",
                                     std::string(TARVIK_SOURCE_DIR "/tests/app/") + client, TARVIKDJ_BINARY};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto run = test::run_captured(argv, env);
    EXPECT_TRUE(run) << run.error();
    if (!run) return {};
    EXPECT_EQ(run->exit_code, 0) << run->out << run->err;
    EXPECT_EQ(run->out.find("FAIL"), std::string::npos) << run->out;
    // The sanitized build's program reports here.
    for (const char* report : {"Sanitizer", "runtime error:"}) {
      EXPECT_EQ(run->err.find(report), std::string::npos) << run->err;
    }
    // A normal run warns of nothing: a warning that comes every time would
    // hide the one that matters.
    for (const char* warning : {"Binding loop detected", "setBackend() request ignored"}) {
      EXPECT_EQ(run->err.find(warning), std::string::npos) << run->err;
    }
    return run->out;
  }

  // Orca's words for the cases of tests/app/orca_speech.py in one language;
  // a case that waits for a behaviour not built yet skips the test, naming it.
  void expect_orca_words(const char* language, const char* run = nullptr) {
    const fs::path work = root_ / "work";
    fs::create_directories(work);
    std::vector<std::string> arguments{settings_file().string(), work.string(), language};
    if (run) arguments.emplace_back(run);
    const std::string out = run_client("orca_speech.py", arguments);
    std::string pending;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("SPOKE ") || line.starts_with("PASSES NOW ")) std::cout << line << '\n';
      if (line.starts_with("PENDING ")) pending += line + '\n';
    }
    // Orca's own log tells why a word did not come: kept beside the test.
    if (HasFailure() || !pending.empty()) fs::copy_file(work / "orca.log", std::string("orca-") + language + ".log",
                                    fs::copy_options::overwrite_existing, ec_);
    if (!pending.empty() && !HasFailure()) GTEST_SKIP() << pending;
  }

  std::error_code ec_;
  std::unique_ptr<test::PulseDaemon> pulse_;
  std::unique_ptr<test::XvfbServer> x_;
  fs::path root_;
};

TEST_F(ScreenReaderRun, FindsTheWindowTogglesMonitoringAndSetsTheMasterVolume) {
  run_client("atspi_client.py", {});
}

// The View menu's arrows go round at its ends. Audio > Voice processing…
// opens the settings window on that section: its frame is named after it,
// its tab is the one selected among exactly twelve, and the window system's
// title names the program once. From there the keyboard reaches every
// section, each with its controls named, each drop-down reading its chosen
// row as its text and no scroll bar in the tree, and
// "Close" by its action hides the window while the program runs on.
TEST_F(ScreenReaderRun, OpensTheSettingsWindowVisitsEverySectionAndClosesIt) {
  run_client("atspi_settings.py", {});
}

// The broadcast servers page: two servers made on it, one password set by
// the reader and one typed; the password input reads as a password text and
// no password reaches the reader, stderr or the settings file in clear.
TEST_F(ScreenReaderRun, TheServersPageNeverHandsOutAPassword) {
  const std::string out = run_client("atspi_servers.py", {settings_file().string()});
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("RECORD ")) std::cout << line << '\n';
}

// Dialogs by real keys under a window manager: 20 deck loads through the
// file dialog leave the focus on "Load file…" each time; the settings
// window's "Load sound…" gets the focus back in that window after a load
// and a cancel; the settings window and the server choice open on screen,
// the choice centred over the main window and inactive once closed.
TEST_F(ScreenReaderRun, DialogsGiveTheFocusBackWhereTheyWereOpened) {
  const fs::path work = root_ / "work";
  fs::create_directories(work);
  const std::string out = run_client("atspi_dialogs.py", {settings_file().string(), work.string(), "20"});
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("RECORD ")) std::cout << line << '\n';
}

// A start with the queue shown and empty, in English and Spanish: once the
// window is active a named control of it has the focus, where it can be
// seen, and the first Tab goes on from there.
TEST_F(ScreenReaderRun, AStartWithTheQueueShownHasAFocusThatCanBeSeenAndRead) {
  for (const char* language : {"en", "es"}) {
    const fs::path picture = fs::path(::testing::TempDir()) / (std::string("startup-queue-") + language + ".png");
    const std::string out = run_client("atspi_startup.py", {settings_file().string(), language, picture.string()});
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("RECORD ")) std::cout << language << ' ' << line << '\n';
  }
}

// File > Exit, the window manager's close and SIGTERM, five times each, while
// a client listens for focus, state and text events: every exit is orderly
// (status 0) and saves the volume set just before it.
TEST_F(ScreenReaderRun, QuitsInOrderWhileAClientListens) {
  run_client("atspi_exit.py", {settings_file().string(), "5"});
}

// The same once each way with a real screen reader running.
TEST_F(ScreenReaderRun, QuitsInOrderWithOrcaRunning) {
  run_client("atspi_exit.py", {settings_file().string(), "1", "--orca", (root_ / "orca.log").string()});
}

// Every control of the main window and of the server-choice window over
// AT-SPI (role, name, states, value and range, actions), every text
// boundary on every text object, and in English the events while the window
// is worked: one focus event per Tab, one value event per change, name
// changes carrying the name, enabled and sensitive changes.
TEST_F(ScreenReaderRun, EveryControlAndTextAnswersAsAReaderExpectsInEnglish) {
  run_client("atspi_table.py", {settings_file().string(), "en", "--events"});
}

TEST_F(ScreenReaderRun, EveryControlAndTextAnswersAsAReaderExpectsInSpanish) {
  run_client("atspi_table.py", {settings_file().string(), "es"});
}

// Orca itself, reading the window as a presenter works it by keys: the start-up
// focus, a deck load and its result, Play, tracks added, a status field, the
// queue list, the server choice (twice) and the File menu; then the settings
// window's frame: its title and section on opening, Down, a shortcut captured
// on the keyboard shortcuts page (prompt, combination, outcome), the status
// line, Close and Escape back to the main window; last the main output's
// drop-down: its chosen row on focus, its open list row by row, and its new
// value after Return. One Orca session per language.
TEST_F(ScreenReaderRun, OrcaSpeaksTheWindowInEnglish) { expect_orca_words("en"); }
TEST_F(ScreenReaderRun, OrcaSpeaksTheWindowInSpanish) { expect_orca_words("es"); }

// Two servers on a private Icecast, the second unreachable, Icecast stopped
// and started again: each server's change said once with its name, the
// first's recovery too, and no failure left on the focused control.
TEST_F(ScreenReaderRun, OrcaSpeaksEachServersChangeInEnglish) { expect_orca_words("en", "servers"); }
TEST_F(ScreenReaderRun, OrcaSpeaksEachServersChangeInSpanish) { expect_orca_words("es", "servers"); }

// Where nothing changed little is said: back from a menu on a deck control,
// an empty status field, a spin box's typed number; each queue add said once,
// the queue's status field saying what it holds.
TEST_F(ScreenReaderRun, OrcaSpeaksLittleWhereNothingChangedInEnglish) { expect_orca_words("en", "noise"); }
TEST_F(ScreenReaderRun, OrcaSpeaksLittleWhereNothingChangedInSpanish) { expect_orca_words("es", "noise"); }

// A sound server with a microphone "Desk": muted by its key, then turned
// on, the microphone is heard active and muted in one result, said once.
TEST_F(ScreenReaderRun, OrcaSpeaksTheMuteOfAMicrophoneTurnedOnInEnglish) {
  auto mic = pulse_->add_pipe_source(48000, "Desk");
  ASSERT_TRUE(mic) << mic.error();
  expect_orca_words("en", "mic");
}
TEST_F(ScreenReaderRun, OrcaSpeaksTheMuteOfAMicrophoneTurnedOnInSpanish) {
  auto mic = pulse_->add_pipe_source(48000, "Desk");
  ASSERT_TRUE(mic) << mic.error();
  expect_orca_words("es", "mic");
}

}  // namespace
}  // namespace tarvik::atspi_itest
