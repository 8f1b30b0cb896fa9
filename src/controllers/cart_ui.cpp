#include "controllers/cart_ui.h"

namespace tarvik {

CartPanelState install_cart_ui(MainWindow&, EngineCommandSender, SharedSettings) { return {}; }

void refresh_cart_pads_if_changed(CartPanelState&, MainWindow&, const std::vector<CartPadStatus>&) {}

}  // namespace tarvik
