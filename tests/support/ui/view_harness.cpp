/*
 * Drives real QML windows in a test: views are opened, shown and activated, then given keys,
 * clicks and focus, and read back through their items. The input helpers end in settle(), so a
 * caller reads bindings and geometry after the change has been laid out. Lookups go through
 * find_item, and required_item adds a test failure to a missing result. Most failures here are
 * recorded without stopping the test, so callers still have to handle null.
 */
#include "view_harness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <QQuickStyle>
#include <algorithm>
#include <cmath>

#include "qt_app.h"
#include "windows/accessible_controls.h"
#include "windows/window_codes.h"

namespace tarvik::test {

void settle(QQuickWindow* window) {
  QCoreApplication::processEvents();
  // processEvents() alone leaves deleteLater() deletions pending when no event loop is running.
  // Without this, items already given up could still be found by name.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  if (window && !QQuickTest::qWaitForPolish(window)) ADD_FAILURE() << "the window did not lay out its items";
  QCoreApplication::processEvents();
}

QRectF window_rect(const QQuickItem* item) {
  if (!item) return {};
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

namespace {
// Items a Repeater makes are not QObject children of the window: the item tree has them.
QQuickItem* find_in_item_tree(QQuickItem* root, QLatin1String name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = find_in_item_tree(child, name)) return found;
  return nullptr;
}
}  // namespace

QQuickItem* find_item(QQuickWindow* window, const char* object_name) {
  if (!window) return nullptr;
  // The QObject search comes first; only when it finds nothing is the visual tree walked from the
  // content item, depth first.
  if (auto* found = window->findChild<QQuickItem*>(QLatin1String(object_name))) return found;
  return find_in_item_tree(window->contentItem(), QLatin1String(object_name));
}

std::unique_ptr<MainWindowView> MainWindowView::open() {
  qt_app();
  auto view = std::unique_ptr<MainWindowView>(new MainWindowView);
  auto created = MainWindow::create();
  // Only a failed load returns null. A window that is not exposed or active fails the test but is
  // still returned.
  if (!created) {
    ADD_FAILURE() << "the main window did not load: " << created.error().toStdString();
    return nullptr;
  }
  view->facade_ = std::move(*created);
  view->facade_->set_manual_timers(true);
  view->window()->show();
  if (!QTest::qWaitForWindowExposed(view->window())) ADD_FAILURE() << "the main window was not exposed";
  view->window()->requestActivate();
  if (!QTest::qWaitForWindowActive(view->window())) ADD_FAILURE() << "the main window did not become active";
  view->settle();
  return view;
}

void tab_focus(QQuickWindow* window, QQuickItem* target) {
  if (target) target->forceActiveFocus(Qt::TabFocusReason);
  settle(window);
}

void type_text(QQuickWindow* window, const QString& text) {
  for (QChar c : text) {
    // The character travels as the event's text with no real key code, so fields insert it but key
    // handlers see Key_unknown. A character outside the 16-bit range goes as two events, one per
    // surrogate.
    QTest::sendKeyEvent(QTest::Press, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
  settle(window);
}

QQuickItem* required_item(QQuickWindow* window, const char* object_name) {
  QQuickItem* found = find_item(window, object_name);
  if (!found) ADD_FAILURE() << "no item named " << object_name;
  return found;
}

QQuickItem* MainWindowView::item(const char* object_name) const {
  return required_item(window(), object_name);
}

void MainWindowView::resize(int width, int height) const {
  window()->resize(width, height);
  settle();
}

void press_key(QQuickWindow* window, int key, Qt::KeyboardModifiers modifiers, bool repeat) {
  // The text is empty, so a letter key sent this way types nothing into a field; type_text does
  // that.
  QKeyEvent down(QEvent::KeyPress, key, modifiers, QString(), repeat);
  QCoreApplication::sendEvent(window, &down);
  QKeyEvent up(QEvent::KeyRelease, key, modifiers, QString(), repeat);
  QCoreApplication::sendEvent(window, &up);
  settle(window);
}

std::vector<QQuickItem*> key_sliders(QQuickItem* root) {
  std::vector<QQuickItem*> out;
  // A hidden item ends the walk for its whole subtree, while a disabled or vertical slider is only
  // left out itself.
  if (!root || !root->isVisible()) return out;
  const bool wrapper = root->inherits("QQuickSlider") && root->property("programValue").isValid();
  if (wrapper && root->isEnabled() && root->property("available").toBool() &&
      root->property("orientation").toInt() == Qt::Horizontal)
    out.push_back(root);
  for (QQuickItem* child : root->childItems()) {
    auto inner = key_sliders(child);
    out.insert(out.end(), inner.begin(), inner.end());
  }
  return out;
}

// With Home at 0 and Right giving 5, the step is 5: Up must give 10, then Down 5 and Down 0. The
// slider needs room for two steps above its Home value, or Up stops at the end and is reported.
std::string arrow_step_problem(QQuickWindow* window, QQuickItem* slider) {
  slider->forceActiveFocus(Qt::TabFocusReason);
  settle(window);
  if (!slider->hasActiveFocus()) return "takes no focus";
  const auto value = [slider] { return slider->property("value").toDouble(); };
  press_key(window, Qt::Key_Home);
  const double home = value();
  press_key(window, Qt::Key_Right);
  const double right = value();
  if (!(right > home)) return "Right does not step";
  const double step = right - home;
  std::string problem;
  const auto expect = [&](int key, const char* name, double want) {
    press_key(window, key);
    // Only the first mismatch is kept, though the later keys are still pressed. The tolerance is
    // relative above 1: for 50 it is 0.00005.
    if (problem.empty() && std::abs(value() - want) > 1e-6 * std::max(1.0, std::abs(want)))
      problem = std::string(name) + " gave " + std::to_string(value()) + ", not " + std::to_string(want);
  };
  expect(Qt::Key_Up, "Up", right + step);
  expect(Qt::Key_Down, "Down", right);
  expect(Qt::Key_Down, "Down", home);
  return problem;
}

void click_item(QQuickWindow* window, const QQuickItem* target) {
  if (!target) return;
  const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  settle(window);
}

void MainWindowView::press(int key, Qt::KeyboardModifiers modifiers, bool repeat) const {
  press_key(window(), key, modifiers, repeat);
}

void MainWindowView::click(QQuickItem* target) const { click_item(window(), target); }

double MainWindowView::scroll_y() const {
  QQuickItem* scroll = item("main_scroll");
  auto* flick = scroll ? scroll->property("contentItem").value<QQuickItem*>() : nullptr;
  // -1 means that the scroll view or its content item was not found; a missing scroll view also
  // fails the test.
  return flick ? flick->property("contentY").toReal() : -1;
}

QmlSnippet::QmlSnippet(const QByteArray& qml) {
  qt_app();
  install_accessible_controls();
  register_window_codes();  // as every window does before its view loads
  engine_ = std::make_unique<QQmlEngine>();
  engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(engine_.get());
  component.setData(qml, QUrl(QStringLiteral("qrc:/snippet.qml")));
  QObject* root = component.isReady() ? component.create() : nullptr;
  if (!root) {
    // Covers both QML that does not compile and a root that could not be created; window_ stays
    // null, so ok() is false.
    error_ = component.errorString();
    return;
  }
  window_ = qobject_cast<QQuickWindow*>(root);
  if (!window_) {
    error_ = QStringLiteral("the snippet's root is not a window");
    // create() hands the root to the caller, and the destructor deletes only window_, so a root of
    // another type has to be freed here.
    delete root;
    return;
  }
  window_->show();
  if (!QTest::qWaitForWindowExposed(window_)) ADD_FAILURE() << "the snippet was not exposed";
  window_->requestActivate();
  if (!QTest::qWaitForWindowActive(window_)) ADD_FAILURE() << "the snippet did not become active";
  settle(window_);
}

// The window goes in the destructor's body, before the members, so its QML objects are destroyed
// while engine_ still exists.
QmlSnippet::~QmlSnippet() { delete window_; }

QQuickItem* QmlSnippet::item(const char* object_name) const {
  return required_item(window_, object_name);
}

}  // namespace tarvik::test
