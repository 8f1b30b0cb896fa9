// The carts' controller: the pad handlers (play, prelisten, stop all, the
// cart keys, the slot editor's actions) and the pad rows, rebuilt from the
// engine's pad states when they change.
//
//   CartPanelState carts = install_cart_ui(window, commands, settings);
//   refresh_cart_pads_if_changed(carts, window, status.carts);   // every tick with a status
//
// User-interface thread only.
#pragma once

#include <vector>

#include "controllers/shared_state.h"
#include "engine/commands.h"
#include "engine/status.h"
#include "windows/main_window.h"

namespace tarvik {

// What the pad rows were last built from.
struct CartPanelState {};

CartPanelState install_cart_ui(MainWindow& window, EngineCommandSender commands, SharedSettings settings);

void refresh_cart_pads_if_changed(CartPanelState& carts, MainWindow& window, const std::vector<CartPadStatus>& pads);

}  // namespace tarvik
