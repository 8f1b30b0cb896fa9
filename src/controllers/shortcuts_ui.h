// The global keyboard shortcuts: the main window's key handler looks a key up
// in the settings' shortcut table and runs its action (the 65 actions, the
// queue-focus and key-repeat rules). Start-up installs it after the main
// window's own handlers, which the actions reach through the window.
//
//   install_shortcuts_ui(window, commands, settings);
//
// User-interface thread only.
#pragma once

#include "controllers/shared_state.h"
#include "engine/commands.h"
#include "windows/main_window.h"

namespace tarvik {

void install_shortcuts_ui(MainWindow& window, EngineCommandSender commands, SharedSettings settings);

}  // namespace tarvik
