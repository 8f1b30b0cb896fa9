#include "controllers/settings_ui.h"

namespace tarvik {

expected<SettingsUi, QString> install_settings_ui(MainWindow&, SharedSettings) { return SettingsUi{}; }

bool settings_window_shown(const SettingsUi&) { return false; }

void sync_settings_properties(MainWindow&, SettingsUi&) {}

}  // namespace tarvik
