// The controllers' list builders: server labels and choice rows, the
// connection target of a saved server, queue row texts, server status lines
// and device labels, in both languages.
#include <gtest/gtest.h>

#include <vector>

#include "controllers/list_builders.h"

namespace tarvik::list_builders_test {
namespace {

// Compares the results of the builders with literal texts and rows; neither a window nor an engine
// channel is made, and the cases share no state. The helper below fills in the id, name and host
// of a saved server and leaves its other fields at their defaults. Later cases lean on those
// defaults: a choice row whose mount was not set still reads /live.
BroadcastServerEntry server(std::uint64_t id, std::string name, std::string host) {
  BroadcastServerEntry e;
  e.id = id;
  e.name = std::move(name);
  e.server = std::move(host);
  return e;
}

TEST(ServerLabels, NameThenHostThenNumber) {
  struct Case {
    std::string name, host, label;
  } cases[] = {
      {"Studio", "example.org", "Studio"},
      {"  Studio  ", "example.org", "  Studio  "},  // used as typed
      {" \t\u3000", "example.org", "example.org"},  // white space only, ideographic space included
      {"", "example.org", "example.org"},
      {"", "", "Server 4"},
      {"  ", "", "Server 4"},
  };
  for (const auto& c : cases) {
    // The id is 4 in each case, so the number in Server 4 comes from the id and not from a place
    // in a list.
    EXPECT_EQ(server_display_label(server(4, c.name, c.host)), c.label) << "name '" << c.name << "'";
  }
  EXPECT_EQ(server_label_texts({server(4, "", ""), server(9, "B", "")}), (std::vector<QString>{"Server 4", "B"}));
}

TEST(ServerChoiceRows, ActiveByExactIdAndTickedOtherwise) {
  // The ids 7, 17 and 70 share a digit, so matching by part of the text would mark more than one
  // row as active.
  std::vector<BroadcastServerEntry> servers = {server(7, "Seven", ""), server(17, "", "h17"), server(70, "", "")};
  servers[1].mount = "/a<b>";  // as typed: the view shows it as plain text
  const std::vector<QString> none;
  for (const auto& row : server_choice_rows(servers, none)) {
    EXPECT_FALSE(row.active);
    EXPECT_TRUE(row.selected);
  }
  const std::vector<QString> seven = {"7"};
  const auto rows = server_choice_rows(servers, seven);
  ASSERT_EQ(rows.size(), 3u);
  // The last field joins host and mount: an empty host leaves just /live, while h17 with /a<b>
  // gives h17/a<b>.
  EXPECT_EQ(rows[0], (BroadcastServerChoice{"7", "Seven", true, false, "/live"}));
  EXPECT_EQ(rows[1], (BroadcastServerChoice{"17", "h17", false, true, "h17/a<b>"}));
  EXPECT_EQ(rows[2], (BroadcastServerChoice{"70", "Server 70", false, true, "/live"}));
}

TEST(BroadcastTargets, FromASavedServer) {
  BroadcastServerEntry e{3, "Name", "example.org", 70000, "/live", "dj", "pässword", true, 9};
  auto t = broadcast_target_from_server(e);
  EXPECT_EQ(t.host, "example.org");
  EXPECT_EQ(t.mount, "/live");
  EXPECT_EQ(t.username, "dj");
  // 70000 does not fit a 16-bit port; it becomes 0 instead of wrapping round to 4464.
  EXPECT_EQ(t.port, 0);
  // Bitrate index 9 is past the four choices and falls back to 192.
  EXPECT_EQ(t.bitrate_kbps, 192u);
  EXPECT_TRUE(t.tls);
  EXPECT_EQ(t.password, "pässword");
  // Cut to 16 bits, -1 would turn into 65535, which the next check shows to be a valid port.
  e.port = -1;
  EXPECT_EQ(broadcast_target_from_server(e).port, 0);
  e.port = 65535;
  EXPECT_EQ(broadcast_target_from_server(e).port, 65535);
  for (auto [index, kbps] : {std::pair{0, 128u}, {1, 192u}, {2, 256u}, {3, 320u}, {-1, 192u}}) {
    e.bitrate = index;
    EXPECT_EQ(broadcast_target_from_server(e).bitrate_kbps, kbps) << index;
  }
}

TEST(QueueRowTexts, NumberedFromTheOffsetOfTheTotal) {
  QueueEntryList entries;
  entries.push_back(QueueEntry{"/a.mp3", "Alpha", 11});
  entries.push_back(QueueEntry{"/b.mp3", "Beta", 12});
  entries.push_back(QueueEntry{"/c.mp3", "Gamma: live", 13});
  EXPECT_EQ(queue_row_texts(entries, 0, 3, "en"),
            (std::vector<QString>{"1 of 3: Alpha", "2 of 3: Beta", "3 of 3: Gamma: live"}));
  EXPECT_EQ(queue_row_texts(entries, 0, 3, "es"),
            (std::vector<QString>{"1 de 3: Alpha", "2 de 3: Beta", "3 de 3: Gamma: live"}));
  // The offset shifts the numbers and the total is taken as given: 5 + 0 + 1 makes row 6 of 20,
  // although three entries are passed.
  EXPECT_EQ(queue_row_texts(entries, 5, 20, "en").front(), "6 of 20: Alpha");
}

TEST(ServerStatusTexts, StateThenMetadataOnlyWhenThere) {
  // The second row has no metadata text, so its separator must go as well.
  const std::vector<ServerStatus> rows = {{"Studio", "Broadcasting", "Metadata sent", true, true, 1},
                                          {"Backup", "Connecting\u2026", "", true, false, 2}};
  EXPECT_EQ(server_status_texts(rows, "en"),
            (std::vector<QString>{"Studio: Broadcasting \u00b7 Metadata sent", "Backup: Connecting\u2026"}));
  EXPECT_EQ(server_status_texts(rows, "es"),
            (std::vector<QString>{"Studio: Emitiendo \u00b7 Metadatos enviados", "Backup: Conectando\u2026"}));
}

TEST(DeviceLabelTexts, KnownLabelsTranslatedDeviceNamesKept) {
  const std::vector<DeviceEntry> devices = {{"System default output", std::nullopt, true},
                                            {"USB Audio", "usb", true}};
  EXPECT_EQ(device_label_texts(devices, "en"), (std::vector<QString>{"System default output", "USB Audio"}));
  const auto es = device_label_texts(devices, "es");
  // Tests for a difference, so the Spanish wording can change without breaking this case.
  EXPECT_NE(es[0], "System default output");
  EXPECT_EQ(es[1], "USB Audio");
  const std::vector<std::string> texts = {"Ctrl+M", "", "F12"};
  EXPECT_EQ(to_string_list(texts), (std::vector<QString>{"Ctrl+M", "", "F12"}));
}

}  // namespace
}  // namespace tarvik::list_builders_test
