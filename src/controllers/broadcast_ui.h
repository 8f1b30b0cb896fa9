// Broadcast control: the server choice, connect and disconnect handlers, the
// server list and editor, and the status panel that the tick refreshes from
// each engine status (broadcast state, server rows, metadata, diagnostics).
//
//   BroadcastPanelState panel = install_broadcast_ui(window, commands, settings);
//   refresh_status_panel(panel, window, status, "en");      // every tick with a status
//
// User-interface thread only.
#pragma once

#include <string_view>

#include "controllers/shared_state.h"
#include "engine/commands.h"
#include "engine/status.h"
#include "windows/main_window.h"

namespace tarvik {

// What the status panel keeps between ticks.
struct BroadcastPanelState {};

BroadcastPanelState install_broadcast_ui(MainWindow& window, EngineCommandSender commands, SharedSettings settings);

void refresh_status_panel(BroadcastPanelState& panel, MainWindow& window, const EngineStatus& status,
                          std::string_view language);

}  // namespace tarvik
