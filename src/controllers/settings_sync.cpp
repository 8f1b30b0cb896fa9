#include "controllers/settings_sync.h"

namespace tarvik {

void sync_settings_with_window(SettingsStore& store, MainWindow& w) {
  SettingsWindowState state;
  state.server_host = w.server_host().toStdString();
  state.server_port = w.server_port();
  state.server_mount = w.server_mount().toStdString();
  state.server_username = w.server_username().toStdString();
  state.server_password = w.server_password().toStdString();
  state.server_tls = w.server_tls();
  state.server_bitrate = w.server_bitrate();
  state.broadcast_active = w.broadcast_active();
  state.selected_server = w.selected_server();
  state.server_name = w.server_name().toStdString();
  state.language = w.language();
  state.show_queue = w.show_queue();
  state.show_carts = w.show_carts();
  state.show_diagnostics = w.show_diagnostics();
  state.settings_save_status = w.settings_status().toStdString();
  sync_settings_from_ui(store, state);
  w.set_settings_status(QString::fromStdString(state.settings_save_status));
  // The connect rule follows a changed server list at the next tick; an
  // unchanged count writes nothing.
  w.set_server_count(static_cast<int>(store.current.broadcast_servers.size()));
}

}  // namespace tarvik
