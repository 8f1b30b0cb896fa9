// The 65 global keyboard shortcut actions: labels, default keys, the shortcut
// string form ("Ctrl+Alt+Shift+Meta+Key"), cleaning of a saved list, the
// binding rules and the lookup of a key event. Pure functions on the
// user-interface thread; the window-side availability and effects of each
// action live with the main window.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/saved_pads.h"

namespace tarvik {

inline constexpr std::size_t kShortcutActionCount = 65;

struct ShortcutActionLabel {
  std::string_view english;
  std::string_view spanish;
};

// Labels in action order, as the shortcut settings page shows them.
const std::array<ShortcutActionLabel, kShortcutActionCount>& shortcut_action_labels();

extern const std::array<std::string_view, kShortcutActionCount> DEFAULT_SHORTCUTS;
std::vector<std::string> default_shortcuts();

// The 23 special keys in their fixed order.
extern const std::array<std::string_view, 23> kSpecialKeyNames;

std::optional<std::string> key_name(std::string_view key_text);
std::optional<std::string> shortcut_text(std::string_view key_text, bool control, bool shift, bool alt, bool meta);
bool global_shortcut_allowed(std::size_t action, std::string_view shortcut);
bool cart_shortcut_taken(std::string_view shortcut, const std::array<PadSettings, kCartPadCount>& pads);
std::optional<std::size_t> find_shortcut_action(const std::vector<std::string>& shortcuts, std::string_view key_text,
                                                bool control, bool shift, bool alt, bool meta);
std::vector<std::string> validate_shortcuts(const std::vector<std::string>& saved);

}  // namespace tarvik
