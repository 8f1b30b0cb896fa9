// The mirror: the main window's settings properties into the settings
// window (the 60 pairs of its table, in its order; a list is the main
// window's own model object), ending with what is wrong with each field of
// the server form as typed. An equal value is not written. The settings
// controller runs it at creation, at every opening and on every tick while
// the window is shown; the forwarders after a server is selected, added,
// removed or saved.
//
//   sync_settings_properties(main_window, settings_window);
//
// User-interface thread only.
#pragma once

#include "windows/main_window.h"
#include "windows/settings_window.h"

namespace tarvik {

void sync_settings_properties(MainWindow& window, SettingsWindow& settings_window);

// What is wrong with each field of the settings window's server form, in
// its language (the entry check's texts), into the window; the mirror ends
// with it.
void show_server_problems(SettingsWindow& settings_window);

}  // namespace tarvik
