// The main window from one engine status: what the 50 ms tick calls once for
// the newest status it drained. One refresher per panel, in this order:
//
//   the status panel (broadcast_ui.h)   the cart pads (cart_ui.h)
//   audio and status line               main and headphone outputs
//   microphone, master and voice        levels, ducking and diagnostics (when due)
//   the deck rows (deck_rows.h)         the crossfader, then the queue (queue_ui.h)
//
//   MainWindowRefresh refresh{...};                      // cells shared with the handlers
//   if (refresh_main_window(refresh, window, status, "en").audio_became_ready) ...;
//
// Levels are due on request (the levels cell) or every 500 ms with live
// levels on. Every write compares first, so an unchanged status changes no
// property. A setting group (engine/setting_groups.h) is written back only
// from a status that has applied the newest command the window sent in it;
// then it also goes into the settings in memory (outputs, headphone volume).
// User-interface thread only.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "controllers/broadcast_ui.h"
#include "controllers/cart_ui.h"
#include "controllers/queue_ui.h"
#include "controllers/setting_sequences.h"
#include "controllers/shared_state.h"
#include "engine/status.h"
#include "windows/main_window.h"

namespace tarvik {

inline constexpr std::chrono::milliseconds kLevelsInterval{500};

inline constexpr const char* kTextSelectHeadphoneOutput = "Select headphone output…";
inline constexpr const char* kTextSavedHeadphoneUnavailable = "Saved headphone output unavailable";

// What the refreshers keep between statuses; the handlers share its cells.
struct MainWindowRefresh {
  using Clock = std::chrono::steady_clock;

  QueueViewState queue_panel;
  std::string outputs_language;  // the language the output choices were built in
  std::string inputs_language;   // the same for the microphone choices
  // The engine's status line last written, and in which language.
  std::pair<std::string, std::string> status_line_written;
  // The count of device choices' outcomes the window has shown.
  std::uint32_t device_outcomes_shown = 0;
  Clock::time_point last_levels = Clock::now();
  SharedSettings settings;
  // The broadcast controller's state (none of its windows without one).
  SharedBroadcastUi broadcast_ui = std::make_shared<BroadcastUiState>();
  SharedRequest levels_requested = std::make_shared<bool>(false);
  CartPanelState cart_panel;
  SharedDeviceList main_outputs;
  SharedDeviceList headphone_outputs;
  SharedDeviceList microphones;
  SharedSequences sequences = std::make_shared<SettingSequences>();
  // The clock the levels pace reads (tests give their own).
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

// What one refresh tells the tick's schedule.
struct MainWindowRefreshed {
  bool audio_became_ready = false;  // the window took the focus to its first control
};

MainWindowRefreshed refresh_main_window(MainWindowRefresh& refresh, MainWindow& window, const EngineStatus& status,
                                        const std::string& language);

// "−∞ dBFS" for a level not above 0.00001 (or not a number), else the level
// in dBFS with one decimal: 0.5 gives "-6.0 dBFS".
QString level_text(float level);

// The status line of the diagnostics in the language ("es" or else English).
QString diagnostics_text(const EngineStatus& s, const std::string& language);

// The voice filter choice of a high-pass frequency: 70 → 1, 80 → 2, 100 → 3,
// 120 → 4, anything else 0.
int voice_filter_choice(std::uint32_t highpass_hz);

}  // namespace tarvik
