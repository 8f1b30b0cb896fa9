// A fixture for tests that run the whole program: a private PulseAudio with
// its main sink as the default, and a fresh folder `root` whose appdata/
// holds the program's settings (APPDATA), removed after the test.
//
//   class CartsOnPulse : public test::ProgramOnPulse { ... };   // files go under root
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "tests/support/pulse_daemon.h"

namespace tarvik::test {

class ProgramOnPulse : public PulseTest {
 protected:
  void SetUp() override {
    PulseTest::SetUp();
    if (HasFatalFailure()) return;
    auto set = daemon_->pactl({"set-default-sink", "main"});
    ASSERT_TRUE(set) << set.error();
    char pattern[] = "/tmp/tarvik-program-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    std::filesystem::create_directories(root / "appdata");
    ::setenv("APPDATA", (root / "appdata").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("APPDATA");
    if (!root.empty()) std::filesystem::remove_all(root);
  }

  std::filesystem::path root;
};

}  // namespace tarvik::test
