// The bridge between the main window and the settings store: the server
// form, the language and the panel flags go from the window into the
// settings (the saver writes them when they changed), and the settings
// message and the number of saved servers come back into the window.
//
//   sync_settings_with_window(*settings, window);   // every tick, and at exit
//
// User-interface thread only.
#pragma once

#include "settings/settings_store.h"
#include "windows/main_window.h"

namespace tarvik {

void sync_settings_with_window(SettingsStore& store, MainWindow& window);

}  // namespace tarvik
