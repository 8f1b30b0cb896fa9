// Keys injected into a window as a keyboard would send them (the self-check
// modes). Each event carries the modifiers held, since the toolkit does not
// infer them from an earlier Control press; Shift+Tab is Key_Backtab with
// Shift. The events reach the window's focused item and run its handlers
// before the call returns.
//
//   activate_window(window);                                  // as the desktop does
//   press_modifier(window, Qt::Key_Control, Qt::ControlModifier);
//   press_key(window, Qt::Key_M, Qt::ControlModifier);
//   release_modifier(window, Qt::Key_Control, Qt::NoModifier);
//
// A facade without a view gets nothing. User-interface thread only.
#pragma once

#include <Qt>

#include "windows/kit/facade.h"

namespace tarvik {

// Key pressed, then key released.
void press_key(WindowFacade& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A modifier key going down or up on its own (Control, Shift), with the
// modifiers held after the event.
void press_modifier(WindowFacade& window, Qt::Key key, Qt::KeyboardModifiers held);
void release_modifier(WindowFacade& window, Qt::Key key, Qt::KeyboardModifiers held);
// Control down, the key with Control, Control up; likewise with Control and Shift.
void press_ctrl(WindowFacade& window, Qt::Key key);
void press_ctrl_shift(WindowFacade& window, Qt::Key key);
// Tells the window it is the active one, as the desktop does when it gets the focus.
void activate_window(WindowFacade& window);
// The window system has given the window the keyboard.
bool window_active(const WindowFacade& window);

}  // namespace tarvik
