/*
 * Names Qt key codes and builds both the event and the printable text on those names. key_name()
 * is the filter: its empty result becomes no event in key_event(), and key_text() turns that into
 * an empty text.
 */
#include "windows/key_text.h"

namespace tarvik {

QString key_name(int key) {
  // Qt's codes for letters and digits equal their character codes, so 0x41 converts directly to
  // "A".
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar(key));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return QString(QChar(key));
  // Key_F9 lies 8 above Key_F1, and adding 1 gives "F9"; F13 and higher reach the empty default.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
  switch (key) {
    case Qt::Key_Up: return QStringLiteral("Up");
    case Qt::Key_Down: return QStringLiteral("Down");
    case Qt::Key_Left: return QStringLiteral("Left");
    case Qt::Key_Right: return QStringLiteral("Right");
    case Qt::Key_Home: return QStringLiteral("Home");
    case Qt::Key_End: return QStringLiteral("End");
    case Qt::Key_Delete: return QStringLiteral("Delete");
    case Qt::Key_Backspace: return QStringLiteral("Backspace");
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("Enter");
    case Qt::Key_Escape: return QStringLiteral("Escape");
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return QStringLiteral("Tab");
    case Qt::Key_Space: return QStringLiteral("Space");
    default: return {};
  }
}

std::optional<KeyEvent> key_event(int key, Qt::KeyboardModifiers modifiers, bool repeat) {
  QString name = key_name(key);
  if (name.isEmpty()) return std::nullopt;
  KeyEvent ev;
  ev.text = name;
  ev.control = modifiers.testFlag(Qt::ControlModifier);
  ev.alt = modifiers.testFlag(Qt::AltModifier);
  // Back-tab shares the name "Tab", so without this a press reported without the Shift modifier
  // would read as plain Tab.
  ev.shift = modifiers.testFlag(Qt::ShiftModifier) || key == Qt::Key_Backtab;
  ev.meta = modifiers.testFlag(Qt::MetaModifier);
  ev.repeat = repeat;
  return ev;
}

QString key_text(int key, Qt::KeyboardModifiers modifiers) {
  auto ev = key_event(key, modifiers, false);
  if (!ev) return {};
  QString out;
  if (ev->control) out += QStringLiteral("Ctrl+");
  if (ev->alt) out += QStringLiteral("Alt+");
  if (ev->shift) out += QStringLiteral("Shift+");
  if (ev->meta) out += QStringLiteral("Meta+");
  return out + ev->text;
}

}  // namespace tarvik
