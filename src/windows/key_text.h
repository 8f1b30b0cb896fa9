// The one place a Qt key press becomes the key text of the shortcut table:
// "Ctrl+Shift+Up", "F9", "Enter", "Space", "A", "1". Modifiers come first in
// the table's order Ctrl, Alt, Shift, Meta. It never reads QKeyEvent::text():
// Ctrl+M gives "\r" there and the F-keys give nothing. Back-tab is Shift+Tab,
// Return and the keypad's Enter are both "Enter", and the keypad flag is not a
// modifier (keypad 1 is "1"). Keys the table has no name for give nothing.
// Shortcuts, cart keys, shortcut capture and the self-checks all use it.
#pragma once

#include <Qt>
#include <QString>
#include <optional>

#include "windows/rows.h"

namespace tarvik {

// The key's own name ("M", "F9", "Tab"), or an empty text.
QString key_name(int key);

// The key with its modifiers ("Ctrl+M"), or an empty text when the key has no name.
QString key_text(int key, Qt::KeyboardModifiers modifiers);

// The event the shortcut and cart-key handlers receive, or none for a key without a name.
std::optional<KeyEvent> key_event(int key, Qt::KeyboardModifiers modifiers, bool repeat);

}  // namespace tarvik
