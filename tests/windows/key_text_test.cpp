// The key text of a Qt key press, as the shortcut table spells it.
#include "windows/key_text.h"

#include <gtest/gtest.h>

namespace tarvik::key_text_test {
namespace {

// Runs key_text() over a table of presses. The modifier names come out as Ctrl, Alt, Shift, Meta
// in that order, whatever order the flags are given in, and the keypad flag leaves no trace.
TEST(KeyText, NamesKeysAsTheShortcutTableDoes) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* want;
  };
  // Qt reports Shift+Tab as Key_Backtab, so that key reads "Shift+Tab" even without the Shift
  // flag. A key without a name, or a modifier pressed by itself, gives an empty text.
  const Case cases[] = {
      {Qt::Key_M, Qt::ControlModifier, "Ctrl+M"},
      {Qt::Key_Backtab, Qt::ShiftModifier, "Shift+Tab"},
      {Qt::Key_Backtab, Qt::NoModifier, "Shift+Tab"},
      {Qt::Key_Tab, Qt::NoModifier, "Tab"},
      {Qt::Key_Return, Qt::NoModifier, "Enter"},
      {Qt::Key_Enter, Qt::KeypadModifier, "Enter"},
      {Qt::Key_1, Qt::KeypadModifier, "1"},
      {Qt::Key_F9, Qt::NoModifier, "F9"},
      {Qt::Key_F12, Qt::NoModifier, "F12"},
      {Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+Up"},
      {Qt::Key_A, Qt::AltModifier | Qt::MetaModifier, "Alt+Meta+A"},
      {Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+Space"},
      {Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier, "Ctrl+Alt+Shift+Meta+Z"},
      {Qt::Key_Delete, Qt::NoModifier, "Delete"},
      {Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+Backspace"},
      {Qt::Key_Escape, Qt::NoModifier, "Escape"},
      {Qt::Key_Eacute, Qt::NoModifier, ""},
      {Qt::Key_F13, Qt::NoModifier, ""},
      {Qt::Key_Control, Qt::ControlModifier, ""},
  };
  for (const auto& c : cases) {
    // The key number is printed too, because the rows that want an empty text would otherwise look
    // alike.
    EXPECT_EQ(key_text(c.key, c.modifiers), QString::fromUtf8(c.want)) << c.want << " (key " << c.key << ")";
  }
}

TEST(KeyText, EventCarriesNameModifiersAndRepeat) {
  // Backtab without a Shift flag must still set shift, while the text holds the bare key name
  // "Tab".
  auto ev = key_event(Qt::Key_Backtab, Qt::NoModifier, true);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->text, "Tab");
  EXPECT_TRUE(ev->shift);
  EXPECT_TRUE(ev->repeat);
  EXPECT_FALSE(ev->control || ev->alt || ev->meta);
  EXPECT_FALSE(key_event(Qt::Key_Eacute, Qt::NoModifier, false));
}

}  // namespace
}  // namespace tarvik::key_text_test
