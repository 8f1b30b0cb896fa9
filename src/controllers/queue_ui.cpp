#include "controllers/queue_ui.h"

namespace tarvik {

QueuePanelState install_queue_ui(MainWindow&, EngineCommandSender) { return {}; }

void refresh_queue_view(QueuePanelState&, MainWindow&, const QueueSnapshot*, double, bool, std::string_view) {}

}  // namespace tarvik
