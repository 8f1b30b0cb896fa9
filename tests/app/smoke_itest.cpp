// The program itself, as CI runs it: `tarvikdj` offscreen against a private
// PulseAudio, in fresh settings, home, data and temporary folders. Every
// self-check and fixture mode runs once (one test per mode, so ctest -j runs
// them side by side); each prints exactly its result lines and leaves the
// user's files alone. Most runs last their mode's deadline (8 s; 12 s for
// the servers fixture, 30 s and 60 s with the tempo and BPM fixtures); the
// checks end as soon as they are decided (the keyboard check in about 2 s).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "settings/settings_file.h"
#include "tests/support/pulse_daemon.h"

namespace tarvik::smoke_itest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSmokeLine = "Desktop smoke test passed: Qt event loop and audio output initialized.\n";
constexpr const char* kSessionLine = "Session fixture passed: settings acknowledged and safely restored.\n";
constexpr const char* kKeyboardLine =
    "Keyboard check passed: Ctrl+M controls monitoring and Ctrl+Shift+M mutes/unmutes the microphone "
    "independently; voice settings were acknowledged by the audio engine.\n";
// The session fixture's server password: it must reach no file and no output.
constexpr const char* kSessionPassword = "quarry-lambda-blossom-vent";

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

unsigned mode_bits(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

class SmokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/smoke-itest-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    for (const char* d : {"appdata", "home", "tmp", "config", "data"}) fs::create_directories(root / d);
  }
  void TearDown() override { fs::remove_all(root); }
  std::vector<std::string> fresh_env() const {
    return {"APPDATA=" + (root / "appdata").string(), "HOME=" + (root / "home").string(),
            "TMPDIR=" + (root / "tmp").string(), "XDG_CONFIG_HOME=" + (root / "config").string(),
            "XDG_DATA_HOME=" + (root / "data").string(), "TARVIKDJ_SESSION_TEST_DIR"};
  }
  fs::path root;
};

TEST_F(SmokeTest, PassesAgainstASoundServerAndWritesNoSettings) {
  auto pulse = test::PulseDaemon::start();
  ASSERT_TRUE(pulse) << pulse.error();
  auto env = fresh_env();
  env.push_back("QT_QPA_PLATFORM=offscreen");
  auto run = test::run_captured({TARVIKDJ_BINARY, "--smoke-test"}, env);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 0) << run->err;
  EXPECT_EQ(run->out, kSmokeLine);
  EXPECT_TRUE(fs::is_empty(root / "appdata")) << "a self-check reads and writes no settings";
}

// The queue edited from the keyboard in the real window: End, Ctrl+Shift+Up,
// Delete and Ctrl+Z through the list's keys and the shortcut table.
TEST_F(SmokeTest, QueueKeyboardCheckPasses) {
  auto pulse = test::PulseDaemon::start();
  ASSERT_TRUE(pulse) << pulse.error();
  auto env = fresh_env();
  env.push_back("QT_QPA_PLATFORM=offscreen");
  auto run = test::run_captured({TARVIKDJ_BINARY, "--queue-check"}, env);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 0) << run->err;
  EXPECT_EQ(run->out,
            std::string(kSmokeLine) +
            "Queue keyboard check passed: End, Ctrl+Shift+Up, Delete, Ctrl+Z and destination position preserve track "
            "selection and focus.\n");
}

TEST_F(SmokeTest, FailsWithoutASoundServer) {
  auto env = fresh_env();
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("PULSE_SERVER=unix:" + (root / "no-such-socket").string());
  auto run = test::run_captured({TARVIKDJ_BINARY, "--smoke-test"}, env);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 1);
  EXPECT_EQ(run->out, "");
  EXPECT_NE(run->err.find("Error: \"Desktop smoke test failed: audio output did not initialize\"\n"),
            std::string::npos)
      << run->err;
}

TEST_F(SmokeTest, WithoutADisplayItSaysSoInOneLine) {
  auto env = fresh_env();
  for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.emplace_back(v);
  for (const char* display : {"", ":9797"}) {
    auto with_display = env;
    if (*display) with_display.push_back(std::string("DISPLAY=") + display);
    auto run = test::run_captured({TARVIKDJ_BINARY, "--smoke-test"}, with_display);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, 1) << display;
    EXPECT_EQ(run->signal, 0);
    EXPECT_FALSE(run->core_dumped);
    EXPECT_EQ(run->out, "");
    EXPECT_TRUE(run->err.starts_with("Error: \"No display: ")) << run->err;
    EXPECT_EQ(std::count(run->err.begin(), run->err.end(), '\n'), 1) << run->err;
  }
}

// ---- every mode, one test each ----

// Where a run's TARVIKDJ_SESSION_TEST_DIR points.
enum class SessionDir {
  Unset,
  Own,    // the mode's session folder (not created beforehand; runs share it)
  Empty,  // a folder of its own that exists and is empty
};

struct ModeRun {
  std::vector<std::string> args;
  std::string out;    // standard output, exactly
  std::string error;  // the failure text that ends the run (exit code 1); empty: exit code 0
  SessionDir session = SessionDir::Unset;
};

struct Mode {
  const char* name;
  std::vector<ModeRun> runs;
  bool microphone = false;  // a pipe source besides the system default
  bool saves_session = false;
};

void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

const std::string kSmoke = kSmokeLine;

// A mode with no result of its own: the smoke line alone, exit code 0.
ModeRun smoke_only(std::vector<std::string> args) { return {std::move(args), kSmoke, "", SessionDir::Unset}; }

const Mode kModes[] = {
    {"KeyboardCheck", {{{"--keyboard-check"}, kSmoke + kKeyboardLine, ""}}},
    {"LocaleCheck", {smoke_only({"--locale-check"})}},
    {"EncoderFixture", {smoke_only({"--encoder-fixture"})}},
    {"AudioFixture", {smoke_only({"--audio-fixture"})}},
    {"ServersFixture", {smoke_only({"--servers-fixture"})}},
    {"BroadcastFixture", {smoke_only({"--broadcast-fixture"})}},
    {"MetadataFixture", {smoke_only({"--metadata-fixture"})}},
    {"QueueFixture", {smoke_only({"--queue-fixture"})}},
    {"TempoFixture", {smoke_only({"--tempo-fixture"})}},
    {"BpmFixture", {smoke_only({"--bpm-fixture"})}},
    {"TempoAndBpmFixtures", {smoke_only({"--tempo-fixture", "--bpm-fixture"})}},
    {"SmokeTestWithLocaleCheck", {smoke_only({"--smoke-test", "--locale-check"})}},
    {"SessionFixtureThenVerify",
     {{{"--session-fixture"}, kSmoke + kSessionLine, "", SessionDir::Own},
      {{"--session-verify"}, kSmoke + kSessionLine, "", SessionDir::Own}},
     true,
     true},
    {"SessionVerifyOnAnEmptyFolder",
     {{{"--session-verify"}, kSmoke, "Session settings did not restore correctly", SessionDir::Empty}},
     true},
    {"SessionWithoutATestFolder",
     {{{"--session-fixture"}, "", "Session fixture requires a test directory"},
      {{"--session-verify"}, "", "Session fixture requires a test directory"}}},
    {"SessionFixtureWithoutAMicrophone",
     {{{"--session-fixture"}, kSmoke, "Session fixture requires a real input device", SessionDir::Own}}},
};

class EveryMode : public SmokeTest, public ::testing::WithParamInterface<Mode> {};

// Each mode prints exactly its result lines and ends with its exit code; none
// writes the user's settings, BPM cache, data folder or temporary files, and
// the session check's folder holds what the fixture set (its password only
// protected).
TEST_P(EveryMode, PrintsItsResultAndLeavesTheUsersFilesAlone) {
  const Mode& mode = GetParam();
  auto pulse = test::PulseDaemon::start();
  ASSERT_TRUE(pulse) << pulse.error();
  std::unique_ptr<test::PipeSource> mic;
  if (mode.microphone) {
    auto added = (*pulse)->add_pipe_source();
    ASSERT_TRUE(added) << added.error();
    mic = std::move(*added);
  }
  // The user's own settings, which no mode may read or write.
  const fs::path user_folder = root / "appdata" / "Tarvik DJ";
  fs::create_directories(user_folder);
  const std::string planted = R"({"version": 2, "language": "es", "master_volume": 0.25})";
  std::ofstream(user_folder / "settings.json") << planted;

  const fs::path session = root / "session";
  for (std::size_t i = 0; i < mode.runs.size(); ++i) {
    const ModeRun& r = mode.runs[i];
    SCOPED_TRACE("run " + std::to_string(i));
    auto env = fresh_env();
    env.push_back("QT_QPA_PLATFORM=offscreen");
    if (r.session == SessionDir::Own) env.push_back("TARVIKDJ_SESSION_TEST_DIR=" + session.string());
    if (r.session == SessionDir::Empty) {
      fs::create_directories(root / "empty-session");
      env.push_back("TARVIKDJ_SESSION_TEST_DIR=" + (root / "empty-session").string());
    }
    std::vector<std::string> argv = {TARVIKDJ_BINARY};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    auto run = test::run_captured(argv, env);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->out, r.out) << run->err;
    if (r.error.empty()) {
      EXPECT_EQ(run->exit_code, 0) << run->err;
    } else {
      EXPECT_EQ(run->exit_code, 1) << run->err;
      EXPECT_NE(run->err.find("Error: \"" + r.error + "\"\n"), std::string::npos) << run->err;
    }
    EXPECT_EQ(run->out.find(kSessionPassword), std::string::npos);
    EXPECT_EQ(run->err.find(kSessionPassword), std::string::npos);
  }

  EXPECT_EQ(names_in(root / "appdata"), std::set<std::string>{"Tarvik DJ"});
  EXPECT_EQ(names_in(user_folder), std::set<std::string>{"settings.json"});
  EXPECT_EQ(file_bytes(user_folder / "settings.json"), planted);
  EXPECT_TRUE(fs::is_empty(root / "data")) << "no password key of the user's";
  EXPECT_TRUE(fs::is_empty(root / "config"));
  EXPECT_TRUE(fs::is_empty(root / "home"));
  for (const auto& e : fs::directory_iterator(root / "tmp"))
    EXPECT_FALSE(e.path().filename().string().starts_with("tarvikdj-bpm-")) << e.path();
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    EXPECT_NE(e.path().filename(), "bpm-cache.json") << e.path();
    if (e.is_regular_file()) {
      EXPECT_EQ(file_bytes(e.path()).find(kSessionPassword), std::string::npos) << e.path();
    }
  }

  if (!mode.saves_session) return;
  EXPECT_EQ(names_in(session), (std::set<std::string>{"password.key", "settings.json"}));
  EXPECT_EQ(mode_bits(session), 0700u);
  EXPECT_EQ(mode_bits(session / "password.key"), 0600u);
  auto saved = parse_settings_document(file_bytes(session / "settings.json"));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->language, "es");
  EXPECT_EQ(saved->port, 9743);
  EXPECT_EQ(saved->mount, "/test-live");
  EXPECT_EQ(saved->username, "fixture-dj");
  EXPECT_TRUE(saved->tls);
  EXPECT_EQ(saved->bitrate, 2);
  EXPECT_EQ(saved->microphone, "pulse:mic");
  EXPECT_NEAR(saved->deck_volumes[0], 0.37f, 0.001f);
  EXPECT_NEAR(saved->deck_volumes[1], 0.71f, 0.001f);
  EXPECT_NEAR(saved->microphone_volume, 0.43f, 0.001f);
  EXPECT_NEAR(saved->master_volume, 0.62f, 0.001f);
  EXPECT_TRUE(saved->protected_password && !saved->protected_password->empty());
  // The fixture's form went through the editor's save: server 1 holds it too.
  ASSERT_TRUE(saved->broadcast_servers);
  ASSERT_EQ(saved->broadcast_servers->size(), 1u);
  const SavedBroadcastServer& server = saved->broadcast_servers->front();
  EXPECT_EQ(server.id, 1u);
  EXPECT_EQ(server.server, "session-check.invalid");
  EXPECT_EQ(server.port, 9743);
  EXPECT_EQ(server.mount, "/test-live");
  EXPECT_EQ(server.username, "fixture-dj");
  EXPECT_TRUE(server.tls);
  EXPECT_EQ(server.bitrate, 2);
  EXPECT_TRUE(server.protected_password && !server.protected_password->empty());
}

INSTANTIATE_TEST_SUITE_P(Tarvikdj, EveryMode, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvik::smoke_itest
