// The start of a whole program's run as the presenter meets it, in the
// program's run loop (ProgramParts::run_loop, app/program.h):
//
//   parts.run_loop = [&](MainWindow& w) -> expected<void, QString> {
//     test::show_until_audio(w);   // shown, exposed, the engine's audio ready
//     ...
//   };
#pragma once

#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QTest>

#include "windows/main_window.h"

namespace tarvik::test {

// Shows the main window and waits until it is exposed and the engine's audio
// is ready; false (and the test failed) when either never came.
inline bool show_until_audio(MainWindow& w, int limit_ms = 20000) {
  w.window()->show();
  const bool exposed = QTest::qWaitForWindowExposed(w.window());
  EXPECT_TRUE(exposed) << "the main window was not exposed";
  const bool ready = QTest::qWaitFor([&] { return w.audio_ready(); }, limit_ms);
  EXPECT_TRUE(ready) << "the audio was not ready";
  return exposed && ready;
}

}  // namespace tarvik::test
