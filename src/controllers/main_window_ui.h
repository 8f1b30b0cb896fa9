// The main window's own handlers, one installer per user action, in the order
// start-up installs them. Each installer gives its handler what it needs: its
// own clone of the engine command sender, a weak window handle (taken here),
// and the shared cells named in its parameters. A handler run on another
// thread than the window's, or after the window is gone, does nothing.
//
//   install_refresh_levels(window, levels_requested);
//   install_headphone_output_selected(window, commands, headphone_outputs, sequences);
//
// Also here: the focus-follow handler (the focused control keeps a 64 px
// margin above and below it in the scroll view) and the language handler.
// User-interface thread only.
#pragma once

#include "controllers/file_dialogs.h"
#include "controllers/setting_sequences.h"
#include "controllers/shared_state.h"
#include "engine/commands.h"
#include "windows/main_window.h"

namespace tarvik {

// The focused control reports its window y and height; the window scrolls so
// that the band y - 64 .. y + height + 64 is visible. Window thread only.
void install_focus_follow(MainWindow& window);

// Switches the window texts to the chosen language: 1 Spanish, else English.
void install_language_changed(MainWindow& window);

// ---- the main window's handlers, in start-up order ----
void install_refresh_levels(MainWindow& window, SharedRequest levels_requested);
void install_headphone_output_selected(MainWindow& window, EngineCommandSender commands,
                                       SharedDeviceList headphone_outputs, SharedSequences sequences);
void install_prelisten_deck(MainWindow& window, EngineCommandSender commands);
void install_headphone_volume_changed(MainWindow& window, EngineCommandSender commands, SharedSequences sequences);
void install_main_output_selected(MainWindow& window, EngineCommandSender commands, SharedDeviceList main_outputs,
                                  SharedSequences sequences);
void install_refresh_outputs(MainWindow& window, EngineCommandSender commands);
// Not a handler: the microphone choices show the one default row until the
// engine lists the inputs.
void show_default_microphone_choice(MainWindow& window);
void install_microphone_selected(MainWindow& window, EngineCommandSender commands, SharedDeviceList microphones,
                                 SharedSettings settings, SharedSequences sequences);
void install_refresh_microphones(MainWindow& window, EngineCommandSender commands);
void install_ducking_changed(MainWindow& window, EngineCommandSender commands, SharedSequences sequences);
// The track dialog (file_dialogs.h), then the load (deck_load.h).
void install_load_local_track(MainWindow& window, EngineCommandSender commands, SharedCounter load_generation,
                              SharedFileDialogs dialogs);
void install_play_pause_deck(MainWindow& window, EngineCommandSender commands);
void install_stop_deck(MainWindow& window, EngineCommandSender commands);
// seek_deck and seek_deck_by; a step also asks the next tick for the position.
void install_seek_deck(MainWindow& window, EngineCommandSender commands, SharedRequest levels_requested);
// (the tempo and BPM handlers come here: deck_tempo_ui.h)
void install_deck_volume_changed(MainWindow& window, EngineCommandSender commands, SharedSettings settings,
                                 SharedSequences sequences = nullptr);
void install_crossfader_moved(MainWindow& window, EngineCommandSender commands, SharedSequences sequences);
void install_master_volume_changed(MainWindow& window, EngineCommandSender commands, SharedSettings settings,
                                   SharedSequences sequences);
void install_monitoring_toggled(MainWindow& window, EngineCommandSender commands, SharedSequences sequences);
void install_microphone_toggled(MainWindow& window, EngineCommandSender commands);
void install_microphone_mute_toggled(MainWindow& window, EngineCommandSender commands, SharedSequences sequences);
void install_microphone_volume_changed(MainWindow& window, EngineCommandSender commands, SharedSettings settings,
                                       SharedSequences sequences);
void install_voice_processing_changed(MainWindow& window, EngineCommandSender commands, SharedSequences sequences);
// File > Exit: hides the server choice dialog and closes the window as the
// window manager would, which ends the event loop (and so the run).

// What the main window's handlers share with the tick and each other.
struct MainWindowCells {
  EngineCommandSender commands;  // each handler gets its own clone
  SharedSettings settings;
  SharedDeviceList main_outputs;
  SharedDeviceList headphone_outputs;
  SharedDeviceList microphones;
  SharedRequest levels_requested;
  SharedCounter load_generation;
  SharedSequences sequences;
  SharedFileDialogs dialogs;  // none: decks load nothing
};

// All of the above in start-up's order, with the decks' tempo and BPM
// handlers after seek_deck, and the default microphone row in its place.
void install_main_window_handlers(MainWindow& window, const MainWindowCells& cells);

}  // namespace tarvik
