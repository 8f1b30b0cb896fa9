// The mirror: the main window's settings properties into the settings
// window (the 60 pairs of its table, in its order; a list is the main
// window's own model object), ending, where it changed the server form or
// the language, with what is wrong with each field of the form as typed. An
// equal value is not written. The settings controller runs it at creation,
// at every opening and on every tick while the window is shown; the
// forwarders after a server is selected, added, removed or saved. An edit on
// the page has its problems derived on its way to the save
// (settings_forwarders.cpp), once.
//
//   sync_settings_properties(main_window, settings_window);
//
// User-interface thread only.
#pragma once

#include "windows/main_window.h"
#include "windows/settings_window.h"

namespace tarvik {

// True when it derived the server form's problems.
bool sync_settings_properties(MainWindow& window, SettingsWindow& settings_window);

// What is wrong with each field of the settings window's server form, in
// its language (the entry check's texts), into the window.
void show_server_problems(SettingsWindow& settings_window);

}  // namespace tarvik
