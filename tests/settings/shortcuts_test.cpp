/*
 * Checks that saved shortcut texts come out of validation in one canonical spelling and that key
 * presses are then matched against them. The cases go from the default table to the naming of
 * single keys, the repair of a saved list, and last the keys an action may bind and the lookup.
 * Actions are known throughout by their index, 0 to 64, so moving a table entry changes many
 * expectations.
 */
#include "settings/shortcuts.h"

#include <gtest/gtest.h>

namespace tarvik::shortcuts_test {
namespace {

std::vector<std::string> with(size_t action, std::string text) {
  std::vector<std::string> saved(DEFAULT_SHORTCUTS.begin(), DEFAULT_SHORTCUTS.end());
  saved[action] = std::move(text);
  return saved;
}

TEST(Shortcuts, TablesAndDefaults) {
  EXPECT_EQ(shortcut_action_labels()[0].english, "Toggle monitoring");
  EXPECT_EQ(shortcut_action_labels()[48].spanish, "Abrir ajustes de atajos de teclado");
  EXPECT_EQ(shortcut_action_labels()[49].english, "Additional shortcut for effect 1");
  EXPECT_EQ(shortcut_action_labels()[64].spanish, "Atajo adicional para liner 8");
  auto d = default_shortcuts();
  ASSERT_EQ(d.size(), 65u);
  EXPECT_EQ(d[5], "Ctrl+Shift+Space");
  EXPECT_EQ(d[13], "End");
  // No action from 14 on has a default. The check after this loop therefore also shows that
  // several empty entries do not count as duplicates of each other.
  for (size_t i = 14; i < 65; ++i) EXPECT_EQ(d[i], "");
  EXPECT_EQ(validate_shortcuts(d), d);
}

TEST(Shortcuts, KeyNamesAndShortcutText) {
  EXPECT_EQ(key_name("delete"), "Delete");
  EXPECT_EQ(key_name("f5"), "F5");
  EXPECT_EQ(key_name(" "), "Space");
  EXPECT_EQ(key_name("SPACE"), "Space");
  EXPECT_EQ(key_name("m"), "M");
  EXPECT_EQ(key_name("7"), "7");
  for (const char* none : {"é", "", "+", "PageUp", "Insert", "mm", ","}) EXPECT_FALSE(key_name(none)) << none;
  // The flags are passed as ctrl, shift, alt, meta, but the text puts Alt before Shift: all four
  // with F5 give Ctrl+Alt+Shift+Meta+F5.
  EXPECT_EQ(shortcut_text("m", true, true, false, false), "Ctrl+Shift+M");
  EXPECT_EQ(shortcut_text("Escape", false, false, true, false), "Alt+Escape");
  EXPECT_EQ(shortcut_text("F5", true, true, true, true), "Ctrl+Alt+Shift+Meta+F5");
  EXPECT_FALSE(shortcut_text("é", true, false, false, false));
}

TEST(Shortcuts, ValidationTable) {
  struct Case {
    size_t action;
    const char* saved;
    const char* result;
  } cases[] = {
      {1, "shift+ctrl+m", "Ctrl+Shift+M"},
      {14, "Win+F5", "Meta+F5"},
      {14, "Control+Alt+a", "Ctrl+Alt+A"},
      {14, "cmd+alt+space", "Alt+Meta+Space"},
      {1, "Ctrl+Ctrl+M", "Ctrl+Shift+M"},
      {1, "Hyper+M", "Ctrl+Shift+M"},
      {1, "Ctrl+", "Ctrl+Shift+M"},
      {1, "Ctrl++", "Ctrl+Shift+M"},
      {0, "F5", "Ctrl+M"},
      {2, "F5", "F5"},
      {2, "f", "F12"},  // the plain letter F is no function key
      {11, "Delete", "Delete"},
      {0, "Delete", "Ctrl+M"},
      {20, "", ""},
      {3, "", ""},
  };
  // Each saved text replaces one default. A text that is malformed or not allowed for its action
  // gives way to that action's default, so F5 on action 0 becomes Ctrl+M while action 2 keeps it.
  // An empty text is a choice, not an error: action 3 stays empty although it has a default.
  for (const auto& c : cases) {
    auto out = validate_shortcuts(with(c.action, c.saved));
    ASSERT_EQ(out.size(), 65u);
    EXPECT_EQ(out[c.action], c.result) << c.action << " " << c.saved;
  }
  // Saving Ctrl+M for action 5 while action 0 keeps it: action 5 ends up empty.
  auto dup = validate_shortcuts(with(5, "Ctrl+M"));
  EXPECT_EQ(dup[0], "Ctrl+M");
  EXPECT_EQ(dup[5], "");
  // A lower action taking another's default key: the higher one loses it.
  auto stolen = validate_shortcuts(with(12, "End"));
  EXPECT_EQ(stolen[12], "End");
  EXPECT_EQ(stolen[13], "");

  // Five entries too many are cut off. Action 1 is the first with Ctrl+Q and keeps it; action 2
  // repeats it and ends up empty instead of going back to F12.
  std::vector<std::string> longer(70, "Ctrl+Q");
  longer[0] = "Ctrl+A";
  auto l = validate_shortcuts(longer);
  EXPECT_EQ(l.size(), 65u);
  EXPECT_EQ(l[0], "Ctrl+A");
  EXPECT_EQ(l[1], "Ctrl+Q");
  EXPECT_EQ(l[2], "");
  // A list shorter than the table is filled up with the defaults, here from index 3 on.
  auto s3 = validate_shortcuts({"Ctrl+A", "Ctrl+B", "F11"});
  EXPECT_EQ(s3[2], "F11");
  EXPECT_EQ(s3[3], "Ctrl+Shift+F1");
}

TEST(Shortcuts, BindingRulesAndLookup) {
  EXPECT_TRUE(global_shortcut_allowed(0, "Ctrl+M"));
  EXPECT_TRUE(global_shortcut_allowed(40, "Meta+1"));
  EXPECT_FALSE(global_shortcut_allowed(0, "M"));
  for (size_t a = 8; a <= 13; ++a) {
    EXPECT_TRUE(global_shortcut_allowed(a, "Home"));
    EXPECT_FALSE(global_shortcut_allowed(a, "Z"));
  }
  EXPECT_TRUE(global_shortcut_allowed(2, "F12"));
  EXPECT_FALSE(global_shortcut_allowed(2, "G"));
  EXPECT_FALSE(global_shortcut_allowed(2, "F"));
  EXPECT_TRUE(global_shortcut_allowed(2, "F1"));
  EXPECT_FALSE(global_shortcut_allowed(49, "F1"));

  CartSettings bank;
  bank.pads[0].shortcut = 3;  // F3
  EXPECT_TRUE(cart_shortcut_taken("F3", bank.pads));
  EXPECT_TRUE(cart_shortcut_taken("8", bank.pads));
  EXPECT_FALSE(cart_shortcut_taken("Ctrl+F3", bank.pads));
  EXPECT_FALSE(cart_shortcut_taken("F12", bank.pads));
  for (auto& p : bank.pads) p.shortcut = 0;
  EXPECT_FALSE(cart_shortcut_taken("F1", bank.pads));

  auto d = default_shortcuts();
  // Action 0 is a real match, so the result has to tell it from no match. Modifiers must agree
  // exactly: m alone finds nothing although Ctrl+M is bound.
  EXPECT_EQ(find_shortcut_action(d, "m", true, false, false, false), 0u);
  EXPECT_EQ(find_shortcut_action(d, "m", true, true, false, false), 1u);
  EXPECT_EQ(find_shortcut_action(d, "delete", false, false, false, false), 11u);
  EXPECT_FALSE(find_shortcut_action(d, "m", false, false, false, false));
  EXPECT_FALSE(find_shortcut_action(d, "é", true, false, false, false));
}

}  // namespace
}  // namespace tarvik::shortcuts_test
