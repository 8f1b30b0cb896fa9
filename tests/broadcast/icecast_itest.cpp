// Broadcasting against a real, private Icecast 2 server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <algorithm>
#include <fstream>

#include "broadcast/source_connection.h"
#include "tests/broadcast/group_driver.h"
#include "tests/broadcast/mp3_frames.h"
#include "tests/broadcast/mount_holder.h"
#include "tests/broadcast/mp3_tone.h"
#include "tests/support/icecast.h"

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using test::GroupDriver;
using test::IcecastServer;
using test::decoded_tone_hz;
using test::destination;
using test::MountHolder;

std::unique_ptr<IcecastServer> start_server(test::IcecastOptions o = {}) {
  std::string error;
  auto s = IcecastServer::start(std::move(o), &error);
  EXPECT_TRUE(s) << error;
  return s;
}

// The <source mount="..."> element of /admin/stats, as text.
std::string source_stats(const IcecastServer& s, const std::string& mount) {
  std::string stats = s.admin_stats();
  auto at = stats.find("<source mount=\"" + mount + "\">");
  if (at == std::string::npos) return {};
  auto end = stats.find("</source>", at);
  return stats.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Icecast publishes its statistics from a thread of its own, a little later
// (seconds later on a busy machine).
bool stats_show(const IcecastServer& s, const std::string& mount, const std::string& what) {
  auto deadline = std::chrono::steady_clock::now() + 8s;
  do {
    if (source_stats(s, mount).find(what) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

auto has_state(const std::string& text) {
  return [text](const BroadcastStatus& s) { return s.state_text == text; };
}
auto has_metadata(const std::string& text) {
  return [text](const BroadcastStatus& s) { return s.metadata_text == text; };
}

TEST(IcecastBroadcast, StreamsToneWithNameBitrateAndMetadata) {
  auto server = start_server();
  ASSERT_TRUE(server);
  GroupDriver group(1000.0);
  group.set_text("Artist - Title");
  ASSERT_TRUE(group.start({destination(1, "127.0.0.1", server->port(), "/live", "source", "hackme", 128)}));
  ASSERT_TRUE(group.wait_for(has_state("Broadcasting"), 15s)) << group.status().state_text;

  std::string mp3 = server->listen("/live", 40000, 6000);
  ASSERT_GE(mp3.size(), 40000u);
  double hz = decoded_tone_hz(mp3);
  EXPECT_NEAR(hz, 1000.0, 20.0);

  ASSERT_TRUE(group.wait_for(has_metadata("Metadata sent"), 5s)) << group.status().metadata_text;
  EXPECT_TRUE(stats_show(*server, "/live", "<server_name>Tarvik DJ</server_name>")) << server->admin_stats();
  EXPECT_TRUE(stats_show(*server, "/live", "<bitrate>128</bitrate>")) << server->admin_stats();
  EXPECT_TRUE(stats_show(*server, "/live", "<title>Artist - Title</title>")) << server->admin_stats();

  // A new title reaches the server on the same connection.
  group.set_text("Other - Song & More");
  EXPECT_TRUE(stats_show(*server, "/live", "<title>Other - Song &amp; More</title>")) << server->admin_stats();
  // A title longer than the server reads in one request arrives cut at a character.
  // (The statistics spell each U+6771 as a character reference.)
  std::string long_title, first_400;
  for (int i = 0; i < 512; ++i) long_title += "\xE6\x9D\xB1";
  for (int i = 0; i < 400; ++i) first_400 += "&amp;#26481;";
  group.set_text(long_title);
  EXPECT_TRUE(stats_show(*server, "/live", "<title>" + first_400)) << server->admin_stats();
  EXPECT_TRUE(group.wait_for(has_metadata("Metadata sent"), 5s)) << group.status().metadata_text;
  EXPECT_EQ(group.dropped(), 0u);
}

TEST(IcecastBroadcast, TwoMountsAtDifferentBitratesStreamTogether) {
  auto server = start_server();
  ASSERT_TRUE(server);
  GroupDriver group;
  group.set_text("Two at once");
  ASSERT_TRUE(group.start({destination(1, "127.0.0.1", server->port(), "/low", "source", "hackme", 128),
                           destination(2, "localhost", server->port(), "/high", "source", "hackme", 320)}));
  ASSERT_TRUE(group.wait_for(
      [](const BroadcastStatus& s) { return s.state_text == "Broadcasting" && s.metadata_text == "Metadata sent"; },
      15s))
      << group.status().state_text << " / " << group.status().metadata_text;
  auto st = group.status();
  ASSERT_EQ(st.servers.size(), 2u);
  EXPECT_TRUE(st.servers[0].connected && st.servers[1].connected);
  EXPECT_TRUE(stats_show(*server, "/low", "<bitrate>128</bitrate>")) << server->admin_stats();
  EXPECT_TRUE(stats_show(*server, "/high", "<bitrate>320</bitrate>")) << server->admin_stats();
  EXPECT_GE(server->listen("/low", 8000, 4000).size(), 8000u);
  EXPECT_GE(server->listen("/high", 20000, 4000).size(), 20000u);
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// SOURCE lines of the server's access log for one mount.
int source_attempts(const IcecastServer& s, const std::string& mount) {
  std::ifstream log(s.folder() + "/log/access.log");
  std::string line;
  int n = 0;
  while (std::getline(log, line))
    if (line.find("\"SOURCE " + mount + " ") != std::string::npos) ++n;
  return n;
}

// The server's own logs, for the message of a failed expectation.
std::string server_logs(const IcecastServer& s) {
  std::string text;
  for (const char* name : {"/log/error.log", "/log/access.log"}) {
    std::ifstream log(s.folder() + name);
    text += std::string("--- ") + name + "\n";
    text.append(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
  }
  return text;
}

TEST(IcecastBroadcast, WrongPasswordGivesUpAndBusyMountRetries) {
  auto server = start_server();
  ASSERT_TRUE(server);
  MountHolder holder(server->port(), "/busy");
  ASSERT_TRUE(holder.ok());
  GroupDriver group;
  ASSERT_TRUE(group.start({destination(1, "127.0.0.1", server->port(), "/live", "source", "wrong", 128),
                           destination(2, "127.0.0.1", server->port(), "/busy", "source", "hackme", 128)}));
  const std::string auth = "Authentication rejected. Check the DJ username and password.";
  const std::string busy =
      "The server rejected the source connection. Check the mountpoint and whether another DJ is connected. "
      "Retrying in 3 seconds.";
  // The refused password is final; the busy mount shows its state between
  // retries, each a moment of "Connecting…": each is waited for on its own.
  BroadcastStatus st;
  ASSERT_TRUE(group.wait_for(
      [&](const BroadcastStatus& s) { return s.servers.size() == 2 && s.servers[0].state_text == auth; }, 15s))
      << server_logs(*server);
  ASSERT_TRUE(group.wait_for(
      [&](const BroadcastStatus& s) {
        st = s;
        return s.servers.size() == 2 && s.servers[1].state_text == busy;
      },
      15s))
      << server_logs(*server);
  EXPECT_FALSE(st.servers[0].active);
  EXPECT_TRUE(st.servers[1].active);
  EXPECT_EQ(st.state_text, "Some servers are not connected");
  // Two more retry periods: the busy mount is tried again, the bad password never.
  std::this_thread::sleep_for(6500ms);
  EXPECT_EQ(source_attempts(*server, "/live"), 1);
  EXPECT_GE(source_attempts(*server, "/busy"), 2);  // 3 by the clock; the log may lag under load
  // Read once the busy server waits again.
  EXPECT_TRUE(group.wait_for(
      [&](const BroadcastStatus& s) {
        st = s;
        return s.servers.size() == 2 && s.servers[1].state_text != "Connecting\u2026";
      },
      5s));
  EXPECT_EQ(st.servers[0].state_text, auth) << server_logs(*server);
  EXPECT_EQ(st.servers[1].state_text, busy) << "port " << server->port() << "\n" << server_logs(*server);
}

TEST(IcecastBroadcast, ReconnectsAfterTheServerComesBackAndSendsMetadataAgain) {
  auto server = start_server();
  ASSERT_TRUE(server);
  GroupDriver group;
  group.set_text("Before - Crash");
  ASSERT_TRUE(group.start({destination(1, "127.0.0.1", server->port(), "/live", "source", "hackme", 192)}));
  ASSERT_TRUE(group.wait_for(has_metadata("Metadata sent"), 15s)) << group.status().metadata_text;
  auto seen = [&] {
    std::string text;
    for (const auto& s : group.state_history()) text += "\n  " + s;
    return text;
  };
  server->kill_now();
  // The loss is shown for the 3 s until the next attempt. The time-outs
  // below are generous: a restarted server on a busy machine can miss the
  // first attempt, and the next one comes 3 s later.
  ASSERT_TRUE(group.wait_for(has_state("Broadcast connection lost; reconnecting."), 10s)) << seen();
  EXPECT_TRUE(group.status().active);
  ASSERT_TRUE(server->restart());
  ASSERT_TRUE(group.wait_for(has_state("Broadcasting"), 20s)) << seen() << "\n" << server_logs(*server);
  ASSERT_TRUE(group.wait_for(has_metadata("Metadata sent"), 10s)) << group.status().metadata_text;
  EXPECT_TRUE(stats_show(*server, "/live", "<title>Before - Crash</title>")) << server->admin_stats();
  EXPECT_GE(server->listen("/live", 8000, 8000).size(), 8000u);
  auto h = group.state_history();
  auto lost = std::find(h.begin(), h.end(), "Broadcast connection lost; reconnecting.");
  ASSERT_NE(lost, h.end());
  EXPECT_NE(std::find(lost, h.end(), "Broadcasting"), h.end());
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

using test::chained_frames;

// Two servers at one bitrate share one encoder. One is killed and comes
// back; the other's listener records on without a hole meanwhile, and the
// one that comes back streams whole frames again.
TEST(IcecastBroadcast, AServerKilledAndRestartedLeavesTheOtherAtItsBitrateWhole) {
  auto a = start_server();
  auto b = start_server();
  ASSERT_TRUE(a && b);
  GroupDriver group;
  group.set_text("Shared - Encoder");
  ASSERT_TRUE(group.start({destination(1, "127.0.0.1", a->port(), "/live", "source", "hackme", 192),
                           destination(2, "127.0.0.1", b->port(), "/live", "source", "hackme", 192)}));
  ASSERT_TRUE(group.wait_for(has_state("Broadcasting"), 15s)) << group.status().state_text;

  // 9 s on b: the kill, the 3 s retry, the 2 s acceptance, and more.
  std::string recorded;
  std::thread listener([&] { recorded = b->listen("/live", 10'000'000, 9000); });
  std::this_thread::sleep_for(1s);
  a->kill_now();
  ASSERT_TRUE(group.wait_for(
      [](const BroadcastStatus& s) { return s.servers.size() == 2 && !s.servers[0].connected; }, 5s));
  ASSERT_TRUE(a->restart());
  bool b_stayed = true;
  bool a_back = group.wait_for(
      [&](const BroadcastStatus& s) {
        b_stayed = b_stayed && s.servers[1].connected && s.servers[1].state_text == "Broadcasting";
        return s.servers[0].connected;
      },
      8s);
  listener.join();
  ASSERT_TRUE(a_back) << group.status().servers[0].state_text;
  EXPECT_TRUE(b_stayed);
  EXPECT_EQ(group.dropped(), 0u);
  // 192 kbit/s is 24,000 bytes a second: 9 s of listening, less the time the
  // first bytes take, gives about 8 s; a reconnection would leave b 4 s.
  EXPECT_GE(recorded.size(), 24'000u * 6) << recorded.size();
  EXPECT_GE(chained_frames(recorded) * 576, recorded.size() * 99 / 100) << "frames broken";
  // a streams whole frames again from where it joined the running encoder.
  std::string again = a->listen("/live", 24'000, 4000);
  ASSERT_GE(again.size(), 24'000u);
  EXPECT_GE(chained_frames(again) * 576, again.size() * 95 / 100);
}

}  // namespace
}  // namespace tarvik
