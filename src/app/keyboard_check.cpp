/*
 * Runs the check as a state machine that ticks resume: the stage and step in the cells record how
 * far it got, and a tick performs at most one step. Within a step, an empty result means "wait" or
 * "moved on", while a string is a failure. Keys are checked at once against the window's
 * properties, and on later ticks against the engine's status.
 */
#include "app/keyboard_check.h"

#include <cstdint>
#include <utility>

#include "app/key_injection.h"
#include "windows/window_codes.h"

namespace tarvik {

namespace {

// The voice filter's 80 Hz choice and the "Radio voice" compression.
constexpr int kFilter80Hz = 2;
// Both the settings window's choice and the engine's compressor value, unlike the filter, where
// choice 2 reaches the engine as 80.
constexpr int kRadioVoice = 2;
constexpr std::uint32_t kHighPass80Hz = 80;

// The steps of stage 0, one or more ticks each.
enum KeyboardStep : unsigned {
  kOpenVoicePage = 0,
  kWaitForSettingsWindow = 1,
  kWaitForMainWindow = 2,
};

void press_tab_down_down(SettingsWindow& s) {
  press_key(s, Qt::Key_Tab);
  press_key(s, Qt::Key_Down);
  press_key(s, Qt::Key_Down);
}

// The main window's checks once the settings window is closed, and the mute.
std::optional<std::string> main_window_keys(MainWindow& w) {
  if (auto failed = run_keyboard_check(w)) return failed;
  press_ctrl_shift(w, Qt::Key_M);
  // run_keyboard_check() leaves monitoring on, so finding it still on here shows that the mute
  // shortcut did not touch it.
  if (!w.microphone_muted() || !w.monitoring()) return std::string(kTextMuteNotIndependent);
  return std::nullopt;
}

// Stage 0: the settings window, then the main window, each once it is ready for keys.
std::optional<std::string> keyboard_stage_0(TickState& t, MainWindow& w, SelfCheckCells& c) {
  // Fetched anew on each tick; it can be null until the settings window exists.
  SettingsWindow* s = t.settings_window.window.get();
  switch (c.keyboard_step) {
    case kOpenVoicePage:
      w.invoke_open_settings(SettingsSection::VoiceProcessing);
      c.keyboard_step = kWaitForSettingsWindow;
      return std::nullopt;
    case kWaitForSettingsWindow:
      // The entry takes the focus on the window's own 10 ms request.
      if (!s || !window_active(*s) || s->focused_entry() != SettingsSection::VoiceProcessing) return std::nullopt;
      if (auto failed = select_voice_settings_by_keys(*s)) return failed;
      // Activation may take effect only later, so the main window's keys wait for another tick.
      activate_window(w);
      c.keyboard_step = kWaitForMainWindow;
      return std::nullopt;
    default:
      if (!window_active(w)) return std::nullopt;
      if (auto failed = main_window_keys(w)) return failed;
      c.keyboard_stage = 1;
      return std::nullopt;
  }
}

// Returns without a failure for as long as the engine differs from what the keys chose; nothing
// here limits that wait.
std::optional<std::string> keyboard_stage_1(MainWindow& w, const EngineStatus& s, SelfCheckCells& c) {
  // The engine has applied what the keys sent.
  if (!s.monitoring || !s.microphone_muted || s.voice_highpass_hz != kHighPass80Hz || s.voice_compressor != kRadioVoice)
    return std::nullopt;
  w.refocus();
  press_ctrl_shift(w, Qt::Key_M);
  if (w.microphone_muted()) return std::string(kTextNotUnmuted);
  press_ctrl(w, Qt::Key_M);
  if (w.monitoring()) return std::string(kTextMonitoringNotOff);
  c.keyboard_stage = 2;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> select_voice_settings_by_keys(SettingsWindow& s) {
  press_tab_down_down(s);
  if (s.voice_filter() != kFilter80Hz) return std::string(kTextNoFilterByKeys);
  // Continues from where the first round left the focus, so compression must follow the filter in
  // the Tab order.
  press_tab_down_down(s);
  if (s.voice_compression() != kRadioVoice) return std::string(kTextNoCompressionByKeys);
  s.invoke_close_requested();
  return std::nullopt;
}

std::optional<std::string> run_keyboard_check(MainWindow& w) {
  activate_window(w);
  // Monitoring must be off on entry, since the first press has to turn it on. The second turns it
  // off again, which the Space test at the end relies on.
  press_ctrl(w, Qt::Key_M);
  if (!w.monitoring()) return std::string(kTextCtrlMNotOn);
  press_ctrl(w, Qt::Key_M);
  if (w.monitoring()) return std::string(kTextCtrlMNotOff);

  w.refocus();
  // The limit ends the loop when the box cannot be reached by Tab.
  for (int i = 0; i < kTabLimit && !w.monitoring_has_focus(); ++i) press_key(w, Qt::Key_Tab);
  if (!w.monitoring_has_focus()) return std::string(kTextTabMissed);

  w.refocus();
  // A single step back must land on the box, so a control added between it and the resting control
  // in the Tab order fails the check.
  press_key(w, Qt::Key_Backtab, Qt::ShiftModifier);
  if (!w.monitoring_has_focus()) return std::string(kTextBacktabMissed);

  press_key(w, Qt::Key_Space);
  if (!w.monitoring()) return std::string(kTextSpaceMissed);
  return std::nullopt;
}

void run_keyboard_stage(TickState& t, MainWindow& w, const EngineStatus& s) {
  SelfCheckCells& c = *t.cells;
  // A recorded failure or a pass is final: later ticks stop here and do not call quit again.
  if (!s.audio_ready || c.keyboard_failure || c.keyboard_stage >= kKeyboardCheckPassed) return;
  std::optional<std::string> failed;
  switch (c.keyboard_stage) {
    case 0: failed = keyboard_stage_0(t, w, c); break;
    case 1: failed = keyboard_stage_1(w, s, c); break;
    default:
      // Stage 2 sends no keys; it only waits for the engine to report what stage 1 switched off.
      if (!s.monitoring && !s.microphone_muted) c.keyboard_stage = kKeyboardCheckPassed;
      break;
  }
  if (failed) c.keyboard_failure = std::move(failed);
  // Moving from an optional empties the string, not the optional, so failed still tests true here
  // after the move.
  if ((failed || c.keyboard_stage >= kKeyboardCheckPassed) && t.quit) t.quit();
}

}  // namespace tarvik
