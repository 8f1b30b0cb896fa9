// Loads a window's real QML offscreen for a test and finds its items by
// objectName (the application is tests/support/ui/qt_app.h).
//
//   auto view = tarvik::test::MainWindowView::open();   // 980 x 800, shown, laid out
//   MainWindow& w = view->facade();                      // manual timers: call w.tick_timers()
//   QQuickItem* refresh = view->item("refresh_button");  // fails the test when missing
//   view->press(Qt::Key_Tab);                             // keys go to the window
//   view->settle();                                       // after a change: polish and layout
//   QRectF r = view->rect(refresh);                       // in window coordinates
//
// The settings window's pages: tests/support/ui/settings_pages.h.
//
// A snippet of QML that uses the controls: QmlSnippet(R"(import TarvikDJ ...)").
#pragma once

#include <QByteArray>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ui/qt_app.h"
#include "windows/main_window.h"

class QQmlEngine;

namespace tarvik::test {

// Processes events until the window has polished and laid out its items.
void settle(QQuickWindow* window);
QRectF window_rect(const QQuickItem* item);
// Also finds the items a Repeater makes. Null when missing.
QQuickItem* find_item(QQuickWindow* window, const char* object_name);
// find_item, failing the test when the item is missing.
QQuickItem* required_item(QQuickWindow* window, const char* object_name);
// A key pressed and released in the window (both marked as a repeat when `repeat`), then settle().
void press_key(QQuickWindow* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false);
// A left click on the centre of `target`, then settle().
void click_item(QQuickWindow* window, const QQuickItem* target);
// The keyboard focus to `target`, as Tab gives it, then settle().
void tab_focus(QQuickWindow* window, QQuickItem* target);
// One key event per character, as a keyboard types them, then settle().
void type_text(QQuickWindow* window, const QString& text);
// The wrapper sliders (UserSlider) under `root` that take keys now: shown,
// enabled and available, horizontal, in the item tree's order.
std::vector<QQuickItem*> key_sliders(QQuickItem* root);
// Home, Right, Up, Down, Down on a wrapper slider by key presses: empty when
// Up and Down step as Right and Left do, else what they did.
std::string arrow_step_problem(QQuickWindow* window, QQuickItem* slider);

class MainWindowView {
 public:
  static std::unique_ptr<MainWindowView> open();

  MainWindow& facade() { return *facade_; }
  QQuickWindow* window() const { return facade_->window(); }
  QQuickItem* item(const char* object_name) const;
  QRectF rect(const char* object_name) const { return window_rect(item(object_name)); }
  QRectF rect(const QQuickItem* item) const { return window_rect(item); }
  QQuickItem* focused() const { return window()->activeFocusItem(); }
  void settle() const { test::settle(window()); }
  void resize(int width, int height) const;
  void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) const;
  void click(QQuickItem* item) const;
  double scroll_y() const;

 private:
  std::unique_ptr<MainWindow> facade_;
};

// A window made of QML text (the root must be a Window), for tests of the controls.
class QmlSnippet {
 public:
  explicit QmlSnippet(const QByteArray& qml);
  ~QmlSnippet();
  bool ok() const { return window_ != nullptr; }
  const QString& error() const { return error_; }
  QQuickWindow* window() const { return window_; }
  QQuickItem* item(const char* object_name) const;

 private:
  std::unique_ptr<QQmlEngine> engine_;
  QQuickWindow* window_ = nullptr;
  QString error_;
};

}  // namespace tarvik::test
