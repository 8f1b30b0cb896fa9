// The program's start-up on its real window: loading the window's scene
// leaves the main thread with the vector registers' upper halves in use,
// which slows every older vector instruction after it (the settings read
// first); the start-up takes the thread out of that state.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QQuickWindow>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program.h"
#include "tests/support/ui/qt_app.h"
#include "util/vector_state.h"

namespace tarvik {
namespace {

TEST(StartUpVectorState, EveryStepAfterTheWindowRunsWithoutTheUpperHalvesInUse) {
  if (!vector_upper_state_known()) GTEST_SKIP() << "the processor does not tell which vector state is in use";
  test::qt_app();
  // As the program draws: the scene graph on the system's graphics, not the
  // tests' software renderer.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
  char pattern[] = "/tmp/vector-state-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path root = pattern;
  ::setenv("PULSE_SERVER", ("unix:" + (root / "no-server").string()).c_str(), 1);
  ::setenv("APPDATA", root.c_str(), 1);
  ScriptedDialogs dialogs;
  ProgramParts parts;
  parts.dialogs = &dialogs;
  parts.run_loop = [](MainWindow&) -> expected<void, QString> { return {}; };
  // The start-up's steps, up to the event loop (what the window's teardown
  // at exit leaves matters to no one).
  std::vector<std::string> steps, in_use;
  bool started = false;
  parts.step_done = [&](const char* step) {
    if (started) return;
    if (vector_upper_state_dirty()) in_use.emplace_back(step);
    steps.emplace_back(step);
  };
  parts.started = [&](Program&) { started = true; };
  (void)run_program({"tarvikdj"}, parts);
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  std::filesystem::remove_all(root);
  ASSERT_TRUE(started);
  ASSERT_GE(steps.size(), 5u);
  EXPECT_EQ(in_use, std::vector<std::string>{}) << "steps with the upper halves in use";
}

}  // namespace
}  // namespace tarvik
