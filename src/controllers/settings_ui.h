// The settings window's controller: creates the settings window, forwards its
// actions to the main window's handlers, and mirrors the main window's
// settings properties into it (once at creation, at every opening, and on
// every tick while it is shown).
//
//   auto settings_window = install_settings_ui(window, settings);   // or the toolkit's error
//   if (settings_window_shown(*settings_window)) sync_settings_properties(window, *settings_window);
//
// User-interface thread only.
#pragma once

#include <QString>
#include <memory>

#include "controllers/shared_state.h"
#include "util/expected.h"
#include "windows/main_window.h"
#include "windows/settings_window.h"

namespace tarvik {

// The settings window and what its controller keeps.
struct SettingsUi {
  std::unique_ptr<SettingsWindow> window;
};

expected<SettingsUi, QString> install_settings_ui(MainWindow& window, SharedSettings settings);

bool settings_window_shown(const SettingsUi& settings_window);
void sync_settings_properties(MainWindow& window, SettingsUi& settings_window);
// The mirror: the 60 properties of the table, in its order; a list is the
// main window's own model object. An equal value is not written.
void sync_settings_properties(MainWindow& window, SettingsWindow& settings_window);

}  // namespace tarvik
