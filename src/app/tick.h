// The 50 ms tick: the one path by which the engine's state reaches the
// windows. Each tick takes the newest engine status (dropping older ones) and
// writes what the main window shows: status texts, the device choices and
// their selections, volumes, voice settings, levels and diagnostics (every
// 500 ms with live levels on, else on request), the deck rows; the status
// panel, carts and queue refresh themselves from the same status. Then it
// mirrors the settings window and hands changed settings to the saver, also
// on ticks without a status.
//
//   TickState state{...};                              // built by start-up
//   QTimer timer; timer.callOnTimeout([&] { ui_tick(state); }); timer.start(50);
//
// Every write compares first, so a tick with an unchanged status changes no
// property. A setting group (engine/setting_groups.h) is written back only
// from a status that has applied the newest command the window sent in it.
// User-interface thread only; a tick on another thread, or after the window
// is gone, does nothing.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/self_check.h"
#include "controllers/broadcast_ui.h"
#include "controllers/cart_ui.h"
#include "controllers/queue_ui.h"
#include "controllers/setting_sequences.h"
#include "controllers/settings_ui.h"
#include "controllers/shared_state.h"
#include "engine/engine_loop.h"
#include "windows/main_window.h"

namespace tarvik {

inline constexpr std::chrono::milliseconds kTickInterval{50};
inline constexpr std::chrono::milliseconds kLevelsInterval{500};

inline constexpr const char* kTextSelectHeadphoneOutput = "Select headphone output…";
inline constexpr const char* kTextSavedHeadphoneUnavailable = "Saved headphone output unavailable";

struct TickState {
  using Clock = std::chrono::steady_clock;

  QueueViewState queue_panel;
  // Released with the tick; its release stops and joins the engine.
  EngineHandle engine;
  std::string outputs_language;  // the language the output choices were built in
  std::string inputs_language;   // the same for the microphone choices
  std::optional<std::string> saved_microphone;
  Clock::time_point last_levels = Clock::now();
  std::optional<Clock::time_point> locale_timer;
  MainWindowHandle window;
  SharedSettings settings;
  // The broadcast controller's state (none of its windows without one).
  SharedBroadcastUi broadcast_ui = std::make_shared<BroadcastUiState>();
  SharedRequest levels_requested = std::make_shared<bool>(false);
  CartPanelState cart_panel;
  std::shared_ptr<SelfCheckCells> cells = std::make_shared<SelfCheckCells>();
  SharedDeviceList main_outputs;
  SharedDeviceList headphone_outputs;
  SharedDeviceList microphones;
  SettingsUi settings_window;
  SelfCheckMode mode;
  unsigned locale_stage = 0;
  SharedSequences sequences = std::make_shared<SettingSequences>();
  // Asks the event loop to end (a self-check stage that is done).
  std::function<void()> quit;
  // The clock the levels pace reads (tests give their own).
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

void ui_tick(TickState& t);

// The steps of one tick that has a status, in order (exposed for tests and
// the benchmark; ui_tick calls them).
void apply_engine_status(TickState& t, MainWindow& w, const EngineStatus& s, const std::string& language);

// "−∞ dBFS" for a level not above 0.00001 (or not a number), else the level
// in dBFS with one decimal: 0.5 gives "-6.0 dBFS".
QString level_text(float level);

// The status line of the diagnostics in the language ("es" or else English).
QString diagnostics_text(const EngineStatus& s, const std::string& language);

// The voice filter choice of a high-pass frequency: 70 → 1, 80 → 2, 100 → 3,
// 120 → 4, anything else 0.
int voice_filter_choice(std::uint32_t highpass_hz);

}  // namespace tarvik
