// The lists the controllers build from program records: server labels and
// choice rows from the saved servers, status lines from the broadcast's
// server rows, queue row texts, device labels, and plain copies of fixed
// texts. Each walks its input once and gives one element per input element,
// in order, into a new list; none keeps state. Texts the message table knows
// are localised with the language code ("es" Spanish, anything else English).
//
//   auto labels = server_label_texts(settings.broadcast_servers);   // "Studio", "Server 4"
//   auto rows = server_choice_rows(servers, {"7"});                 // id 7 active, unticked
//
// Also here: the connection target a saved server stands for, and its
// display label. Pure functions; the caller's thread.
#pragma once

#include <QString>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "broadcast/broadcast_group.h"
#include "broadcast/broadcast_target.h"
#include "engine/render_output.h"
#include "mixer/playout.h"
#include "settings/saved_server.h"
#include "windows/server_choice_dialog.h"

namespace tarvik {

// The server's name when it holds a character other than white space (used
// as typed), else its host when not empty, else "Server {id}" (never
// translated).
std::string server_display_label(const BroadcastServerEntry& server);

// The connection target of a saved server: a port outside 0-65535 becomes
// 0, the bitrate index becomes kbit/s (any unknown index 192).
BroadcastTarget broadcast_target_from_server(const BroadcastServerEntry& server);

std::vector<QString> server_label_texts(const std::vector<BroadcastServerEntry>& servers);

// One row per server: its decimal id, its label, active when that id is one
// of `active_ids` (the whole text must match), ticked when not active, and
// its host followed by its mount as typed ("example.org/live").
std::vector<BroadcastServerChoice> server_choice_rows(const std::vector<BroadcastServerEntry>& servers,
                                                      std::span<const QString> active_ids);

// "{n} of {total}: {title}" with n counted from offset + 1, localised.
std::vector<QString> queue_row_texts(const QueueEntryList& entries, std::size_t offset, std::size_t total,
                                     std::string_view language);

// "{name}: {state}", then " · {metadata}" when the row has a metadata text.
std::vector<QString> server_status_texts(const std::vector<ServerStatus>& rows, std::string_view language);

std::vector<QString> device_label_texts(const std::vector<DeviceEntry>& devices, std::string_view language);

std::vector<QString> to_string_list(std::span<const std::string> texts);

}  // namespace tarvik
