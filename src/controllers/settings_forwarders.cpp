#include "controllers/settings_forwarders.h"

#include <memory>
#include <utility>

#include "controllers/server_form.h"
#include "controllers/settings_mirror.h"
#include "controllers/window_values.h"
#include "windows/ui_language.h"

namespace tarvik {

namespace {

// A handler that needs both windows: it does nothing once either is gone.
template <class Step>
auto with_both(MainWindowHandle mw, WeakHandle<SettingsWindow> sw, Step step) {
  return [mw, sw, step](auto... args) {
    MainWindow* w = mw.get();
    SettingsWindow* s = sw.get();
    if (w && s) step(*w, *s, args...);
  };
}

// The callbacks handed on as they are, and the two toggles.
void forward_unchanged(const MainWindowHandle& mw, SettingsWindow& s) {
  // Handed on unchanged.
#define TARVIK_FORWARD(R, name, params, args)        \
  s.on_##name([mw] params -> R {                     \
    if (MainWindow* w = mw.get()) return w->invoke_##name args; \
    return R();                                      \
  });
  TARVIK_SETTINGS_FORWARDED(TARVIK_FORWARD)
#undef TARVIK_FORWARD

  s.on_toggle_monitoring([mw] {
    if (MainWindow* w = mw.get()) w->toggle_monitoring();
  });
  s.on_toggle_microphone_mute([mw] {
    if (MainWindow* w = mw.get()) w->toggle_microphone_mute();
  });
}

// The server list and the server form.
void forward_server_list(const MainWindowHandle& mw, const WeakHandle<SettingsWindow>& sw, SettingsWindow& s,
                         SaveServerHandler save_server) {
  // The server list: the main window's handler, then the mirror and the
  // focus request, whatever the handler did. Choosing a server ends a
  // removal that was waiting for its confirmation.
  s.on_select_broadcast_server(with_both(mw, sw, [](MainWindow& w, SettingsWindow& st, int index) {
    st.set_server_removal_pending(false);
    w.invoke_select_broadcast_server(index);
    sync_settings_properties(w, st);
  }));
  s.on_add_broadcast_server(with_both(mw, sw, [](MainWindow& w, SettingsWindow& st) {
    w.invoke_add_broadcast_server();
    sync_settings_properties(w, st);
    st.set_focus_server_name(true);
  }));
  s.on_remove_broadcast_server(with_both(mw, sw, [](MainWindow& w, SettingsWindow& st) {
    const int before = w.server_count();
    w.invoke_remove_broadcast_server();
    sync_settings_properties(w, st);
    st.set_focus_section_list(true);
    // Said on the section entry the focus goes to, once it is there.
    if (w.server_count() >= before) return;
    auto said = std::make_shared<QMetaObject::Connection>();
    *said = QObject::connect(&st, &SettingsWindow::focus_section_list_changed, &w, [&w, &st, said] {
      if (st.focus_section_list()) return;
      QObject::disconnect(*said);
      w.expect_focus_moved();
      w.set_own_result({localized(language_code(w.language()), "Server removed."), Action::next(Action::ServerEdit)},
                        "Server removed.");
    });
  }));
  // Every field edit of the servers and encoder pages: the page's form to the
  // save, which writes the main window's form too, then the mirror (a first
  // server shows at once), and the edited form's problems, once.
  s.on_save_broadcast_server(with_both(mw, sw, [save_server](MainWindow& w, SettingsWindow& st) {
    if (save_server) save_server(server_form(st));
    if (!sync_settings_properties(w, st)) show_server_problems(st);
  }));
}

// The manual metadata texts.
void forward_manual_metadata(const MainWindowHandle& mw, const WeakHandle<SettingsWindow>& sw, SettingsWindow& s) {
  s.on_manual_metadata_edited(with_both(mw, sw, [](MainWindow& w, SettingsWindow& st) {
    w.set_manual_metadata_artist(st.manual_artist());
    w.set_manual_metadata_title(st.manual_title());
  }));
}

// The device pages' picks.
void forward_device_picks(const MainWindowHandle& mw, SettingsWindow& s) {
  // A device pick: the main window's row first, so the mirror does not put
  // the old row back before a status that applied the pick reports the
  // engine's device (the tick writes the row only from such a status).
  auto device_pick = [mw](void (MainWindow::*set_row)(int), void (MainWindow::*invoke)(int)) {
    return [mw, set_row, invoke](int index) {
      if (MainWindow* w = mw.get()) {
        (w->*set_row)(index);
        (w->*invoke)(index);
      }
    };
  };
  s.on_microphone_selected(device_pick(&MainWindow::set_microphone_index, &MainWindow::invoke_microphone_selected));
  s.on_main_output_selected(device_pick(&MainWindow::set_output_index, &MainWindow::invoke_main_output_selected));
  s.on_headphone_output_selected(
      device_pick(&MainWindow::set_headphone_output_index, &MainWindow::invoke_headphone_output_selected));
}

// The values of the other pages.
void forward_values(const MainWindowHandle& mw, SettingsWindow& s) {
  // The value first, so the main window's controls and the next mirror pass agree.
  s.on_language_changed([mw](int index) {
    if (MainWindow* w = mw.get()) {
      w->set_language(index);
      w->invoke_language_changed(index);
    }
  });
  s.on_live_levels_toggled([mw](bool enabled) {
    if (MainWindow* w = mw.get()) w->set_live_levels(enabled);
  });
  s.on_manual_metadata_toggled([mw](bool enabled) {
    if (MainWindow* w = mw.get()) {
      w->set_manual_metadata_enabled(enabled);
      w->invoke_manual_metadata_toggled(enabled);
    }
  });
  s.on_voice_processing_changed([mw](int filter, int compression) {
    if (MainWindow* w = mw.get()) {
      w->set_voice_filter(filter);
      w->set_voice_compression(compression);
      w->invoke_voice_processing_changed(filter, compression);
    }
  });
  s.on_ducking_changed([mw](bool enabled, float threshold, float reduction, float attack, float recovery) {
    if (MainWindow* w = mw.get()) {
      w->set_ducking_enabled(enabled);
      w->set_ducking_threshold(threshold);
      w->set_ducking_reduction(reduction);
      w->set_ducking_attack(attack);
      w->set_ducking_release(recovery);
      w->invoke_ducking_changed(enabled, threshold, reduction, attack, recovery);
    }
  });
}

}  // namespace

void install_settings_forwarders(MainWindow& window, SettingsWindow& settings_window, SaveServerHandler save_server) {
  const MainWindowHandle mw = window.weak_handle();
  const WeakHandle<SettingsWindow> sw = settings_window.weak_handle();
  forward_unchanged(mw, settings_window);
  forward_server_list(mw, sw, settings_window, std::move(save_server));
  forward_manual_metadata(mw, sw, settings_window);
  forward_device_picks(mw, settings_window);
  forward_values(mw, settings_window);
}

}  // namespace tarvik
