// The program's run: start-up (the window, the settings, the saved state
// into the window, the engine, every handler in a fixed order, the 50 ms
// tick and, in a self-check mode, the deadline), the event loop, and the
// shutdown (the settings flushed and the saver stopped, the self-check
// result, the engine stopped and joined, the BPM fixture's folder removed).
//
//   Outcome outcome = run_program(args);       // args: the whole command line
//   std::fputs(outcome.out.c_str(), stdout);   // the self-check result lines
//   if (outcome.failure) std::fputs(failure_line(*outcome.failure).c_str(), stderr);
//
// The start-up order, and why it matters:
//   the self-check and fixture switches (the BPM fixture writes its track);
//   the self-check cells; the main window; the focus-follow handler; the
//   settings (and their saver; a session check keeps its password key in its
//   test folder); the servers fixture's two entries; one snapshot of the
//   settings for everything up to the engine's start; from it, in one
//   controller call (show_settings_in_window), the language and its handler,
//   the server form, the volumes and panel flags and the deck rows; the
//   engine thread; the fixtures' loads; broadcast_ui, settings_ui, About,
//   cart_ui, queue_ui; the queue fixture's three files; the main window's own
//   handlers (main_window_ui.h, in its order), then the global shortcuts; the
//   50 ms tick; the self-check deadline; the event loop.
// Needs a QApplication. User-interface thread only.
#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/self_check.h"
#include "settings/settings_store.h"
#include "util/expected.h"
#include "windows/dialogs.h"
#include "windows/main_window.h"

namespace tarvik {

inline constexpr const char* kTextSessionNeedsDir = "Session fixture requires a test directory";
inline constexpr const char* kTextCouldNotSaveSettings = "Could not save settings";

// What the program printed and how it ends.
struct Outcome {
  std::string out;                     // standard output: the result lines
  std::optional<std::string> failure;  // the failure that ends the run (exit code 1)
  int exit_code() const { return failure ? 1 : 0; }
};

// What start-up builds with; tests put in their own window, settings or box.
struct ProgramParts {
  std::function<expected<std::unique_ptr<MainWindow>, QString>()> create_window;
  // Loads the settings for the modes without a session switch (self_check: no file).
  std::function<SettingsStore(bool self_check)> load_settings;
  // The message boxes (the settings that cannot be saved at exit, About) and
  // the file dialogs (decks, carts, queue); by default the desktop's.
  // Outlives the run. The self-check and fixture modes show no file dialog
  // (every one is a cancel).
  Dialogs* dialogs = nullptr;
  // Runs the event loop; by default MainWindow::run.
  std::function<expected<void, QString>(MainWindow&)> run_loop;
  // Called with the running program once start-up is done (tests look inside).
  std::function<void(class Program&)> started;
  // Called as each step of start-up and shutdown ends, with its name (the
  // program benchmark times them).
  std::function<void(const char* step)> step_done;
};

ProgramParts default_program_parts();

struct TickState;

// One run of the program, between start-up and shutdown.
class Program {
 public:
  ~Program();
  MainWindow& window() { return *window_; }
  TickState& tick() { return *tick_; }
  SettingsStore& settings() { return *settings_; }
  const SelfCheckMode& mode() const { return mode_; }

 private:
  friend Outcome run_program(const std::vector<std::string>&, ProgramParts);
  friend struct ProgramRun;
  Program() = default;
  SelfCheckMode mode_;
  ProgramParts parts_;
  std::shared_ptr<SelfCheckCells> cells_;
  std::unique_ptr<MainWindow> window_;
  std::shared_ptr<SettingsStore> settings_;
  std::unique_ptr<TickState> tick_;
  std::shared_ptr<class AboutRequests> about_;
  std::unique_ptr<class QTimer> tick_timer_;
  std::unique_ptr<class QTimer> deadline_timer_;
  // Opens the decoding libraries after the first frame; joined at the end
  // of the run, so the process never exits in the middle of opening them.
  std::thread decoder_preload_;
};

// Start-up, event loop and shutdown. Parts left empty take their defaults.
Outcome run_program(const std::vector<std::string>& args, ProgramParts parts = {});

}  // namespace tarvik
