// The settings window's actions carried out by the main window's handlers:
// each settings callback invokes the main window's callback of the same name.
// Where that handler reads main window properties, the forwarder writes them
// first; a server selection, addition or removal is followed by a mirror pass
// (and a focus request), also when the main window refused it. The server
// form is the exception: a field edit hands the page's form to the broadcast
// controller's save (`save_server`, which also writes the main window's
// form), then the mirror follows. Without a save a field edit keeps nothing.
//
//   install_settings_forwarders(window, settings_window, save_server_handler(broadcast_ui));
//
// Each forwarder does nothing once a window it needs is gone (cart keys then
// answer false). User-interface thread only.
#pragma once

#include "controllers/server_form.h"
#include "windows/main_window.h"
#include "windows/settings_window.h"

namespace tarvik {

void install_settings_forwarders(MainWindow& window, SettingsWindow& settings_window, SaveServerHandler save_server);

}  // namespace tarvik
