// Broadcasting against a real, private Liquidsoap harbor.
#include <gtest/gtest.h>

#include <algorithm>

#include "broadcast/source_connection.h"
#include "tests/broadcast/group_driver.h"
#include "tests/broadcast/mount_holder.h"
#include "tests/broadcast/mp3_tone.h"
#include "tests/support/harbor.h"
#include "tests/support/icecast.h"
#include "tests/support/wait.h"

namespace tarvik::harbor_itest {
namespace {

using namespace std::chrono_literals;
using test::destination;
using test::GroupDriver;
using test::HarborServer;

const std::string kRefused =
    "The server rejected the source connection. Check the mountpoint and whether another DJ is connected. "
    "Retrying in 3 seconds.";

std::unique_ptr<HarborServer> start_harbor(test::HarborOptions o = {}) {
  std::string error;
  auto h = HarborServer::start(std::move(o), &error);
  EXPECT_TRUE(h) << error;
  return h;
}

BroadcastDestination to_harbor(const HarborServer& h, std::string password) {
  return destination(1, "127.0.0.1", h.port(), HarborServer::kMount, h.options().user, std::move(password), 128);
}

// Waits until pred holds for the harbor; false after the time-out.
template <typename Pred>
bool harbor_shows(const HarborServer& h, Pred pred, std::chrono::milliseconds timeout) {
  return test::wait_until([&] { return pred(h); }, timeout, 50ms);
}

auto has_state(const std::string& text) {
  return [text](const BroadcastStatus& s) { return s.state_text == text; };
}

// The harbor answers a metadata update with plain text: each title must be
// taken as sent once, not sent again every 3 s (each would be a new track
// boundary for every listener).
TEST(HarborBroadcast, StreamsToneAndSendsEachTitleOnce) {
  auto harbor = start_harbor({"dj", "s3cret \"quoted\""});
  ASSERT_TRUE(harbor);
  GroupDriver group(1000.0);
  group.set_text("Artist - One");
  ASSERT_TRUE(group.start({to_harbor(*harbor, harbor->options().password)}));
  ASSERT_TRUE(group.wait_for(has_state("Broadcasting"), 8s)) << group.status().state_text;
  ASSERT_TRUE(group.wait_for([](const BroadcastStatus& s) { return s.metadata_text == "Metadata sent"; }, 5s))
      << group.status().metadata_text;

  std::string mp3 = harbor->listen(40000, 8000);
  ASSERT_GE(mp3.size(), 40000u);
  EXPECT_NEAR(test::decoded_tone_hz(mp3), 1000.0, 20.0);

  group.set_text("Artist - Two");
  ASSERT_TRUE(harbor_shows(*harbor, [](const HarborServer& h) { return h.metadata_events().size() >= 2; }, 5s))
      << harbor->log();
  // Longer than the 3 s retry period: a title not taken as sent would come again.
  std::this_thread::sleep_for(3500ms);
  EXPECT_EQ(harbor->metadata_events(), (std::vector<std::string>{"Artist - One", "Artist - Two"}));
  EXPECT_EQ(group.status().metadata_text, "Metadata sent");
  EXPECT_EQ(group.status().state_text, "Broadcasting");
  EXPECT_EQ(harbor->source_requests(), 1);

  // A title longer than a server reads in one request arrives cut at a character.
  std::string long_title;
  for (int i = 0; i < 512; ++i) long_title += "\xE6\x9D\xB1";
  group.set_text(long_title);
  ASSERT_TRUE(harbor_shows(*harbor, [](const HarborServer& h) { return h.metadata_events().size() >= 3; }, 5s))
      << harbor->log();
  const std::string cut = harbor->metadata_events()[2];
  EXPECT_TRUE(cut.size() >= 400 * 3 && long_title.starts_with(cut) && cut.size() % 3 == 0) << cut.size();
}

TEST(HarborBroadcast, AWrongPasswordIsTriedOnce) {
  auto harbor = start_harbor();
  ASSERT_TRUE(harbor);
  GroupDriver group;
  group.set_text("Never - Sent");
  ASSERT_TRUE(group.start({to_harbor(*harbor, "wrong")}));
  const std::string auth = "Authentication rejected. Check the DJ username and password.";
  ASSERT_TRUE(group.wait_for(has_state(auth), 5s)) << group.status().state_text;
  EXPECT_FALSE(group.status().active);
  std::this_thread::sleep_for(3500ms);  // past the retry period
  EXPECT_EQ(harbor->source_requests(), 1) << harbor->log();
  EXPECT_EQ(group.status().state_text, auth);
  EXPECT_TRUE(harbor->metadata_events().empty());
}

// Another DJ holds /live: the harbor answers 200 and drops our connection.
// That is a refusal; we never show "Broadcasting" and never change the
// other DJ's title.
TEST(HarborBroadcast, ATakenMountIsRefusedAndTheHoldersTitleStays) {
  auto harbor = start_harbor();
  ASSERT_TRUE(harbor);
  test::MountHolder holder(harbor->port(), HarborServer::kMount);
  ASSERT_TRUE(holder.ok());
  // The harbor answers the holder's SOURCE before its decoder for the mount
  // is up; until then a title update is answered 405, so the holder asks
  // again for a while as a client would.
  std::optional<test::HttpReply> updated;
  auto title_taken = [&] {
    updated = test::http_get(harbor->port(), "/admin/metadata?mount=%2Flive&mode=updinfo&song=Holder+-+Live",
                             "source", "hackme");
    return updated && updated->status == 200;
  };
  ASSERT_TRUE(test::wait_until(title_taken, 5s, 100ms)) << harbor->log();
  ASSERT_TRUE(harbor_shows(*harbor, [](const HarborServer& h) { return h.metadata_events().size() == 1; }, 3s));

  GroupDriver group;
  group.set_text("Ours - Title");
  ASSERT_TRUE(group.start({to_harbor(*harbor, "hackme")}));
  ASSERT_TRUE(group.wait_for(has_state(kRefused), 5s)) << group.status().state_text;
  EXPECT_TRUE(group.status().active);
  // The retry comes 3 s later and is refused the same way.
  ASSERT_TRUE(harbor_shows(*harbor, [](const HarborServer& h) { return h.taken_mount_refusals() >= 2; }, 6s))
      << harbor->log();
  std::this_thread::sleep_for(500ms);
  auto h = group.state_history();
  EXPECT_EQ(std::find(h.begin(), h.end(), "Broadcasting"), h.end());
  EXPECT_EQ(group.status().state_text, kRefused);
  EXPECT_EQ(harbor->metadata_events(), (std::vector<std::string>{"Holder - Live"})) << harbor->log();
}

}  // namespace
}  // namespace tarvik::harbor_itest
