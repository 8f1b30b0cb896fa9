#include "controllers/settings_ui.h"

namespace tarvik {

expected<SettingsUi, QString> install_settings_ui(MainWindow&, SharedSettings) { return SettingsUi{}; }

bool settings_window_shown(const SettingsUi& ui) { return ui.window && ui.window->showing(); }

void sync_settings_properties(MainWindow& window, SettingsUi& ui) {
  if (ui.window) sync_settings_properties(window, *ui.window);
}

void sync_settings_properties(MainWindow& w, SettingsWindow& s) {
#define TARVIK_MIRROR_VALUE(T, main, name, init) s.set_##name(w.main());
#define TARVIK_MIRROR_TEXT(main, name, source) s.set_##name(w.main());
#define TARVIK_MIRROR_MODEL(M, main, name) s.set_##name(&w.main());
  TARVIK_SETTINGS_MIRROR(TARVIK_MIRROR_VALUE, TARVIK_MIRROR_TEXT, TARVIK_MIRROR_MODEL)
#undef TARVIK_MIRROR_VALUE
#undef TARVIK_MIRROR_TEXT
#undef TARVIK_MIRROR_MODEL
}

}  // namespace tarvik
