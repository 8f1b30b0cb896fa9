// The keyboard self-check (--keyboard-check): both windows worked from the
// keyboard alone, through injected keys (key_injection.h) and the windows'
// own key handling and shortcut table. Each tick with audio advances it:
//
//   stage 0  open the voice processing page; once the settings window is
//            active with its entry focused: Tab, Down, Down picks the 80 Hz
//            filter, Tab, Down, Down "Radio voice"; close it. Once the main
//            window is active again: Ctrl+M on and off, Tab (at most 128)
//            and Shift+Tab to the monitoring box, Space; Ctrl+Shift+M mutes
//            without touching monitoring                              -> 1
//   stage 1  the engine shows monitoring, mute, 80 Hz and compressor 2:
//            Ctrl+Shift+M unmutes, Ctrl+M ends monitoring                -> 2
//   stage 2  the engine shows monitoring off and the microphone unmuted  -> 3 (passed)
//
//   if (t.mode.keyboard_check) run_keyboard_stage(t, window, status);   // in the tick
//
// Only the windows' properties are read, right after each key: the toolkit
// runs the handlers before the injection returns. The first failure goes
// into the cells and ends the event loop (t.quit), as does passing.
// User-interface thread only.
#pragma once

#include <optional>
#include <string>

#include "app/tick.h"
#include "windows/main_window.h"
#include "windows/settings_window.h"

namespace tarvik {

inline constexpr unsigned kKeyboardCheckPassed = 3;
inline constexpr int kTabLimit = 128;
inline constexpr const char* kTextKeyboardPassed =
    "Keyboard check passed: Ctrl+M controls monitoring and Ctrl+Shift+M mutes/unmutes the microphone "
    "independently; voice settings were acknowledged by the audio engine.";
inline constexpr const char* kTextKeyboardTimedOut = "Keyboard check timed out waiting for monitoring acknowledgement";
inline constexpr const char* kTextNoFilterByKeys = "Arrow keys did not select the 80 Hz voice filter";
inline constexpr const char* kTextNoCompressionByKeys = "Arrow keys did not select Radio voice compression";
inline constexpr const char* kTextCtrlMNotOn = "Ctrl+M did not work from initial keyboard focus";
inline constexpr const char* kTextCtrlMNotOff = "Ctrl+M did not toggle monitoring back off";
inline constexpr const char* kTextTabMissed = "Monitoring was not reachable through forward Tab navigation";
inline constexpr const char* kTextBacktabMissed = "Shift+Tab from readouts did not reach the monitoring checkbox";
inline constexpr const char* kTextSpaceMissed = "Space did not enable monitoring on the focused checkbox";
inline constexpr const char* kTextMuteNotIndependent =
    "Ctrl+Shift+M did not mute the microphone independently of monitoring";
inline constexpr const char* kTextNotUnmuted = "Ctrl+Shift+M did not unmute the microphone";
inline constexpr const char* kTextMonitoringNotOff = "Ctrl+M did not disable monitoring";

// The voice choices by keys, in the settings window open on the voice
// processing page with its section entry focused; closes the window when
// both took. The failure otherwise.
std::optional<std::string> select_voice_settings_by_keys(SettingsWindow& settings_window);

// The main window's keys: Ctrl+M twice, Tab to the monitoring box from the
// resting control, Shift+Tab back to it, Space. Monitoring ends up on. The
// first failure otherwise.
std::optional<std::string> run_keyboard_check(MainWindow& window);

void run_keyboard_stage(TickState& t, MainWindow& w, const EngineStatus& s);

}  // namespace tarvik
