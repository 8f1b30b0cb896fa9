// The global keyboard shortcuts: a key press becomes one of the 65 actions
// through the settings' shortcut table and runs on the main window exactly as
// the control it stands for does; the keyboard shortcut page assigns keys to
// actions and restores the default table.
//
//   install_shortcuts_ui(window, settings);            // on shortcut_key_pressed
//   // the settings window, once it exists:
//   auto page = shortcut_page_of(settings_window);
//   show_shortcut_rows(*page(), *settings);
//   settings_window.on_assign_global_shortcut(assign_shortcut_handler(page, settings));
//   settings_window.on_restore_default_shortcuts(restore_shortcuts_handler(page, settings));
//   settings_window.on_shortcut_key_pressed([...](KeyEvent ev) { return handle_global_shortcut(..., ev, false); });
//
// The table is read afresh on every key press, so an assignment takes effect
// at the next one. No reference into the settings is held while an action
// runs: the actions' own handlers write the settings.
// User-interface thread only.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "controllers/shared_state.h"
#include "windows/kit/weak_handle.h"
#include "windows/list_models.h"
#include "windows/main_window.h"

namespace tarvik {

// Whether action 0-64 can run now, judged from the window's state. Any other
// number is never available.
bool shortcut_action_available(const MainWindow& window, int action);

// Runs action 0-64 through the window's callbacks and functions, the ones its
// own controls use; "Read queue status" to "Focus crossfader" close the
// settings window and the server choice dialog first. Volume and crossfader
// steps are 5, clamped to their ranges. Any other number does nothing.
void run_shortcut_action(MainWindow& window, int action);

// The key handler of every window: true when the key is used up. No bound
// action: false. The queue edits (8-13) act only from the queue list and all
// other actions only from elsewhere; a key of the other side is false, so it
// travels on to the focused control. An auto-repeat runs only the crossfader
// and volume steps, other repeats are used up. A bound action that cannot run
// now is used up too.
bool handle_global_shortcut(MainWindow& window, const SettingsStore& settings, const KeyEvent& event,
                            bool from_queue_list);

// Installs the key handler on the main window's shortcut_key_pressed and
// the window's question whether a key is bound (both read the table at each
// key; off the window's thread or once the window is gone they do nothing
// and answer false).
void install_shortcuts_ui(MainWindow& window, SharedSettings settings);

// ---- the keyboard shortcut page ----

// What assign and restore write on the page: its list of the 65 key texts in
// action order and its status line.
struct ShortcutPage {
  StringListModel* rows = nullptr;
  // The outcome, as a text in the window's language at the time it is
  // asked for: asked again after a language switch.
  std::function<void(std::function<QString()> text)> show_status;
};
// Gives the page on the thread that made it while its window exists, and
// nothing otherwise.
using ShortcutPageHandle = std::function<std::optional<ShortcutPage>()>;

// The page of a window facade with shortcut_rows() and show_shortcut_status().
template <class Window>
ShortcutPageHandle shortcut_page_of(Window& window) {
  return [weak = WeakHandle<Window>(&window)]() -> std::optional<ShortcutPage> {
    Window* w = weak.get();
    if (!w) return std::nullopt;
    return ShortcutPage{&w->shortcut_rows(), [weak](std::function<QString()> text) {
                          if (Window* shown = weak.get()) shown->show_shortcut_status(std::move(text));
                        }};
  };
}

// Fills the page's list from the table (the settings window does it once it is made).
void show_shortcut_rows(const ShortcutPage& page, const SettingsStore& settings);

// The page's assign handler: (captured key text, action, control, shift, alt,
// meta). An empty key removes the action's shortcut; otherwise the key must
// have a name, carry a modifier (the queue edits may also take a plain
// Delete, Home or End, "Stop all carts" a plain F1-F12) and be free: no other
// action's key and no cart pad's own key. The outcome goes to the status line
// in the settings' language. Nothing happens off the page's thread, with the
// page gone, or for an action outside 0-64. True when the table took the
// change (a refused key leaves the capture waiting for another).
using AssignShortcutHandler =
    std::function<bool(QString key, int action, bool control, bool shift, bool alt, bool meta)>;
AssignShortcutHandler assign_shortcut_handler(ShortcutPageHandle page, SharedSettings settings);

// The page's restore handler: the default table again, and "Default shortcuts restored.".
std::function<void()> restore_shortcuts_handler(ShortcutPageHandle page, SharedSettings settings);

}  // namespace tarvik
