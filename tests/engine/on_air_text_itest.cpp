// The title a private Icecast server shows follows what the engine plays:
// a paused deck's title gives way to the idle text.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/broadcast/test_server.h"
#include "tests/engine/engine_harness.h"
#include "tests/support/icecast.h"

namespace tarvik::on_air_text_itest {
namespace {

using namespace std::chrono_literals;

// The <title> of a mount in /admin/stats, empty while it has none.
std::string mount_title(const test::IcecastServer& s, const std::string& mount) {
  const std::string stats = s.admin_stats();
  const auto at = stats.find("<source mount=\"" + mount + "\">");
  if (at == std::string::npos) return {};
  const auto end = stats.find("</source>", at);
  const std::string source = stats.substr(at, end == std::string::npos ? std::string::npos : end - at);
  const auto open = source.find("<title>");
  if (open == std::string::npos) return {};
  const auto close = source.find("</title>", open);
  return source.substr(open + 7, close == std::string::npos ? std::string::npos : close - open - 7);
}

// Icecast publishes its statistics a little later, from a thread of its own.
bool title_becomes(const test::IcecastServer& s, const std::string& want, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (mount_title(s, "/live") == want) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(OnAirTextOnIcecast, APausedDeckGivesWayToTheIdleText) {
  std::string error;
  auto icecast = test::IcecastServer::start({}, &error);
  ASSERT_TRUE(icecast) << error;
  // No sound server: the engine paces itself by the clock and still broadcasts.
  test::without_sound_server();

  test::RunningEngine e(EngineStartConfig{});
  DeckTrack t;
  t.artist = "Artist A";
  t.title = "Song A";
  t.frames.assign(60 * 48000, Frame{0.1f, 0.1f});
  e.send(BeginDeckLoad{0, 1});
  e.send(DeckLoadResult{std::move(t), 0, 1});
  e.send(PlayPauseDeck{0});
  e.send(StartBroadcast{{test::destination(1, "127.0.0.1", icecast->port(), "/live", "source", "hackme")}});
  // Each attempt lost on a busy machine costs the 3 s retry and the 2 s wait for "Broadcasting".
  ASSERT_TRUE(e.wait([](const EngineStatus& s) { return s.broadcast_state_text == "Broadcasting"; }, 20s))
      << e.last.broadcast_state_text;
  EXPECT_TRUE(title_becomes(*icecast, "Artist A - Song A", 10s)) << mount_title(*icecast, "/live");

  // Deck A paused, deck B empty: silence goes out, and so does the idle text.
  e.send(PlayPauseDeck{0});
  EXPECT_TRUE(title_becomes(*icecast, "Live broadcast", 10s)) << mount_title(*icecast, "/live");
  ASSERT_TRUE(e.wait([](const EngineStatus& s) { return !s.decks[0].playing; }));
  EXPECT_EQ(e.last.now_playing, "Live broadcast");
}

}  // namespace
}  // namespace tarvik::on_air_text_itest
