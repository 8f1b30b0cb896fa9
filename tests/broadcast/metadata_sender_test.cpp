// The metadata sender thread with a scripted update function.
#include "broadcast/metadata_sender.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/broadcast/thread_guard.h"

#include "tests/support/wait.h"

namespace tarvik::metadata_sender_test {
namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

struct Script {
  std::mutex mu;
  std::vector<std::pair<std::string, clock_type::time_point>> calls;
  bool fail = false;
  std::size_t count() {
    std::lock_guard lk(mu);
    return calls.size();
  }
};

struct SenderRun {
  std::shared_ptr<Script> script = std::make_shared<Script>();
  MetadataSender sender;
  SenderRun() {
    auto s = script;
    sender = start_metadata_sender([s](const BroadcastTarget&, std::string_view song) -> Result<void> {
      std::lock_guard lk(s->mu);
      s->calls.emplace_back(std::string(song), clock_type::now());
      if (s->fail) return fail("Metadata update failed; retrying. Audio transmission continues.");
      return {};
    });
  }
  void publish(SharedText song, std::uint64_t connection) {
    publish_metadata_job(sender, MetadataJob{BroadcastTarget{}, std::move(song), connection});
  }
  bool wait_calls(std::size_t n, std::chrono::milliseconds timeout) {
    return test::wait_until([&] { return script->count() >= n; }, timeout);
  }
  std::optional<MetadataResult> result(std::chrono::milliseconds timeout = 1s) {
    return sender.results.recv_timeout(timeout);
  }
};

SharedText text(const char* s) { return std::make_shared<const std::string>(s); }

TEST(MetadataSender, SendsEachJobOnceAndAgainForANewConnection) {
  SenderRun r;
  auto song = text("A - B");
  r.publish(song, 1);
  auto res = r.result();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->text, kTextMetadataSent);
  EXPECT_EQ(res->connection, 1u);
  EXPECT_EQ(res->song, song);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(r.script->count(), 1u);  // sent: not sent again while it stays
  r.publish(text("A - B"), 1);  // an equal text is the same job
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(r.script->count(), 1u);
  r.publish(song, 2);  // a reconnection
  ASSERT_TRUE(r.wait_calls(2, 1s));
  // An emptied slot forgets: the same job again is sent again.
  publish_metadata_job(r.sender, std::nullopt);
  std::this_thread::sleep_for(120ms);
  r.publish(song, 2);
  ASSERT_TRUE(r.wait_calls(3, 1s));
}

TEST(MetadataSender, RetriesAFailureAfterThreeSecondsButANewTextAtOnce) {
  SenderRun r;
  r.script->fail = true;
  r.publish(text("One"), 1);
  auto res = r.result();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->text, "Metadata update failed; retrying. Audio transmission continues.");
  ASSERT_TRUE(r.wait_calls(2, 4s));
  {
    std::lock_guard lk(r.script->mu);
    auto gap = r.script->calls[1].second - r.script->calls[0].second;
    EXPECT_GE(gap, 3s);
    EXPECT_LT(gap, 3500ms);
  }
  ASSERT_TRUE(r.result());  // one result per attempt
  {
    std::lock_guard lk(r.script->mu);
    r.script->fail = false;
  }
  auto changed_at = clock_type::now();
  r.publish(text("Two"), 1);  // during the retry wait
  ASSERT_TRUE(r.wait_calls(3, 1s));
  std::lock_guard lk(r.script->mu);
  EXPECT_EQ(r.script->calls[2].first, "Two");
  EXPECT_LT(r.script->calls[2].second - changed_at, 400ms);
}

}  // namespace
}  // namespace tarvik::metadata_sender_test
