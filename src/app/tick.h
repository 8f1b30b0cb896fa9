// The 50 ms tick: the one path by which the engine's state reaches the
// windows. Each tick takes the newest engine status (dropping older ones) and
// hands it to the main window's refreshers (controllers/main_window_refresh.h),
// around them the self-check stages of the mode. Then it mirrors the settings
// window and hands changed settings to the saver, also on ticks without a
// status.
//
//   TickState state{...};                              // built by start-up
//   QTimer timer; timer.callOnTimeout([&] { ui_tick(state); }); timer.start(50);
//
// A tick with an unchanged status changes no property. User-interface
// thread only; a tick on another thread, or after the window is gone, does
// nothing.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/self_check.h"
#include "controllers/main_window_refresh.h"
#include "controllers/settings_ui.h"
#include "engine/engine_loop.h"
#include "windows/main_window.h"

namespace tarvik {

inline constexpr std::chrono::milliseconds kTickInterval{50};
// The refreshers' cells (the base), and what only the schedule keeps.
struct TickState : MainWindowRefresh {
  // Released with the tick; its release stops and joins the engine.
  EngineHandle engine;
  std::optional<std::string> saved_microphone;
  std::optional<Clock::time_point> locale_timer;
  MainWindowHandle window;
  std::shared_ptr<SelfCheckCells> cells = std::make_shared<SelfCheckCells>();
  SettingsUi settings_window;
  SelfCheckMode mode;
  unsigned locale_stage = 0;
  // Asks the event loop to end (a self-check stage that is done).
  std::function<void()> quit;
};

void ui_tick(TickState& t);

}  // namespace tarvik
