// What start-up and the tick do to the real window: the focus-follow handler
// keeps 64 px above and below the reported control, and the first status of
// a running engine puts the focus on the monitoring check box, once (after
// a menu the presenter opened first has closed).
#include <gtest/gtest.h>

#include <QTest>

#include "app/tick.h"
#include "tests/app/tick_rig.h"
#include "controllers/main_window_ui.h"
#include "tests/support/ui/view_harness.h"

namespace tarvik::window_follow_test {
namespace {

using test::MainWindowView;

QQuickItem* flickable(const MainWindowView& v) {
  return v.item("main_scroll")->property("contentItem").value<QQuickItem*>();
}

TEST(WindowFollow, AReportedControlKeepsAMarginOf64AboveAndBelow) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  install_focus_follow(w);
  w.set_show_queue(true);
  v->resize(780, 640);
  QQuickItem* flick = flickable(*v);
  const double room = flick->property("contentHeight").toReal() - flick->height();
  ASSERT_GT(room, 200) << "the content must leave room to scroll";
  flick->setProperty("contentY", 150.0);
  const double top = flick->mapToScene(QPointF(0, 0)).y();

  // A control 10 px below the view's top, 30 high: the band from 54 above
  // its top must come into view, so the content moves 54 down.
  w.invoke_focus_rect_changed(static_cast<float>(top + 10), 30);
  EXPECT_NEAR(v->scroll_y(), 150 - 54, 0.5);

  // One whose bottom is 10 px above the view's bottom: 54 up.
  const double bottom = top + flick->height();
  w.invoke_focus_rect_changed(static_cast<float>(bottom - 40), 30);
  EXPECT_NEAR(v->scroll_y(), 150 - 54 + 54, 0.5);
}

TEST(WindowFollow, TheFirstReadyStatusFocusesMonitoringOnce) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  test::TickRig rig(w);
  TickState& t = rig.t;
  EngineStatusSender& stx = rig.status;
  EngineStatus ready;
  ready.audio_ready = true;

  w.refocus();
  ASSERT_TRUE(stx.try_send(ready));
  ui_tick(t);
  v->settle();
  ASSERT_NE(v->focused(), nullptr);
  EXPECT_EQ(v->focused()->objectName(), "monitoring_check");

  w.refocus();
  ASSERT_TRUE(stx.try_send(ready));
  ui_tick(t);
  v->settle();
  EXPECT_EQ(v->focused()->objectName(), "refresh_button") << "only the rising edge moves the focus";
}

// A presenter quick off the mark opens a menu before the engine is ready:
// the ready status leaves the focus in the menu, so Up on its first entry
// still goes round to the last; the first control takes the focus once the
// menu is closed.
TEST(WindowFollow, AMenuOpenedBeforeTheEngineIsReadyKeepsTheFocus) {
  auto v = MainWindowView::open();
  ASSERT_TRUE(v);
  MainWindow& w = v->facade();
  test::TickRig rig(w);
  QObject* menu = v->window()->findChild<QObject*>(QStringLiteral("view_menu"));
  ASSERT_TRUE(menu);
  v->press(Qt::Key_V, Qt::AltModifier);
  ASSERT_TRUE(menu->property("opened").toBool());
  ASSERT_EQ(v->focused(), v->item("show_queue_entry"));

  EngineStatus ready;
  ready.audio_ready = true;
  ASSERT_TRUE(rig.status.try_send(ready));
  ui_tick(rig.t);
  v->settle();
  EXPECT_TRUE(menu->property("opened").toBool());
  ASSERT_TRUE(v->focused());
  EXPECT_EQ(v->focused()->objectName(), "show_queue_entry");
  v->press(Qt::Key_Up);
  ASSERT_TRUE(v->focused());
  EXPECT_EQ(v->focused()->objectName(), "language_display_entry");
  v->press(Qt::Key_Down);
  ASSERT_TRUE(v->focused());
  EXPECT_EQ(v->focused()->objectName(), "show_queue_entry");

  v->press(Qt::Key_Escape);
  for (int i = 0; i < 100 && menu->property("visible").toBool(); ++i) QTest::qWait(10);
  v->settle();
  ASSERT_TRUE(v->focused());
  EXPECT_EQ(v->focused()->objectName(), "monitoring_check");
}

}  // namespace
}  // namespace tarvik::window_follow_test
