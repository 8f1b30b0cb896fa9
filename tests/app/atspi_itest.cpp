// The real program as a screen reader meets it: tarvikdj on a private X
// server and a private PulseAudio, in a private D-Bus session with its own
// accessibility bus, read and worked over AT-SPI by tests/app/atspi_client.py
// (the frame "Tarvik DJ", the monitoring check box by its action, the master
// volume by its value). The client waits for each state with a generous
// deadline; on an idle machine the whole run takes a few seconds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/pulse_daemon.h"
#include "tests/support/xvfb.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

TEST(ScreenReader, FindsTheWindowTogglesMonitoringAndSetsTheMasterVolume) {
  auto pulse = test::PulseDaemon::start();
  ASSERT_TRUE(pulse) << pulse.error();
  auto x = test::XvfbServer::start();
  ASSERT_TRUE(x) << x.error();

  char pattern[] = "/tmp/atspi-itest-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  for (const char* d : {"appdata", "home", "tmp"}) fs::create_directories(root / d);

  const std::vector<std::string> env = {
      "DISPLAY=" + (*x)->display(),
      "APPDATA=" + (root / "appdata").string(),
      "HOME=" + (root / "home").string(),
      "TMPDIR=" + (root / "tmp").string(),
      "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
      // Names without "=" are removed: the real platform, and no bus of the caller's.
      "QT_QPA_PLATFORM",
      "WAYLAND_DISPLAY",
      "DBUS_SESSION_BUS_ADDRESS",
      "AT_SPI_BUS_ADDRESS",
      "XDG_CONFIG_HOME",
      "XDG_DATA_HOME",
  };
  auto run = test::run_captured({"dbus-run-session", "--", "/usr/bin/python3",
                                 TARVIK_SOURCE_DIR "/tests/app/atspi_client.py", TARVIKDJ_BINARY},
                                env);
  fs::remove_all(root);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 0) << run->out << run->err;
  EXPECT_EQ(run->out.find("FAIL"), std::string::npos) << run->out;
}

}  // namespace
}  // namespace tarvik
