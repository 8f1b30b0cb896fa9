// The program itself, as CI runs it: `tarvikdj --smoke-test` offscreen
// against a private PulseAudio, in fresh settings, home and temporary
// folders. Each run lasts the smoke test's 8 s deadline; the queue keyboard
// check ends as soon as it has passed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/support/pulse_daemon.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

class SmokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/smoke-itest-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    for (const char* d : {"appdata", "home", "tmp"}) fs::create_directories(root / d);
  }
  void TearDown() override { fs::remove_all(root); }
  std::vector<std::string> fresh_env() const {
    return {"APPDATA=" + (root / "appdata").string(), "HOME=" + (root / "home").string(),
            "TMPDIR=" + (root / "tmp").string(), "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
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
  EXPECT_EQ(run->out, "Desktop smoke test passed: Qt event loop and audio output initialized.\n");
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
            "Desktop smoke test passed: Qt event loop and audio output initialized.\n"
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

}  // namespace
}  // namespace tarvik
