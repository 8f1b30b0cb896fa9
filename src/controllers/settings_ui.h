// The settings window's controller: creates the settings window, installs
// its handlers (most forward to the main window's handler of the same
// action, settings_forwarders.h), opens and closes it, and mirrors the main
// window's settings properties into it (once at creation, at every opening,
// after a server is selected, added or removed, and on every tick while it
// is shown). The main window's close request and its exit action hide the
// settings window and the server choice dialog too.
//
//   // or the toolkit's error:
//   auto settings_window = install_settings_ui(window, settings, save_server_handler(broadcast_ui));
//   if (settings_window_shown(*settings_window)) sync_settings_properties(window, *settings_window);
//
// Every handler keeps weak handles and does nothing once its window is gone.
// User-interface thread only.
#pragma once

#include <QString>
#include <memory>

#include "controllers/server_form.h"
#include "controllers/settings_mirror.h"
#include "controllers/shared_state.h"
#include "util/expected.h"
#include "windows/main_window.h"
#include "windows/settings_window.h"

namespace tarvik {

// The settings window and what its controller keeps.
struct SettingsUi {
  std::unique_ptr<SettingsWindow> window;
};

// Creates the settings window's facade and installs everything on both
// windows; the servers and encoder pages' edits go to `save_server` (none: a
// test of other pages, where such an edit keeps nothing). Its view is made
// when it is first opened: a view that cannot be made is reported then, in
// the main window's status.
expected<SettingsUi, QString> install_settings_ui(MainWindow& window, SharedSettings settings,
                                                  SaveServerHandler save_server = {});
// The same on a window the caller made (tests give one without a view).
void install_settings_handlers(MainWindow& window, SettingsWindow& settings_window, SharedSettings settings,
                               SaveServerHandler save_server = {});

bool settings_window_shown(const SettingsUi& settings_window);
void sync_settings_properties(MainWindow& window, SettingsUi& settings_window);

// The shortcut page's 65 action names in the window language; the 16 cart
// pads' rows also name the key the pad has in its bank ("… · Center
// shortcut: F1"). Rows are rewritten only where they differ.
void show_shortcut_action_list(SettingsWindow& settings_window);

}  // namespace tarvik
