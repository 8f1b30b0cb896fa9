/*
 * Converts saved servers, queue entries, broadcast states and devices into the texts and rows the
 * window shows. Server labels come from one function, so the plain list and the choice rows name a
 * server alike. Names the user typed are copied as they are, while program texts pass through the
 * message table. Since rows keep the input's order, a row index also finds its record.
 */
#include "controllers/list_builders.h"

#include "controllers/window_values.h"
#include "settings/message_table.h"
#include "util/utf8.h"

namespace tarvik {

std::string server_display_label(const BroadcastServerEntry& server) {
  // Trimming serves only the test: the name is returned with its spaces. The host is tested for
  // emptiness alone, so a blank one would be shown as it is.
  if (!trim_white_space(server.name).empty()) return server.name;
  if (!server.server.empty()) return server.server;
  return "Server " + std::to_string(server.id);
}

BroadcastTarget broadcast_target_from_server(const BroadcastServerEntry& server) {
  BroadcastTarget t;
  t.host = server.server;
  t.mount = server.mount;
  t.username = server.username;
  t.password = server.password;
  // The range is checked before the narrowing cast, which would otherwise wrap: 70000 would turn
  // into port 4464.
  t.port = (server.port >= 0 && server.port <= 65535) ? static_cast<std::uint16_t>(server.port) : 0;
  t.bitrate_kbps = bitrate_kbps_for_index(server.bitrate);
  t.tls = server.tls;
  return t;
}

std::vector<QString> server_label_texts(const std::vector<BroadcastServerEntry>& servers) {
  std::vector<QString> out;
  out.reserve(servers.size());
  for (const auto& s : servers) out.push_back(qtext(server_display_label(s)));
  return out;
}

std::vector<BroadcastServerChoice> server_choice_rows(const std::vector<BroadcastServerEntry>& servers,
                                                      std::span<const QString> active_ids) {
  std::vector<BroadcastServerChoice> out;
  out.reserve(servers.size());
  for (const auto& s : servers) {
    BroadcastServerChoice row;
    row.id = QString::number(s.id);
    row.label = qtext(server_display_label(s));
    // Compared as text with the decimal id just built, so server 7 matches "7" but not "07".
    row.active = std::find(active_ids.begin(), active_ids.end(), row.id) != active_ids.end();
    row.selected = !row.active;
    // Two servers may share a name; where each streams to tells them apart.
    row.address = qtext(s.server + s.mount);
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<QString> queue_row_texts(const QueueEntryList& entries, std::size_t offset, std::size_t total,
                                     std::string_view language) {
  std::vector<QString> out;
  out.reserve(entries.size());
  // The same for every row, so built once; total is given by the caller because entries may be
  // just a part of the queue.
  const std::string of_total = " of " + std::to_string(total) + ": ";
  std::size_t n = offset;
  // Incremented before use: with offset 20 and total 45 the first row reads "21 of 45: " and its
  // title. The line is localised as a whole, title included, so the message table sees exactly
  // this wording.
  for (const auto& e : entries) out.push_back(localized(language, std::to_string(++n) + of_total + e.title));
  return out;
}

std::vector<QString> server_status_texts(const std::vector<ServerStatus>& rows, std::string_view language) {
  std::vector<QString> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    // The name skips localisation, so a server called like a program text keeps its name.
    QString line = qtext(r.name) + QStringLiteral(": ") + localized(language, r.state_text);
    if (!r.metadata_text.empty()) line += QStringLiteral(" \u00b7 ") + localized(language, r.metadata_text);
    out.push_back(std::move(line));
  }
  return out;
}

std::vector<QString> device_label_texts(const std::vector<DeviceEntry>& devices, std::string_view language) {
  std::vector<QString> out;
  out.reserve(devices.size());
  // Only the label goes into the row. The device itself is found by position, so the caller must
  // keep the list these rows were built from.
  for (const auto& d : devices) out.push_back(localized(language, d.label));
  return out;
}

// Takes no language: the texts are copied untranslated.
std::vector<QString> to_string_list(std::span<const std::string> texts) {
  std::vector<QString> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(qtext(t));
  return out;
}

}  // namespace tarvik
