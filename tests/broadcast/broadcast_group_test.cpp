// Server worker handles and the broadcast group.
#include "broadcast/broadcast_group.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "broadcast/source_connection.h"
#include "tests/broadcast/fake_peer.h"
#include "tests/broadcast/group_driver.h"
#include "tests/support/wait.h"

namespace tarvik::broadcast_group_test {
namespace {

using namespace std::chrono_literals;
using test::destination;
using test::FakePeer;
using test::GroupDriver;

ServerStatus row(std::string state, std::string metadata, bool active, bool connected) {
  return ServerStatus{"n", std::move(state), std::move(metadata), active, connected, 1};
}

TEST(BroadcastStatusReduction, FollowsTheRules) {
  struct Case {
    std::vector<ServerStatus> rows;
    std::string state, metadata;
    bool active, connected;
  };
  const std::string sent = "Metadata sent", waiting = "Waiting to send metadata";
  const Case cases[] = {
      {{}, "Disconnected", "", false, false},
      {{row("Disconnected", "", false, false), row("Disconnected", "", false, false)}, "Disconnected", "", false, false},
      {{row("Connecting\u2026", "", true, false)}, "Connecting\u2026", "", true, false},
      {{row("Some error. Retrying in 3 seconds.", "", true, false)}, "Some error. Retrying in 3 seconds.", "", true,
       false},
      {{row("Broadcasting", sent, true, true), row("Broadcasting", sent, true, true)}, "Broadcasting", sent, true, true},
      {{row("Broadcasting", sent, true, true), row("Connecting\u2026", "", true, false)},
       "Some servers are not connected", "Metadata sent to some servers", true, true},
      {{row("Broadcasting", waiting, true, true), row("Broadcasting", "Boom", true, true)}, "Broadcasting", waiting,
       true, true},
      {{row("Disconnected", "", false, false), row("Authentication rejected. Check the DJ username and password.", "",
                                                  false, false)},
       "Some servers are not connected", "", false, false},
  };
  for (const auto& c : cases) {
    BroadcastStatus s = reduce_broadcast_status(c.rows);
    EXPECT_EQ(s.state_text, c.state);
    EXPECT_EQ(s.metadata_text, c.metadata);
    EXPECT_EQ(s.active, c.active);
    EXPECT_EQ(s.connected, c.connected);
    EXPECT_EQ(s.servers, c.rows);
  }
}

// A worker handle whose thread never runs: the test holds the other ends.
struct StalledWorker {
  ServerWorker w;
  Receiver<WorkerCommand> commands;
  Sender<WorkerState> states;
  StalledWorker() {
    auto [ctx, crx] = make_channel<WorkerCommand>(kWorkerCommandCapacity);
    auto [stx, srx] = make_channel<WorkerState>(kWorkerStateCapacity);
    w.commands = std::move(ctx);
    w.states = std::move(srx);
    w.overflow = std::make_shared<std::atomic<bool>>(false);
    w.stop = std::make_shared<std::atomic<bool>>(false);
    commands = std::move(crx);
    states = std::move(stx);
  }
};

BroadcastTarget good_target() { return destination(1, "127.0.0.1", 8000, "/live", "u", "p").target; }

TEST(ServerWorkerHandle, CommandsNeverWait) {
  StalledWorker s;
  BroadcastTarget bad = good_target();
  bad.bitrate_kbps = 160;
  EXPECT_EQ(connect_server_worker(s.w, bad).error(), kTextBitrate);
  EXPECT_FALSE(s.w.active);
  EXPECT_EQ(s.w.state_text, "Disconnected");
  EXPECT_FALSE(s.commands.try_recv());  // nothing was sent

  ASSERT_TRUE(connect_server_worker(s.w, good_target()));
  EXPECT_TRUE(s.w.active);
  EXPECT_EQ(s.w.state_text, "Connecting\u2026");
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(disconnect_server_worker(s.w));
  // Eight are queued: the ninth is refused and changes nothing.
  s.w.state_text = "Broadcasting";
  EXPECT_EQ(disconnect_server_worker(s.w).error(), kTextWorkerBusy);
  EXPECT_EQ(connect_server_worker(s.w, good_target()).error(), kTextWorkerBusy);
  EXPECT_TRUE(s.w.active);
  EXPECT_EQ(s.w.state_text, "Broadcasting");
}

TEST(ServerWorkerHandle, PollAppliesTheLastStateWhole) {
  StalledWorker s;
  s.w.state_text = "Broadcasting";
  s.w.active = s.w.connected = true;
  poll_worker_state(s.w);  // nothing waiting: unchanged
  EXPECT_EQ(s.w.state_text, "Broadcasting");
  EXPECT_TRUE(s.w.connected);
  ASSERT_TRUE(s.states.try_send(WorkerState{"Disconnected", "", false, false}));
  poll_worker_state(s.w);
  EXPECT_EQ(s.w.state_text, "Disconnected");
  EXPECT_FALSE(s.w.active);
  EXPECT_FALSE(s.w.connected);
}

// A restart sends Disconnect and then Connect. A worker that took the first
// before the second arrived reports "Disconnected" in between; applied, it
// would leave the group believing nothing streams (the group then sleeps and
// the engine stops sending audio) while the worker connects again.
TEST(ServerWorkerHandle, PollPassesOverAStateMadeBeforeTheNewestCommand) {
  StalledWorker s;
  ASSERT_TRUE(connect_server_worker(s.w, good_target()));
  ASSERT_TRUE(disconnect_server_worker(s.w));
  ASSERT_TRUE(connect_server_worker(s.w, good_target()));
  ASSERT_TRUE(s.states.try_send(WorkerState{"Disconnected", "", false, false, 2}));
  poll_worker_state(s.w);
  EXPECT_TRUE(s.w.active);
  EXPECT_EQ(s.w.state_text, "Connecting\u2026");
  ASSERT_TRUE(s.states.try_send(WorkerState{"Broadcasting", "Waiting to send metadata", true, true, 3}));
  poll_worker_state(s.w);
  EXPECT_EQ(s.w.state_text, "Broadcasting");
  EXPECT_TRUE(s.w.connected);
}

// Until its server answers, a worker holds its encoder but takes no audio:
// nothing is encoded for it and nothing queues up.
TEST(ServerWorkerHandle, AWorkerBusyConnectingHoldsItsEncoderWithoutEncoding) {
  FakePeer silent({"", 0, false, true, /*silent=*/true});
  auto encoders = std::make_shared<SharedEncoders>(48000);
  ServerWorker w = spawn_server_worker(encoders);
  ASSERT_TRUE(connect_server_worker(w, destination(1, "127.0.0.1", silent.port(), "/live", "u", "p").target));
  ASSERT_TRUE(silent.wait_for([](FakePeer& p) { return p.connections() == 1; }, 2s));
  std::this_thread::sleep_for(50ms);  // the worker now waits for a reply that never comes
  auto text = std::make_shared<const std::string>("t");
  BroadcastFrames frames{};
  for (int i = 0; i < 100; ++i) encoders->encode_block(text, frames);
  EXPECT_EQ(encoders->encoders(), 1u);
  EXPECT_EQ(encoders->encoding(), 0u);
  EXPECT_FALSE(w.overflow->load());
  EXPECT_EQ(text.use_count(), 1);  // no packet holds it
}

TEST(BroadcastGroupChannelsTest, AFullCommandChannelHandsTheOrderBack) {
  auto ch = make_broadcast_group_channels();  // no group thread: nobody takes orders
  for (std::size_t i = 0; i < kGroupCommandCapacity; ++i) ASSERT_TRUE(ch.commands.try_send(GroupCommand{GroupStop{}}));
  auto failed = ch.commands.try_send(GroupCommand{GroupStart{{destination(7, "h", 1, "/m", "u", "p")}}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().error, SendError::Full);
  ASSERT_TRUE(std::holds_alternative<GroupStart>(failed.error().value));
  EXPECT_EQ(std::get<GroupStart>(failed.error().value).destinations.at(0).id, 7u);
  // The same with the group gone.
  ch.group_side = {};
  auto closed = ch.commands.try_send(GroupCommand{GroupStop{}});
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().error, SendError::Closed);
}

const std::string kIcyOk = "ICY 200 OK\r\n\r\n";

// The SOURCE connections a peer saw (the metadata senders' GETs reach it too).
std::vector<FakePeer::Record> sources(FakePeer& p) {
  std::vector<FakePeer::Record> out;
  for (std::size_t i = 0; i < p.connections(); ++i)
    if (p.record(i).request.starts_with("SOURCE ")) out.push_back(p.record(i));
  return out;
}

TEST(BroadcastGroup, StartIgnoresActiveServersAndStopKeepsRowsUntilPruned) {
  FakePeer peer({kIcyOk});
  GroupDriver group;
  auto a = destination(1, "127.0.0.1", peer.port(), "/a", "u", "p");
  auto b = destination(2, "127.0.0.1", peer.port(), "/b", "u", "p");
  ASSERT_TRUE(group.start({a}));
  ASSERT_TRUE(group.wait_for([](const BroadcastStatus& s) { return s.state_text == "Broadcasting"; }, 5s));
  ASSERT_TRUE(group.start({a, b}));  // a is active: untouched
  ASSERT_TRUE(group.wait_for(
      [](const BroadcastStatus& s) { return s.servers.size() == 2 && s.state_text == "Broadcasting"; }, 5s));
  EXPECT_EQ(sources(peer).size(), 2u);
  EXPECT_EQ(group.status().servers[0].id, 1u);
  EXPECT_EQ(group.status().servers[1].id, 2u);

  ASSERT_TRUE(group.stop());
  ASSERT_TRUE(group.wait_for([](const BroadcastStatus& s) { return s.state_text == "Disconnected" && !s.active; }, 2s));
  EXPECT_EQ(group.status().servers.size(), 2u);  // rows stay after a stop
  ASSERT_TRUE(peer.wait_for(
      [](FakePeer& p) { auto s = sources(p); return s.size() == 2 && s[0].ended && s[1].ended; }, 2s));

  ASSERT_TRUE(group.start({b}));  // stopped servers are pruned
  ASSERT_TRUE(group.wait_for(
      [](const BroadcastStatus& s) { return s.servers.size() == 1 && s.state_text == "Broadcasting"; }, 5s));
  EXPECT_EQ(group.status().servers[0].id, 2u);
  EXPECT_EQ(sources(peer).size(), 3u);
}

TEST(BroadcastGroup, AFailedServerKeepsItsRowUntilStartedAgain) {
  FakePeer refusing({"HTTP/1.0 401 Unauthorized\r\n\r\n", 0, true});
  FakePeer ok({kIcyOk});
  GroupDriver group;
  auto bad = destination(1, "127.0.0.1", refusing.port(), "/a", "u", "p");
  auto good = destination(2, "127.0.0.1", ok.port(), "/b", "u", "p");
  const std::string auth = "Authentication rejected. Check the DJ username and password.";
  ASSERT_TRUE(group.start({bad}));
  ASSERT_TRUE(group.wait_for([&](const BroadcastStatus& s) { return s.state_text == auth && !s.active; }, 10s));
  ASSERT_TRUE(group.start({good}));
  ASSERT_TRUE(group.wait_for([](const BroadcastStatus& s) { return s.servers.size() == 2 && s.connected; }, 10s));
  auto st = group.status();
  EXPECT_EQ(st.servers[0].state_text, auth);  // kept with its error
  EXPECT_EQ(st.state_text, "Some servers are not connected");
  ASSERT_TRUE(group.start({bad}));  // replaced by a new worker: tried again
  ASSERT_TRUE(refusing.wait_for([](FakePeer& p) { return sources(p).size() == 2; }, 10s));
  // An invalid destination shows its text in its row.
  auto invalid = destination(3, "127.0.0.1", 0, "/c", "u", "p");
  ASSERT_TRUE(group.start({invalid}));
  ASSERT_TRUE(group.wait_for([](const BroadcastStatus& s) { return s.servers.size() == 3; }, 10s)) << [&] {
    std::string rows;
    for (auto& r : group.status().servers) rows += std::to_string(r.id) + ": " + r.state_text + "\n";
    return rows;
  }();
  EXPECT_EQ(group.status().servers[2].state_text, kTextHostPort);
  EXPECT_FALSE(group.status().servers[2].active);
}

// The context switches so far of each broadcasting thread, by name and id.
std::map<std::string, long> broadcast_thread_switches() {
  std::map<std::string, long> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "broadcast-group" && name != "source-conn" && name != "metadata-sender") continue;
    std::ifstream status(task.path() / "status");
    long n = 0;
    for (std::string line; std::getline(status, line);)
      if (line.find("ctxt_switches:") != std::string::npos) n += std::stol(line.substr(line.find(':') + 1));
    out[name + " " + task.path().filename().string()] = n;
  }
  return out;
}

// After a stop nothing of the broadcast stays awake: the group and each
// server's connection and metadata threads sleep until the next order, also
// those of a server that was refused and was to try again.
TEST(BroadcastGroup, NothingWakesAfterAStop) {
  ASSERT_TRUE(test::wait_for_broadcast_threads());  // none left from the tests before
  FakePeer refusing({"HTTP/1.0 403 Forbidden\r\n\r\n", 0, true});
  FakePeer ok({kIcyOk});
  GroupDriver group;
  ASSERT_TRUE(group.start({destination(1, "127.0.0.1", refusing.port(), "/a", "u", "p"),
                           destination(2, "127.0.0.1", ok.port(), "/b", "u", "p")}));
  ASSERT_TRUE(group.wait_for(
      [](const BroadcastStatus& s) {
        return s.servers.size() == 2 && s.servers[0].state_text.ends_with(kTextRetrySuffix) && s.servers[1].connected;
      },
      10s));
  ASSERT_TRUE(group.stop());
  ASSERT_TRUE(group.wait_for([](const BroadcastStatus& s) { return s.state_text == "Disconnected" && !s.active; }, 5s));
  // What was under way ends first (a metadata request waits up to 3 s for its answer).
  auto last = broadcast_thread_switches();
  for (int i = 0; i < 16; ++i) {
    std::this_thread::sleep_for(500ms);
    auto now = broadcast_thread_switches();
    if (std::exchange(last, now) == now) break;
  }
  EXPECT_EQ(last.size(), 5u);  // the group, and a connection and a metadata sender per server
  std::this_thread::sleep_for(3s);
  const auto after = broadcast_thread_switches();
  for (const auto& [thread, n] : last) {
    auto found = after.find(thread);
    ASSERT_NE(found, after.end()) << thread;
    EXPECT_LE(found->second - n, 1) << thread;
  }
}

// A connection on air starts again at once with current audio; one its server
// has not accepted yet goes on, so a machine that stalls again and again still
// gets on air.
TEST(BroadcastGroup, ADroppedBlockRestartsTheConnectionsOnAirAtOnceAndNoneStillBeingAccepted) {
  FakePeer peer({kIcyOk});
  auto ch = make_broadcast_group_channels();
  auto dropped = ch.block_dropped;
  auto stop = ch.stop;
  start_broadcast_group(std::move(ch.group_side));
  ASSERT_TRUE(ch.commands.try_send(GroupCommand{GroupStart{{destination(1, "127.0.0.1", peer.port(), "/a", "u", "p")}}}));
  BroadcastStatus st;
  auto wait_status = [&](auto pred) {
    // A connection is accepted after 2 s; the rest is for a loaded machine.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      while (auto s = ch.status.try_recv()) st = *s;
      if (pred(st)) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  };
  auto taken_note = [&] {
    return test::wait_until([&] { return !dropped->load(); }, 10s, 2ms);
  };

  // Dropped while the server's answer is still being judged (it counts as
  // accepted 2 s after the answer, which came after the peer saw the request).
  ASSERT_TRUE(peer.wait_for([](FakePeer& p) { return sources(p).size() == 1; }, 10s));
  const auto requested = std::chrono::steady_clock::now();
  dropped->store(true);
  ASSERT_TRUE(taken_note());
  const bool before_acceptance = std::chrono::steady_clock::now() - requested < 1500ms;
  ASSERT_TRUE(wait_status([](const BroadcastStatus& s) { return s.connected; }));
  if (before_acceptance) EXPECT_EQ(sources(peer).size(), 1u);
  EXPECT_FALSE(sources(peer)[0].ended);

  // Dropped on air.
  const std::size_t on_air = sources(peer).size();
  dropped->store(true);
  ASSERT_TRUE(peer.wait_for([&](FakePeer& p) { return sources(p).size() == on_air + 1; }, 1s));  // no 3-second wait
  EXPECT_TRUE(peer.wait_for([&](FakePeer& p) { return sources(p)[on_air - 1].ended; }, 1s));
  EXPECT_FALSE(dropped->load());
  ASSERT_TRUE(wait_status([](const BroadcastStatus& s) { return !s.connected; }));
  ASSERT_TRUE(wait_status([](const BroadcastStatus& s) { return s.connected; }));
  stop->store(true);
  std::this_thread::sleep_for(30ms);
}

// A group kept from the processor: the engine's blocks are refused and
// dropped; released, it restarts the connection on air at once, and it is on
// air again after one new connection, with nothing failing between.
TEST(BroadcastGroup, HeldItRestartsItsConnectionOnAirOnceAtOnceWhenReleased) {
  FakePeer peer({kIcyOk});
  GroupDriver group;
  ASSERT_TRUE(group.start({destination(1, "127.0.0.1", peer.port(), "/a", "u", "p")}));
  ASSERT_TRUE(group.wait_for([](const BroadcastStatus& s) { return s.connected; }, 20s));
  const std::size_t before = group.state_history().size();
  hold_broadcast_groups(true);
  const std::uint64_t dropped = group.dropped();
  ASSERT_TRUE(test::wait_until([&] { return group.dropped() > dropped; }, 10s, 2ms));
  hold_broadcast_groups(false);
  ASSERT_TRUE(peer.wait_for([](FakePeer& p) { return sources(p).size() == 2; }, 5s)) << "no restart";
  ASSERT_TRUE(group.wait_for([](const BroadcastStatus& s) { return !s.connected; }, 5s));
  ASSERT_TRUE(group.wait_for([](const BroadcastStatus& s) { return s.connected; }, 20s));
  EXPECT_EQ(sources(peer).size(), 2u);
  const auto history = group.state_history();
  for (std::size_t i = before; i < history.size(); ++i)
    EXPECT_TRUE(history[i] == kTextConnecting || history[i] == kTextBroadcasting) << history[i];
}

TEST(BroadcastGroup, TheEngineNeverWaitsOnAStalledServer) {
  FakePeer silent({"", 0, false, true, /*silent=*/true});
  GroupDriver group;
  ASSERT_TRUE(group.start({destination(1, "127.0.0.1", silent.port(), "/a", "u", "p")}));
  std::this_thread::sleep_for(1s);  // the worker sits in its reply wait meanwhile
  // The group kept taking the blocks: a group that waited on the server would
  // refuse nearly all of the 187 of that second; a loaded machine may cost a few.
  EXPECT_LT(group.dropped(), 20u);
  EXPECT_TRUE(group.status().active);
}

}  // namespace
}  // namespace tarvik::broadcast_group_test
