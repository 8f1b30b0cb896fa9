// The one way a handler sends an engine command. It never waits: a full
// command channel (32 waiting) or an engine that is gone drops the command,
// and on the window's own thread, while the window exists, the failure
// becomes the window's status line in its language:
//
//   send_audio_command(sender, SetMonitoring{true}, window);   // false when dropped
//
// Off the window's thread, or after the window is gone, a failure shows
// nothing. User-interface thread (any thread may call it; only the window's
// thread sees a failure).
#pragma once

#include <string>

#include "engine/commands.h"
#include "windows/main_window.h"

namespace tarvik {


bool send_audio_command(EngineCommandSender& sender, EngineCommand command, const MainWindowHandle& window);

// "es" when the window shows Spanish (language 1), else "en".
std::string language_code(const MainWindow& window);

}  // namespace tarvik
