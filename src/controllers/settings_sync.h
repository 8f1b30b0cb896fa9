// The bridge between the main window and the settings store: the server
// form, the language and the panel flags go from the window into the
// settings (the saver writes them when they changed), and the settings
// message and the number of saved servers come back into the window. At
// start-up the saved settings go into the window once.
//
//   show_settings_in_window(window, settings.current, "en");   // start-up
//   sync_settings_with_window(*settings, window);              // every tick, and at exit
//
// User-interface thread only.
#pragma once

#include <string>

#include "settings/settings_store.h"
#include "util/expected.h"
#include "windows/main_window.h"

namespace tarvik {

// The window as the settings left it, in start-up's order: the language
// `language` (the window texts switched to it, then the language handler),
// the server form, the master and microphone volumes, the panel flags and
// the two empty deck rows with their saved volumes. Fails only when the
// Spanish texts cannot be loaded.
expected<void, std::string> show_settings_in_window(MainWindow& window, const AppSettings& settings,
                                                    const std::string& language);

void sync_settings_with_window(SettingsStore& store, MainWindow& window);

}  // namespace tarvik
