#include "controllers/main_window_ui.h"

#include <cstdio>

#include "controllers/audio_command.h"
#include "windows/ui_language.h"

namespace tarvik {

namespace {
constexpr float kFocusMargin = 64.0f;
}  // namespace

void install_focus_follow(MainWindow& window) {
  window.on_focus_rect_changed([h = window.weak_handle()](float y, float height) {
    if (MainWindow* w = h.get()) w->scroll_into_view(y - kFocusMargin, height + 2 * kFocusMargin);
  });
}

void install_language_changed(MainWindow& window) {
  window.on_language_changed([](int index) {
    const QString code = index == 1 ? QStringLiteral("es") : QStringLiteral("en");
    if (!select_ui_language(code)) std::fputs("Could not change language: the Spanish texts are missing\n", stderr);
  });
}

void install_refresh_levels(MainWindow& window, SharedRequest levels_requested) {
  window.on_refresh_levels([levels_requested] { *levels_requested = true; });
}

void show_default_microphone_choice(MainWindow& window) {
  window.microphone_devices().set_rows(std::vector<QString>{QString::fromUtf8(default_microphone_entry().label)});
}

// The handlers below are placeholders that keep start-up's order visible;
// each sends its engine command once the deck and mixer controls are wired.

void install_headphone_output_selected(MainWindow& window, EngineCommandSender, SharedDeviceList, SharedSequences) {
  window.on_headphone_output_selected([](int) {});
}
void install_prelisten_deck(MainWindow& window, EngineCommandSender) { window.on_prelisten_deck([](int) {}); }
void install_headphone_volume_changed(MainWindow& window, EngineCommandSender, SharedSequences) {
  window.on_headphone_volume_changed([](float) {});
}
void install_main_output_selected(MainWindow& window, EngineCommandSender, SharedDeviceList, SharedSequences) {
  window.on_main_output_selected([](int) {});
}
void install_refresh_outputs(MainWindow& window, EngineCommandSender) { window.on_refresh_outputs([] {}); }
void install_microphone_selected(MainWindow& window, EngineCommandSender, SharedDeviceList, SharedSettings,
                                 SharedSequences) {
  window.on_microphone_selected([](int) {});
}
void install_refresh_microphones(MainWindow& window, EngineCommandSender) { window.on_refresh_microphones([] {}); }
void install_ducking_changed(MainWindow& window, EngineCommandSender, SharedSequences) {
  window.on_ducking_changed([](bool, float, float, float, float) {});
}
void install_load_local_track(MainWindow& window, EngineCommandSender, SharedCounter) {
  window.on_load_local_track([](int) {});
}
void install_play_pause_deck(MainWindow& window, EngineCommandSender) { window.on_play_pause_deck([](int) {}); }
void install_stop_deck(MainWindow& window, EngineCommandSender) { window.on_stop_deck([](int) {}); }
void install_seek_deck(MainWindow& window, EngineCommandSender) { window.on_seek_deck([](int, float) {}); }
void install_deck_volume_changed(MainWindow& window, EngineCommandSender, SharedSettings) {
  window.on_deck_volume_changed([](int, float) {});
}
void install_crossfader_moved(MainWindow& window, EngineCommandSender, SharedSequences) {
  window.on_crossfader_moved([](float) {});
}
void install_master_volume_changed(MainWindow& window, EngineCommandSender, SharedSettings, SharedSequences) {
  window.on_master_volume_changed([](float) {});
}
void install_monitoring_toggled(MainWindow& window, EngineCommandSender, SharedSequences) {
  window.on_monitoring_toggled([](bool) {});
}
void install_microphone_toggled(MainWindow& window, EngineCommandSender) {
  window.on_microphone_toggled([](bool) {});
}
void install_microphone_mute_toggled(MainWindow& window, EngineCommandSender, SharedSequences) {
  window.on_microphone_mute_toggled([](bool) {});
}
void install_microphone_volume_changed(MainWindow& window, EngineCommandSender, SharedSettings, SharedSequences) {
  window.on_microphone_volume_changed([](float) {});
}
void install_voice_processing_changed(MainWindow& window, EngineCommandSender, SharedSequences) {
  window.on_voice_processing_changed([](int, int) {});
}

}  // namespace tarvik
