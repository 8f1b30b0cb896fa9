// The main window as a whole: one toolkit window per facade, the event loop
// run between show and hide, and weak handles that work only on their own
// thread and only while the window exists.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <thread>

#include "tests/support/ui/qt_app.h"
#include "windows/main_window.h"

namespace tarvik::main_window_run_test {
namespace {

TEST(MainWindowRun, OneWindowShownWhileTheLoopRunsAndHiddenAfter) {
  test::qt_app();
  auto created = MainWindow::create();
  ASSERT_TRUE(created) << created.error().toStdString();
  MainWindow& w = **created;
  ASSERT_NE(w.window(), nullptr);
  EXPECT_EQ(w.window(), w.window());
  EXPECT_FALSE(w.window()->isVisible()) << "not shown before run";

  bool visible_in_loop = false;
  QTimer::singleShot(0, [&] {
    visible_in_loop = w.window()->isVisible();
    w.window()->close();  // closing the window ends the loop
  });
  auto ran = w.run();
  EXPECT_TRUE(ran) << ran.error().toStdString();
  EXPECT_TRUE(visible_in_loop);
  EXPECT_FALSE(w.window()->isVisible());

  // A loop that ends with an error returns it and leaves the window shown.
  QTimer::singleShot(0, [] { QCoreApplication::exit(3); });
  auto failed = w.run();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "The event loop ended with code 3");
  EXPECT_TRUE(w.window()->isVisible());
  w.window()->hide();
}

TEST(MainWindowRun, AWindowWithoutAViewCannotRun) {
  test::qt_app();
  MainWindow w;
  EXPECT_FALSE(w.run());
}

TEST(MainWindowRun, WeakHandlesYieldTheWindowOnlyOnTheirThreadWhileItLives) {
  test::qt_app();
  auto w = std::make_unique<MainWindow>();
  const MainWindowHandle h = w->weak_handle();
  EXPECT_EQ(h.get(), w.get());
  MainWindow* elsewhere = w.get();
  std::thread([&] { elsewhere = h.get(); }).join();
  EXPECT_EQ(elsewhere, nullptr);

  // A handle made on another thread never yields the window here.
  MainWindowHandle foreign;
  std::thread([&] { foreign = w->weak_handle(); }).join();
  EXPECT_EQ(foreign.get(), nullptr);

  w.reset();
  EXPECT_EQ(h.get(), nullptr);
  EXPECT_EQ(MainWindowHandle().get(), nullptr);
}

}  // namespace
}  // namespace tarvik::main_window_run_test
