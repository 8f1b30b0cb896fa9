#include "controllers/broadcast_ui.h"

namespace tarvik {

BroadcastPanelState install_broadcast_ui(MainWindow&, EngineCommandSender, SharedSettings) { return {}; }

void refresh_status_panel(BroadcastPanelState&, MainWindow&, const EngineStatus&, std::string_view) {}

}  // namespace tarvik
