#include "controllers/shortcuts_ui.h"

namespace tarvik {

void install_shortcuts_ui(MainWindow&, EngineCommandSender, SharedSettings) {}

}  // namespace tarvik
