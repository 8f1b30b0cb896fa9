/*
 * Passes commands to the engine's channel and turns a refusal into localized status text; setting
 * commands are stamped with a sequence number first, then take the same path.
 */
#include "controllers/audio_command.h"

#include "engine/engine_loop.h"
#include "settings/message_table.h"
#include "windows/ui_language.h"

namespace tarvik {

std::string language_code(const MainWindow& window) { return language_code(window.language()); }

bool send_audio_command(EngineCommandSender& sender, EngineCommand command, const MainWindowHandle& window) {
  auto sent = send_audio_command(sender, std::move(command));
  if (sent) return true;
  if (MainWindow* w = window.get()) w->set_status_text(QString::fromStdString(localize(language_code(*w), sent.error())));
  return false;
}

bool send_setting_command(EngineCommandSender& sender, EngineCommand command, const MainWindowHandle& window,
                          SettingSequences& sequences) {
  const auto carried = carried_sequence(command);
  if (!carried) return send_audio_command(sender, std::move(command), window);
  const SettingSequence seq = sequences.next(carried->group);
  // The visitor must compile for every alternative of the command, so those without a seq member
  // are left untouched.
  std::visit([seq](auto& c) {
    if constexpr (requires { c.seq; }) c.seq = seq;
  }, command);
  // A dropped command returns before sent() runs, otherwise the group would wait for a status
  // including a number the engine never received.
  if (!send_audio_command(sender, std::move(command), window)) return false;
  sequences.sent(carried->group, seq);
  return true;
}

}  // namespace tarvik
