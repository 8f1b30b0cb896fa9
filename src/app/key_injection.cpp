/*
 * Delivers made-up key and activation events directly to the view behind a facade. The key
 * functions all end in send_key(), and the Control combinations are sequences of single presses
 * and releases, each with its own modifier mask.
 */
#include "app/key_injection.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QQuickWindow>

namespace tarvik {

namespace {

void send_key(WindowFacade& window, QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QQuickWindow* target = window.window();
  if (!target) return;
  // sendEvent() delivers at once and does not take ownership, so the event can live on the stack;
  // a posted event could not.
  QKeyEvent event(type, key, modifiers);
  QCoreApplication::sendEvent(target, &event);
}

}  // namespace

void press_key(WindowFacade& window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  send_key(window, QEvent::KeyPress, key, modifiers);
  send_key(window, QEvent::KeyRelease, key, modifiers);
}

void press_modifier(WindowFacade& window, Qt::Key key, Qt::KeyboardModifiers held) {
  send_key(window, QEvent::KeyPress, key, held);
}

void release_modifier(WindowFacade& window, Qt::Key key, Qt::KeyboardModifiers held) {
  send_key(window, QEvent::KeyRelease, key, held);
}

void press_ctrl(WindowFacade& window, Qt::Key key) {
  press_modifier(window, Qt::Key_Control, Qt::ControlModifier);
  press_key(window, key, Qt::ControlModifier);
  release_modifier(window, Qt::Key_Control, Qt::NoModifier);
}

void press_ctrl_shift(WindowFacade& window, Qt::Key key) {
  const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::ShiftModifier;
  press_modifier(window, Qt::Key_Control, Qt::ControlModifier);
  press_modifier(window, Qt::Key_Shift, both);
  press_key(window, key, both);
  // Keys go up in reverse order, so the release of Shift still reports Control as held.
  release_modifier(window, Qt::Key_Shift, Qt::ControlModifier);
  release_modifier(window, Qt::Key_Control, Qt::NoModifier);
}

void activate_window(WindowFacade& window) {
  QQuickWindow* target = window.window();
  if (!target) return;
  // The window system may answer this later or refuse it, so window_active() can still be false
  // after the call; the event below reaches the window right away.
  target->requestActivate();
  QEvent event(QEvent::WindowActivate);
  QCoreApplication::sendEvent(target, &event);
}

bool window_active(const WindowFacade& window) {
  const QQuickWindow* target = window.window();
  return target && target->isActive();
}

}  // namespace tarvik
