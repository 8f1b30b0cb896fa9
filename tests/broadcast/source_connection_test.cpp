// The source connection against a scripted fake server on loopback.
#include <gtest/gtest.h>
#include <lame/lame.h>
#include <signal.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <memory>
#include <optional>

#include "broadcast/source_connection.h"
#include "tests/broadcast/fake_peer.h"
#include "tests/broadcast/mp3_frames.h"
#include "tests/broadcast/test_server.h"
#include "tests/broadcast/thread_guard.h"
#include "tests/support/wait.h"

namespace tarvik::source_connection_test {
namespace {

using namespace std::chrono_literals;
using test::FakePeer;

BroadcastTarget target_for(std::uint16_t port, std::string host = "127.0.0.1") {
  return test::test_server_target(port, std::move(host));
}

BroadcastFrames tone_block(std::size_t index) {
  BroadcastFrames f{};
  for (std::size_t i = 0; i < BLOCK_FRAMES; ++i) {
    double t = static_cast<double>(index * BLOCK_FRAMES + i) / 48000.0;
    f[2 * i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 440 * t));
    f[2 * i + 1] = static_cast<float>(0.4 * std::sin(2 * M_PI * 660 * t));
  }
  return f;
}

// What our encoder settings produce for blocks 0..n-1, with or without the tail.
std::string reference_mp3(std::size_t n, bool flush) {
  lame_global_flags* gf = lame_init();
  lame_set_num_channels(gf, 2);
  lame_set_in_samplerate(gf, 48000);
  lame_set_brate(gf, 128);
  lame_set_quality(gf, 5);
  lame_set_bWriteVbrTag(gf, 0);
  lame_init_params(gf);
  std::string out;
  std::vector<unsigned char> buf(kMp3BufferBytes);
  for (std::size_t i = 0; i < n; ++i) {
    auto f = tone_block(i);
    int k = lame_encode_buffer_interleaved_ieee_float(gf, f.data(), 256, buf.data(), static_cast<int>(buf.size()));
    out.append(reinterpret_cast<char*>(buf.data()), k);
  }
  if (flush) {
    int k = lame_encode_flush(gf, buf.data(), static_cast<int>(buf.size()));
    out.append(reinterpret_cast<char*>(buf.data()), k);
  }
  lame_close(gf);
  return out;
}

struct MetadataCalls {
  std::mutex mu;
  std::vector<std::string> songs;
  std::size_t count() {
    std::lock_guard lk(mu);
    return songs.size();
  }
};

// run_source_connection on a thread of the test, with the test holding the
// other ends of its channels and feeding its encoders (its own, or shared
// with other runs).
class WorkerRun {
 public:
  explicit WorkerRun(std::shared_ptr<SharedEncoders> shared = std::make_shared<SharedEncoders>(48000))
      : encoders(std::move(shared)), calls_(std::make_shared<MetadataCalls>()) {
    auto [ctx, crx] = make_channel<WorkerCommand>(kWorkerCommandCapacity);
    auto [stx, srx] = make_channel<WorkerState>(kWorkerStateCapacity);
    commands = std::move(ctx);
    states_ = std::move(srx);
    overflow = std::make_shared<std::atomic<bool>>(false);
    stop = std::make_shared<std::atomic<bool>>(false);
    auto calls = calls_;
    MetadataSendFn send = [calls](const BroadcastTarget&, std::string_view song) -> Result<void> {
      std::lock_guard lk(calls->mu);
      calls->songs.emplace_back(song);
      return {};
    };
    thread_ = std::thread(run_source_connection, std::move(crx), encoders, std::move(stx), overflow, stop, send);
  }
  ~WorkerRun() {
    stop->store(true);
    commands = {};  // as the handle's release does: an idle worker wakes on the closed channel
    thread_.join();
  }

  void connect(BroadcastTarget t) { ASSERT_TRUE(commands.try_send(WorkerConnect{std::move(t)})); }
  void disconnect() { ASSERT_TRUE(commands.try_send(WorkerDisconnect{})); }

  bool wait(const std::function<bool(const WorkerState&)>& pred, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      while (auto s = states_.try_recv()) {
        last = *s;
        history.push_back(*s);
      }
      if (pred(last)) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
  }
  // A new connection reports "Broadcasting" once it has lasted 2 s. The
  // deadline is for a machine busy with other tests (a flush and close took
  // over 5 s on 2 loaded cores); the state comes as soon as it is reached.
  bool wait_state(const std::string& text, std::chrono::milliseconds timeout = 20s) {
    return wait([&](const WorkerState& s) { return s.state_text == text; }, timeout);
  }

  // Takes the reports that arrive within d.
  void settle(std::chrono::milliseconds d) {
    wait([](const WorkerState&) { return false; }, d);
  }

  // Encodes blocks first..first+n-1 at the engine's pace at most, as the
  // group would: the worker's queue holds about 0.75 s of audio.
  void push(SharedText text, std::size_t first, std::size_t n) {
    for (std::size_t i = first; i < first + n; ++i) {
      std::this_thread::sleep_until(next_block_);
      next_block_ = std::max(next_block_, std::chrono::steady_clock::now()) + 5333us;
      encoders->encode_block(text, tone_block(i));
    }
  }

  std::shared_ptr<MetadataCalls> calls() { return calls_; }

  std::shared_ptr<SharedEncoders> encoders;
  Sender<WorkerCommand> commands;
  SharedFlag overflow;
  SharedFlag stop;
  WorkerState last{"Disconnected", "", false, false};
  std::vector<WorkerState> history;

 private:
  Receiver<WorkerState> states_;
  std::shared_ptr<MetadataCalls> calls_;
  std::chrono::steady_clock::time_point next_block_{};
  std::thread thread_;
};

const std::string kIcyOk = "ICY 200 OK\r\n\r\n";
std::string retry(const char* text) { return std::string(text) + " Retrying in 3 seconds."; }

TEST(SourceRequest, HostLineFollowsTheDefaultPortRule) {
  struct Case {
    const char* host;
    std::uint16_t port;
    bool tls;
    const char* host_line;
  };
  const Case cases[] = {
      {"Radio.Example", 80, false, "Host: radio.example\r\n"},
      {"radio.example", 8000, false, "Host: radio.example:8000\r\n"},
      {"radio.example", 443, true, "Host: radio.example\r\n"},
      {"radio.example", 443, false, "Host: radio.example:443\r\n"},
      {"[::1]", 8000, false, "Host: [::1]:8000\r\n"},
      {"[0:0::1]", 80, false, "Host: [::1]\r\n"},
  };
  for (const auto& c : cases) {
    BroadcastTarget t = target_for(c.port, c.host);
    t.tls = c.tls;
    auto url = validate_server_entry(t);
    ASSERT_TRUE(url) << c.host;
    url_set_path(*url, t.mount);
    const std::string r(source_request(*url, t).view());
    EXPECT_NE(r.find("\r\n" + std::string(c.host_line)), std::string::npos) << c.host << ":" << c.port << "\n" << r;
  }
}

TEST(SourceConnection, SendsTheExactRequestAndStreams) {
  FakePeer peer({kIcyOk});
  WorkerRun w;
  BroadcastTarget t = target_for(peer.port());
  t.mount = "/my live";  // refused by validation: spaces are not allowed in a mount
  w.connect(t);
  ASSERT_TRUE(w.wait_state(kTextMount + std::string(" Retrying in 3 seconds.")));
  EXPECT_EQ(peer.connections(), 0u);

  t.mount = "/live/a\xC3\xA9";
  t.bitrate_kbps = 320;
  w.connect(t);
  ASSERT_TRUE(w.wait_state(kTextBroadcasting));
  EXPECT_EQ(w.last.metadata_text, kTextWaitingMetadata);
  EXPECT_TRUE(w.last.active && w.last.connected);
  const std::string expected = "SOURCE /live/a%C3%A9 HTTP/1.0\r\n"
                               "Host: 127.0.0.1:" + std::to_string(peer.port()) + "\r\n"
                               "Authorization: Basic c291cmNlOmhhY2ttZQ==\r\n"
                               "Content-Type: audio/mpeg\r\n"
                               "Ice-Name: Tarvik DJ\r\n"
                               "Ice-Public: 0\r\n"
                               "Ice-Bitrate: 320\r\n"
                               "User-Agent: Tarvik-DJ/0.1\r\n"
                               "\r\n";
  ASSERT_TRUE(peer.wait_for([&](FakePeer& p) { return p.record(0).request.size() == expected.size(); }, 2s));
  EXPECT_EQ(peer.record(0).request, expected);
}

TEST(SourceConnection, Ipv6LiteralConnectsWithoutBracketsAndNamesThemInHost) {
  FakePeer peer({kIcyOk}, /*ipv6=*/true);
  WorkerRun w;
  w.connect(target_for(peer.port(), "[::1]"));
  ASSERT_TRUE(w.wait_state(kTextBroadcasting)) << w.last.state_text;
  EXPECT_NE(peer.record(0).request.find("\r\nHost: [::1]:" + std::to_string(peer.port()) + "\r\n"), std::string::npos)
      << peer.record(0).request;
}

TEST(SourceConnection, JudgesTheReplyHeader) {
  struct Case {
    std::string reply;
    std::string state;
    bool active;
  };
  std::string exact(8192 - 4, 'x');
  exact.replace(0, 16, "HTTP/1.0 200 OK\n");
  exact += "\r\n\r\n";
  const Case cases[] = {
      {"ICY 200 OK\r\n\r\n", kTextBroadcasting, true},
      {"HTTP/1.0 200 OK\n\n", kTextBroadcasting, true},
      {"HTTP/1.0  200\tOK\r\nServer: x\r\n\r\n", kTextBroadcasting, true},
      {exact, kTextBroadcasting, true},
      {"HTTP/1.1 401 Unauthorized\r\n\r\n", kTextAuthRejected, false},
      {"HTTP/1.0 403 Forbidden\r\n\r\n", retry(kTextHarborRejected), true},
      {"HTTP/1.0 404 File Not Found\r\n\r\n", retry(kTextHarborRejected), true},
      {"HTTP/1.0 2000 OK\r\n\r\n", retry(kTextHarborRejected), true},
      {"OK\r\n\r\n", retry(kTextHarborRejected), true},
      {std::string(8193, 'x'), retry(kTextSlowHarbor), true},
      {"HTTP/1.0 200 OK\r\n", retry(kTextHarborNoAccept), true},  // then the server closes
  };
  // All cases at once: an accepted one takes 2 s to show "Broadcasting".
  // A peer that accepts keeps the connection; one that refuses closes it.
  std::vector<std::unique_ptr<FakePeer>> peers;
  std::vector<std::unique_ptr<WorkerRun>> runs;
  for (const auto& c : cases) {
    bool accepted = c.state == kTextBroadcasting;
    peers.push_back(std::make_unique<FakePeer>(FakePeer::Script{c.reply, 0, /*close_after_reply=*/!accepted}));
    runs.push_back(std::make_unique<WorkerRun>());
    runs.back()->connect(target_for(peers.back()->port()));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    WorkerRun& w = *runs[i];
    EXPECT_TRUE(w.wait(
        [](const WorkerState& s) { return s.state_text != kTextConnecting && s.state_text != kTextDisconnected; },
        6s));
    EXPECT_EQ(w.last.state_text, c.state) << c.reply.substr(0, 40);
    EXPECT_EQ(w.last.active, c.active) << c.reply.substr(0, 40);
    EXPECT_EQ(w.last.connected, c.state == kTextBroadcasting);
  }
}

// A harbor whose mount another source holds answers 200 and closes at once.
// Such a source is refused, retried every 3 s, never shows "Broadcasting" and
// never sends a title (which would change the other source's stream).
TEST(SourceConnection, AServerThatClosesSoonAfterItsReplyRefusesTheSource) {
  struct Case {
    const char* name;
    FakePeer::Script script;
  };
  const Case cases[] = {
      {"closed at once", {kIcyOk, 0, /*close_after_reply=*/true}},
      {"closed after 1 s", {kIcyOk, 0, false, true, false, /*close_after_ms=*/1000}},
  };
  std::vector<std::unique_ptr<FakePeer>> peers;
  std::vector<std::unique_ptr<WorkerRun>> runs;
  for (const auto& c : cases) {
    peers.push_back(std::make_unique<FakePeer>(c.script));
    runs.push_back(std::make_unique<WorkerRun>());
    runs.back()->connect(target_for(peers.back()->port()));
  }
  // Offer blocks to all as the group would, until each is refused.
  auto text = std::make_shared<const std::string>("Other - Title");
  std::vector<std::optional<std::chrono::steady_clock::time_point>> refused_at(std::size(cases));
  auto all_refused = [&] { return std::ranges::all_of(refused_at, [](auto& t) { return t.has_value(); }); };
  for (std::size_t block = 0; block < 2000 && !all_refused(); block += 2) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      if (refused_at[i]) continue;
      runs[i]->push(text, block, 2);
      if (runs[i]->wait_state(retry(kTextHarborRejected), 2ms)) refused_at[i] = std::chrono::steady_clock::now();
    }
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(refused_at[i]) << cases[i].name << ": " << runs[i]->last.state_text;
    EXPECT_TRUE(runs[i]->last.active) << cases[i].name;
    // Audio flowed from the 200 on, the title did not.
    if (cases[i].script.close_after_ms > 0) {
      EXPECT_GT(peers[i]->record(0).body.size(), 0u) << cases[i].name;
    }
  }
  // The next attempt follows 3 s later and ends the same way.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(peers[i]->wait_for([](FakePeer& p) { return p.connections() == 2; }, 5s)) << cases[i].name;
    EXPECT_GE(std::chrono::steady_clock::now() - *refused_at[i], 2500ms) << cases[i].name;
  }
  for (auto& w : runs) w->settle(1500ms);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    for (const auto& s : runs[i]->history) {
      EXPECT_FALSE(s.connected) << cases[i].name;
      EXPECT_NE(s.state_text, kTextBroadcasting) << cases[i].name;
    }
    EXPECT_EQ(runs[i]->last.state_text, retry(kTextHarborRejected)) << cases[i].name;
    EXPECT_EQ(runs[i]->calls()->count(), 0u) << cases[i].name;
  }
}

TEST(SourceConnection, AudioFlowsFromTheReplyButBroadcastingAndTheTitleWaitTwoSeconds) {
  FakePeer peer({kIcyOk});
  WorkerRun w;
  auto calls = w.calls();
  w.connect(target_for(peer.port()));
  ASSERT_TRUE(peer.wait_for([](FakePeer& p) { return p.record(0).request.ends_with("\r\n\r\n"); }, 2s));
  auto replied = std::chrono::steady_clock::now();
  auto text = std::make_shared<const std::string>("Artist - One");
  std::size_t block = 0;
  ASSERT_TRUE(peer.wait_for(
      [&](FakePeer& p) {
        w.push(text, block++, 1);
        return p.record(0).body.size() > 0;
      },
      2s));
  w.settle(0ms);
  EXPECT_EQ(w.last.state_text, kTextConnecting);
  EXPECT_FALSE(w.last.connected);
  EXPECT_EQ(calls->count(), 0u);

  ASSERT_TRUE(w.wait_state(kTextBroadcasting));
  EXPECT_GE(std::chrono::steady_clock::now() - replied, 1500ms);  // 2 s, less how late the test saw the reply
  EXPECT_TRUE(w.last.connected);
  EXPECT_EQ(w.last.metadata_text, kTextWaitingMetadata);
  // The first block after that publishes the title, though the same text
  // went out with the audio before.
  w.push(text, block, 5);
  ASSERT_TRUE(w.wait([](const WorkerState& s) { return s.metadata_text == kTextMetadataSent; }, 2s));
  EXPECT_EQ(calls->count(), 1u);
}

TEST(SourceConnection, ASlowReplyIsRefusedAfterThreeSeconds) {
  FakePeer peer({"HTTP/1.0 200 OK\r\nX-Slow: " + std::string(100, 'z'), /*dribble_ms=*/100});
  WorkerRun w;
  auto start = std::chrono::steady_clock::now();
  w.connect(target_for(peer.port()));
  ASSERT_TRUE(w.wait_state(retry(kTextSlowHarbor), 6s)) << w.last.state_text;
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 3s);
  EXPECT_LT(took, 5s);
}

TEST(SourceConnection, AuthenticationFailureIsTriedOnce) {
  FakePeer peer({"HTTP/1.0 401 Authentication Required\r\n\r\n", 0, true});
  WorkerRun w;
  w.connect(target_for(peer.port()));
  ASSERT_TRUE(w.wait_state(kTextAuthRejected));
  std::this_thread::sleep_for(3500ms);
  EXPECT_EQ(peer.connections(), 1u);
  EXPECT_FALSE(w.last.active);
  // A new Connect tries again.
  w.connect(target_for(peer.port()));
  ASSERT_TRUE(peer.wait_for([](FakePeer& p) { return p.connections() == 2; }, 2s));
}

TEST(SourceConnection, RefusedConnectionIsRetriedEveryThreeSeconds) {
  std::uint16_t port;
  {
    FakePeer gone({kIcyOk});
    port = gone.port();
  }
  WorkerRun w;
  w.connect(target_for(port));
  ASSERT_TRUE(w.wait_state(retry(kTextConnectFailed)));
  EXPECT_TRUE(w.last.active);
  FakePeer peer({kIcyOk});
  w.connect(target_for(peer.port()));
  ASSERT_TRUE(w.wait_state(kTextBroadcasting));
}

TEST(SourceConnection, DisconnectFlushesTheEncoderAndConnectDoesNot) {
  FakePeer peer({kIcyOk});
  WorkerRun w;
  auto text = std::make_shared<const std::string>("A - B");
  const std::size_t n = 60;

  w.connect(target_for(peer.port()));
  ASSERT_TRUE(w.wait_state(kTextBroadcasting));
  w.push(text, 0, n);
  const std::string plain = reference_mp3(n, false);
  ASSERT_TRUE(peer.wait_for([&](FakePeer& p) { return p.record(0).body.size() == plain.size(); }, 2s));
  w.disconnect();
  ASSERT_TRUE(w.wait_state(kTextDisconnected));
  EXPECT_FALSE(w.last.active);
  ASSERT_TRUE(peer.wait_for([](FakePeer& p) { return p.record(0).ended; }, 2s));
  EXPECT_EQ(peer.record(0).body, reference_mp3(n, true));

  // A Connect while streaming closes the old connection without its tail.
  w.connect(target_for(peer.port()));
  ASSERT_TRUE(peer.wait_for([](FakePeer& p) { return p.connections() == 2; }, 2s));
  ASSERT_TRUE(w.wait([](const WorkerState& s) { return s.connected; }, 5s));
  w.push(text, 0, n);
  ASSERT_TRUE(peer.wait_for([&](FakePeer& p) { return p.record(1).body.size() == plain.size(); }, 2s));
  w.connect(target_for(peer.port()));
  ASSERT_TRUE(peer.wait_for([](FakePeer& p) { return p.record(1).ended && p.connections() == 3; }, 2s));
  EXPECT_EQ(peer.record(1).body, plain);
}

// Two servers at one bitrate stream one encoder's frames. The second joins
// it running and starts on a frame; when its connection is lost it
// reconnects on its own, and the first streams on without a gap or a reset.
TEST(SourceConnection, ServersAtOneBitrateShareFramesAndReconnectAlone) {
  FakePeer pa({kIcyOk}), pb({kIcyOk});
  auto encoders = std::make_shared<SharedEncoders>(48000);
  WorkerRun a(encoders), b(encoders);
  auto text = std::make_shared<const std::string>("A - B");
  std::size_t block = 0;
  auto feed_until = [&](const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      a.push(text, block, 2);  // in real time
      block += 2;
      b.settle(0ms);  // keeps b's history
    }
    return true;
  };
  a.connect(target_for(pa.port()));
  ASSERT_TRUE(a.wait_state(kTextBroadcasting));
  b.connect(target_for(pb.port()));
  ASSERT_TRUE(feed_until([&] { return b.last.connected && pb.record(0).body.size() > 8000; }, 6s));
  EXPECT_EQ(encoders->encoders(), 1u);
  pb.drop_all();
  ASSERT_TRUE(feed_until([&] { return pb.connections() == 2 && pb.record(1).body.size() > 8000; }, 10s))
      << b.last.state_text;
  EXPECT_TRUE(std::ranges::any_of(b.history, [](auto& s) { return s.state_text == kTextConnectionLost; }));

  const std::string whole = reference_mp3(block, false);
  ASSERT_TRUE(pa.wait_for([&](FakePeer& p) { return p.record(0).body.size() == whole.size(); }, 2s));
  EXPECT_EQ(pa.connections(), 1u);
  EXPECT_TRUE(pa.record(0).body == whole);  // every frame, from one encoder
  for (const auto& s : a.history) EXPECT_TRUE(s.state_text == kTextConnecting || s.state_text == kTextBroadcasting);
  const auto frames = test::frame_offsets(whole);
  for (std::size_t k = 0; k < 2; ++k) {
    const std::string got = pb.record(k).body;
    const std::size_t at = whole.find(got);
    ASSERT_NE(at, std::string::npos) << "connection " << k;
    EXPECT_TRUE(std::ranges::binary_search(frames, at)) << "connection " << k << " starts at " << at;
  }
}

TEST(SourceConnection, OverflowReconnectsWithCurrentAudio) {
  FakePeer peer({kIcyOk});
  WorkerRun w;
  w.connect(target_for(peer.port()));
  ASSERT_TRUE(w.wait_state(kTextBroadcasting));
  auto start = std::chrono::steady_clock::now();
  w.overflow->store(true);
  ASSERT_TRUE(w.wait_state(kTextOverflow));
  EXPECT_FALSE(w.last.connected);
  EXPECT_TRUE(w.last.active);
  EXPECT_EQ(w.last.metadata_text, "");
  ASSERT_TRUE(peer.wait_for([](FakePeer& p) { return p.record(0).ended; }, 1s));
  // Blocks queued while waiting are not streamed later.
  w.push(std::make_shared<const std::string>("x"), 0, 10);
  ASSERT_TRUE(w.wait_state(kTextBroadcasting, 8s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2900ms);
  EXPECT_EQ(peer.connections(), 2u);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(peer.record(1).body.size(), 0u);
}

// A connection's thread kept from the processor while its encoder runs on:
// its queue overflows. Held while its server's answer is still being judged,
// it goes on with current audio on the same connection, with no 3 s wait; held
// on air, it reconnects once after the 3 s retry, with nothing failing between.
struct ConnectionsHeld {
  ConnectionsHeld() { hold_source_connections(true); }
  ~ConnectionsHeld() { hold_source_connections(false); }
};

// Encodes blocks as fast as it can until the held worker's queue overflows.
bool overflow_held_worker(WorkerRun& w) {
  for (std::size_t i = 0; i < 2000 && !w.overflow->load(); ++i)
    w.encoders->encode_block(std::make_shared<const std::string>("x"), tone_block(i));
  return w.overflow->load();
}

TEST(SourceConnection, HeldBeforeItsAcceptanceItGoesOnWithCurrentAudioOnTheSameConnection) {
  FakePeer peer({kIcyOk});
  WorkerRun w;
  w.connect(target_for(peer.port()));
  ASSERT_TRUE(test::wait_until([&] { return w.encoders->encoding() == 1; }, 10s, 1ms));  // answered, listening
  {
    // The pass under way has taken its blocks already; no other begins.
    ConnectionsHeld held;
    ASSERT_TRUE(overflow_held_worker(w));
  }
  w.push(std::make_shared<const std::string>("x"), 0, 20);
  ASSERT_TRUE(w.wait_state(kTextBroadcasting));
  EXPECT_EQ(peer.connections(), 1u);
  for (const auto& st : w.history) EXPECT_NE(st.state_text, kTextOverflow);
  w.push(std::make_shared<const std::string>("x"), 20, 20);
  ASSERT_TRUE(peer.wait_for([](FakePeer& p) { return !p.record(0).body.empty(); }, 5s));
  EXPECT_FALSE(peer.record(0).ended);
}

TEST(SourceConnection, HeldOnAirItReconnectsOnceAfterItsRetry) {
  FakePeer peer({kIcyOk});
  WorkerRun w;
  w.connect(target_for(peer.port()));
  ASSERT_TRUE(w.wait_state(kTextBroadcasting));
  {
    ConnectionsHeld held;
    ASSERT_TRUE(overflow_held_worker(w));
  }
  ASSERT_TRUE(w.wait_state(kTextOverflow));
  ASSERT_TRUE(w.wait_state(kTextBroadcasting));
  EXPECT_EQ(peer.connections(), 2u);
  const auto overflowed = std::find_if(w.history.begin(), w.history.end(),
                                       [](const WorkerState& st) { return st.state_text == kTextOverflow; });
  for (auto it = overflowed; it != w.history.end(); ++it)
    EXPECT_TRUE(it->state_text == kTextOverflow || it->state_text == kTextBroadcasting) << it->state_text;
}

TEST(SourceConnection, LostConnectionIsReportedAndSigpipeCannotKill) {
  ::signal(SIGPIPE, SIG_DFL);  // the test process dies if a write raises it
  FakePeer peer({kIcyOk});
  WorkerRun w;
  w.connect(target_for(peer.port()));
  ASSERT_TRUE(w.wait_state(kTextBroadcasting));
  peer.drop_all();
  auto text = std::make_shared<const std::string>("t");
  for (std::size_t i = 0; i < 400 && w.last.state_text != kTextConnectionLost; i += 8) {
    w.push(text, i, 8);
    w.wait_state(kTextConnectionLost, 5ms);
  }
  ASSERT_TRUE(w.wait_state(kTextConnectionLost));
  EXPECT_TRUE(w.last.active);
  EXPECT_FALSE(w.last.connected);
  ASSERT_TRUE(w.wait_state(kTextBroadcasting, 8s));  // the peer still listens: reconnected
}

TEST(SourceConnection, MetadataFollowsTheTextOfTheBlocks) {
  FakePeer peer({kIcyOk});
  WorkerRun w;
  auto calls = w.calls();
  w.connect(target_for(peer.port()));
  ASSERT_TRUE(w.wait_state(kTextBroadcasting));
  auto first = std::make_shared<const std::string>("Artist - One");
  w.push(first, 0, 5);
  ASSERT_TRUE(w.wait([](const WorkerState& s) { return s.metadata_text == kTextMetadataSent; }, 10s));
  bool saw_sending = false;
  for (auto& s : w.history) saw_sending = saw_sending || s.metadata_text == kTextSendingMetadata;
  EXPECT_TRUE(saw_sending);
  // An equal text in another shared string publishes nothing new.
  w.push(std::make_shared<const std::string>("Artist - One"), 5, 5);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(calls->count(), 1u);
  w.push(std::make_shared<const std::string>("Artist - Two"), 10, 5);
  ASSERT_TRUE(peer.wait_for([&](FakePeer&) { return calls->count() == 2; }, 10s));
  // After a reconnection the same text is sent again.
  w.overflow->store(true);
  ASSERT_TRUE(w.wait_state(kTextOverflow));
  ASSERT_TRUE(w.wait_state(kTextBroadcasting, 8s));
  w.push(std::make_shared<const std::string>("Artist - Two"), 15, 5);
  ASSERT_TRUE(peer.wait_for([&](FakePeer&) { return calls->count() == 3; }, 10s));
  std::lock_guard lk(calls->mu);
  EXPECT_EQ(calls->songs, (std::vector<std::string>{"Artist - One", "Artist - Two", "Artist - Two"}));
}

TEST(SourceConnection, OnlyStopEndsTheThread) {
  FakePeer peer({kIcyOk});
  WorkerRun w;
  w.connect(target_for(peer.port()));
  ASSERT_TRUE(w.wait_state(kTextBroadcasting));
  w.commands.reset();
  w.encoders.reset();
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(peer.record(0).ended);  // still connected, still running
}

}  // namespace
}  // namespace tarvik::source_connection_test
