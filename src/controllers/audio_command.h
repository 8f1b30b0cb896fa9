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

#include "controllers/setting_sequences.h"
#include "engine/commands.h"
#include "windows/main_window.h"

namespace tarvik {


bool send_audio_command(EngineCommandSender& sender, EngineCommand command, const MainWindowHandle& window);

// A command of a setting group (a device choice, a volume, voice processing,
// ducking, monitoring, manual metadata): it carries the group's next
// sequence number, recorded as the newest once the command is on its way, so
// the tick shows the group's value again only from a status that includes
// it. Otherwise as send_audio_command.
//
//   send_setting_command(sender, SetDucking{...}, window, *sequences);
bool send_setting_command(EngineCommandSender& sender, EngineCommand command, const MainWindowHandle& window,
                          SettingSequences& sequences);

// "es" when the window shows Spanish (language 1), else "en".
std::string language_code(const MainWindow& window);

}  // namespace tarvik
