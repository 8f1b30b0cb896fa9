/*
 * Fills the window's controls from the settings, then on later calls gathers them into a temporary
 * MainWindowFields for the store. The two directions are not symmetrical: the volumes and deck
 * rows are only written to the window here, while the connection fields, language and panel flags
 * are also read back.
 */
#include "controllers/settings_sync.h"

#include "controllers/audio_command.h"
#include "controllers/broadcast_ui.h"
#include "controllers/deck_rows.h"
#include "controllers/main_window_ui.h"
#include "controllers/server_form.h"
#include "controllers/window_values.h"
#include "windows/ui_language.h"

namespace tarvik {

expected<void, std::string> show_settings_in_window(MainWindow& w, const AppSettings& start,
                                                    const std::string& language) {
  w.set_language(window_language(language));
  // A failure returns here, with the language index already set but the form, volumes, flags and
  // deck rows not yet written.
  if (!select_ui_language(qtext(language))) return unexpected(std::string("Could not load the Spanish window texts"));
  install_language_changed(w);

  show_server_connection(w, start);

  w.set_master_volume(shown_percent(start.master_volume));
  w.set_microphone_volume(shown_percent(start.microphone_volume));
  w.set_show_queue(start.show_queue);
  w.set_show_carts(start.show_carts);
  w.set_show_diagnostics(start.show_diagnostics);

  const auto rows = default_deck_rows(start.deck_volumes, language);
  w.set_deck_row_a(rows[0]);
  w.set_deck_row_b(rows[1]);
  return {};
}

void sync_settings_with_window(SettingsStore& store, MainWindow& w) {
  MainWindowFields state;
// looked_at yields the password as a string view and the other text fields as std::string.
#define TARVIK_WINDOW_FORM_READ(A, kind, field, ...) \
  state.server_##field = form_detail::looked_at(w.server_##field());
  // Covers the seven connection fields; the form's server name is not passed on here.
  TARVIK_SERVER_CONNECTION(TARVIK_WINDOW_FORM_READ, _)
#undef TARVIK_WINDOW_FORM_READ
  state.language = language_code(w);
  state.show_queue = w.show_queue();
  state.show_carts = w.show_carts();
  state.show_diagnostics = w.show_diagnostics();
  // The shown message goes in with the fields, so a sync that leaves it alone writes the same text
  // back below.
  state.settings_save_status = w.settings_status().toStdString();
  sync_settings_from_ui(store, state);
  w.set_settings_status(QString::fromStdString(state.settings_save_status));
  // The connect rule follows a changed server list at the next tick; an
  // unchanged count writes nothing.
  w.set_server_count(static_cast<int>(store.current.broadcast_servers.size()));
}

}  // namespace tarvik
