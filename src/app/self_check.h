// The command-line switches of the self-check and fixture modes, the
// deadline of a self-check run, and the smoke test's result.
//
//   SelfCheckMode mode = recognise_switches(args);   // args: the whole command line
//   if (mode.self_check) deadline_timer.start(self_check_deadline(mode));
//
// Each switch is recognised when some argument (the program's own path
// included) equals it byte for byte; order and position do not matter and
// other arguments are ignored. --smoke-test counts only when no other switch
// is given; every mode runs the smoke test.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

struct SelfCheckMode {
  bool keyboard_check = false;
  bool queue_check = false;
  bool queue_fixture = false;
  bool tempo_fixture = false;
  bool bpm_fixture = false;
  bool encoder_fixture = false;
  bool audio_fixture = false;
  bool servers_fixture = false;
  bool broadcast_fixture = false;
  bool metadata_fixture = false;
  bool session_fixture = false;
  bool session_verify = false;
  bool locale_check = false;
  bool smoke_test = false;
  bool self_check = false;  // any of the above

  bool session() const { return session_fixture || session_verify; }
};

SelfCheckMode recognise_switches(const std::vector<std::string>& args);

// 60 s with the BPM fixture, else 30 s with the tempo fixture, else 12 s with
// the servers fixture, else 8 s.
std::chrono::milliseconds self_check_deadline(const SelfCheckMode& mode);

// What the tick records for the checks, read again at shutdown. A stage only
// grows; a failure, once set, decides the check.
struct SelfCheckCells {
  bool audio_ready = false;    // the last engine status had its audio_ready set
  bool output_opened = false;  // some status showed the main output open
  unsigned keyboard_stage = 0;
  unsigned keyboard_step = 0;  // within stage 0: the settings window, then the main window
  std::optional<std::string> keyboard_failure;
  unsigned session_stage = 0;
  std::optional<std::string> session_failure;
  unsigned queue_stage = 0;
  bool queue_focus_requested = false;  // the queue check asked for the list's focus
};

inline constexpr const char* kSmokePassed =
    "Desktop smoke test passed: Qt event loop and audio output initialized.";
inline constexpr const char* kSmokeFailed = "Desktop smoke test failed: audio output did not initialize";

// The smoke test: passed when the engine reported in and its main output
// opened; otherwise the failure text.
std::optional<std::string> smoke_test_failure(bool audio_ready, bool output_opened);

}  // namespace tarvik
