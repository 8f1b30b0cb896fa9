// The session save-and-restore check: a first run (--session-fixture) puts a
// known state into the window (its server form through the editor's save, as
// typing saves it) and waits until the engine has applied it, so that
// shutdown saves it into the test folder; a second run (--session-verify) on
// the same folder checks that it came back.
//
//   if (t.mode.session()) run_session_stage(t, w, status);   // in the tick
//
// A stage runs only on a status with audio ready and no input listing under
// way. The fixture needs a real microphone besides the system default. Each
// run ends its event loop as soon as its check is decided (t.quit).
// User-interface thread only.
#pragma once

#include <string>

#include "app/tick.h"
#include "settings/saved_server.h"
#include "util/secret_text.h"

namespace tarvik {

inline constexpr const char* kTextSessionNeedsInput = "Session fixture requires a real input device";
inline constexpr const char* kTextSessionNotRestored = "Session settings did not restore correctly";
inline constexpr const char* kTextSessionPassed = "Session fixture passed: settings acknowledged and safely restored.";

// The server form the fixture fills and the verify run expects back.
inline constexpr const char* kSessionHost = "session-check.invalid";
inline constexpr int kSessionPort = 9743;
inline constexpr const char* kSessionMount = "/test-live";
inline constexpr const char* kSessionUsername = "fixture-dj";
inline constexpr bool kSessionTls = true;
inline constexpr int kSessionBitrate = 2;
// The form's password, built at run time (no literal credential in the program).
SecretText session_password();
// The whole form the fixture saves (no name: the save names the first server).
BroadcastServerEntry session_form();

// The volumes the fixture sets, in percent: deck A, deck B, microphone, master.
inline constexpr float kSessionDeckA = 37.0f;
inline constexpr float kSessionDeckB = 71.0f;
inline constexpr float kSessionMicrophone = 43.0f;
inline constexpr float kSessionMaster = 62.0f;

void run_session_stage(TickState& t, MainWindow& w, const EngineStatus& s);

}  // namespace tarvik
