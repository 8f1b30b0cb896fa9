// The queue loader and the automation together: generated 48 kHz WAV files,
// the decode worker, and a mixer rendered block by block the way the engine
// does, without an audio device.
#include "media/queue_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "audio_fixtures.h"
#include "media/decode.h"
#include "media/streaming.h"
#include "mixer/mixer_render.h"

using namespace tarvik;
using namespace std::chrono_literals;

namespace queue_loader_test {
namespace {

constexpr std::uint32_t kRate = 48000;

void put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(s, static_cast<std::uint16_t>(v >> 16));
}

// A 16-bit stereo PCM WAV file with a quiet tone.
void write_wav(const std::filesystem::path& path, double seconds) {
  const auto frames = static_cast<std::uint32_t>(seconds * kRate);
  std::string data;
  data.reserve(frames * 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(8000.0 * std::sin(2.0 * 3.141592653589793 * 440.0 * i / kRate));
    put16(data, static_cast<std::uint16_t>(v));
    put16(data, static_cast<std::uint16_t>(v));
  }
  std::string out = "RIFF";
  put32(out, 36 + static_cast<std::uint32_t>(data.size()));
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);
  put16(out, 2);
  put32(out, kRate);
  put32(out, kRate * 4);
  put16(out, 4);
  put16(out, 16);
  out += "data";
  put32(out, static_cast<std::uint32_t>(data.size()));
  out += data;
  std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/queue-loader-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The engine's loop without a device: service the loader, render a block.
struct EngineLoop {
  Mixer m = mixer_new(kRate, true, true);
  QueueLoader loader;
  std::uint64_t frames_rendered = 0;
  std::vector<std::pair<std::uint64_t, std::filesystem::path>> loaded;
  std::vector<Frame> master = std::vector<Frame>(BLOCK_FRAMES), phones = std::vector<Frame>(BLOCK_FRAMES);
  std::vector<FrameSource> sources = std::vector<FrameSource>(BLOCK_FRAMES);

  EngineLoop() : loader(start_queue_loader()) { m.microphone_muted = true; }
  explicit EngineLoop(QueueDecodeFn decode) : loader(start_queue_loader(std::move(decode))) {
    m.microphone_muted = true;
  }
  Playout& q() { return m.playout; }

  void service() {
    service_queue_loader(loader, m.playout, m.decks,
                         [this](std::uint64_t deck, const std::filesystem::path& p) { loaded.emplace_back(deck, p); });
  }
  // The test renders far faster than real time; so that decodes still beat
  // the play position as they do in a paced engine, a pass waits (briefly)
  // for an outstanding load, and for each playing deck's decoder to be a
  // block ahead, before it renders.
  void pass() {
    service();
    for (int i = 0; i < 5000 && (q().in_flight || loader.pending); ++i) {
      std::this_thread::sleep_for(1ms);
      service();
    }
    for (const Deck& d : m.decks) {
      if (!d.playing || !d.track || !d.track->source) continue;
      const StreamingSource& s = *d.track->source;
      const std::uint64_t want =
          std::min(s.streaming_length(), static_cast<std::uint64_t>(d.position) + BLOCK_FRAMES + 2);
      for (int i = 0; i < 5000 && s.streaming_decoded_frames() < want; ++i) std::this_thread::sleep_for(1ms);
    }
    mixer_render(m, master, {}, phones, 0, sources);
    frames_rendered += BLOCK_FRAMES;
  }
  template <typename Pred>
  bool run_until(Pred pred, int max_blocks = 20000) {
    for (int i = 0; i < max_blocks; ++i) {
      if (pred()) return true;
      pass();
    }
    return pred();
  }
  void add(const TempDir& dir, std::initializer_list<const char*> names) {
    std::vector<std::filesystem::path> ps;
    for (auto n : names) ps.push_back(dir.path() / n);
    ASSERT_TRUE(playout_add_tracks(q(), ps));
  }
  bool playing(const char* title) { return q().current && q().current->entry->title == title; }
};

struct Files {
  TempDir dir;
  Files(std::initializer_list<std::pair<const char*, double>> files) {
    for (auto [name, seconds] : files) write_wav(dir.path() / name, seconds);
  }
};

}  // namespace

TEST(QueuePlayback, FirstTrackPlaysOnDeckAAndNextLoadsOnDeckB) {
  Files f{{"A.wav", 4}, {"B.wav", 4}};
  EngineLoop e;
  e.add(f.dir, {"A.wav", "B.wav"});
  playout_start(e.q(), e.m.decks);
  ASSERT_TRUE(e.run_until([&] { return e.q().notice == "Playing A.wav."; }, 100));
  EXPECT_TRUE(e.m.decks[0].playing);
  EXPECT_EQ(e.m.crossfader, -1.0f);
  e.pass();
  ASSERT_EQ(e.loaded.size(), 2u);
  EXPECT_EQ(e.loaded[0], std::make_pair(std::uint64_t{0}, f.dir.path() / "A.wav"));
  EXPECT_EQ(e.loaded[1], std::make_pair(std::uint64_t{1}, f.dir.path() / "B.wav"));
  EXPECT_FALSE(e.m.decks[1].playing);
  // Something audible reached the master: the limiter's look-ahead holds the
  // first 240 frames back, and the deck may have started in the last pass.
  float peak = 0;
  for (int i = 0; i < 3; ++i) {
    e.pass();
    for (auto fr : e.master) peak = std::max(peak, std::fabs(fr.left));
  }
  EXPECT_GT(peak, 0.05f);
}

// Tracks longer than the prefill stream from their decoder thread, which may
// answer "not ready yet" for a frame now and then; so the checks are stated
// in track positions, which such a pause shifts for both decks alike.
TEST(QueuePlayback, CrossfadeLengths) {
  struct Case {
    std::uint32_t setting;
    double a, b;
    std::uint64_t fade;  // frames; 0 = cut
  } cases[] = {{3, 6, 6, 144000}, {10, 10, 8, 4 * kRate}, {0, 1.5, 1.5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    Files f{{"A.wav", c.a}, {"B.wav", c.b}};
    EngineLoop e;
    playout_set_crossfade_seconds(e.q(), c.setting);
    e.add(f.dir, {"A.wav", "B.wav"});
    playout_start(e.q(), e.m.decks);
    ASSERT_TRUE(e.run_until([&] { return e.playing("A.wav"); }, 100));
    const auto a_length = static_cast<std::uint64_t>(c.a * kRate);
    ASSERT_EQ(deck_length(e.m.decks[0]), a_length);
    ASSERT_TRUE(e.run_until([&] { return e.playing("B.wav"); }));
    if (c.fade == 0) {
      EXPECT_FALSE(e.q().fade);
      EXPECT_EQ(e.q().notice, "Playing B.wav.");
      EXPECT_EQ(e.m.decks[0].position, static_cast<double>(a_length));  // A played to its end
      EXPECT_FALSE(e.m.decks[0].playing);
      EXPECT_EQ(e.q().queue_crossfader, 1.0f);
      continue;
    }
    ASSERT_TRUE(e.q().fade);
    EXPECT_EQ(e.q().fade->total, c.fade);
    EXPECT_EQ(e.q().notice, "Crossfading into B.wav.");
    while (e.q().fade) {
      const auto done = e.q().fade->elapsed;
      // The fade began exactly the fade time before A's end, and B with it.
      EXPECT_EQ(static_cast<std::uint64_t>(e.m.decks[0].position) - done, a_length - c.fade);
      EXPECT_EQ(static_cast<std::uint64_t>(e.m.decks[1].position), done);
      if (done > 0) {
        EXPECT_FLOAT_EQ(e.q().queue_crossfader, -1.0f + 2.0f * static_cast<float>(done - 1) / static_cast<float>(c.fade));
      }
      e.pass();
    }
    EXPECT_EQ(e.m.decks[0].position, static_cast<double>(a_length));
    EXPECT_FALSE(e.m.decks[0].playing);
    EXPECT_TRUE(e.m.decks[1].playing);
    EXPECT_EQ(e.q().queue_crossfader, 1.0f);
  }
}

// An MP3 without a length header starts on the container's guess, twice its
// real length, while its frames are counted: once they are, the fade starts
// exactly the fade time before the real end (the guess would put it past the
// end, and the next track would follow with a cut).
TEST(QueuePlayback, CrossfadeOfATrackWithoutALengthStartsOnTimeOnceCounted) {
  Files f{{"B.wav", 6}};
  const std::filesystem::path a = tarvik::testing::guessed_length_mp3("A.mp3", kRate);
  std::uint64_t a_length = 0;
  {
    auto probed = probe_audio_file(a);
    ASSERT_TRUE(probed) << probed.error();
    while (auto p = check_audio_packet(probed->decoder)) {
      if (!*p) break;
      a_length += (*p)->frames.size();
    }
  }
  ASSERT_GT(a_length, 7u * kRate);
  EngineLoop e;
  playout_set_crossfade_seconds(e.q(), 3);
  ASSERT_TRUE(playout_add_tracks(e.q(), std::vector<std::filesystem::path>{a, f.dir.path() / "B.wav"}));
  playout_start(e.q(), e.m.decks);
  ASSERT_TRUE(e.run_until([&] { return e.playing("A.mp3"); }, 100));
  // It plays while counted; the count has until the fade point to finish.
  ASSERT_TRUE(e.run_until([&] { return e.m.decks[0].position >= kRate; }));
  ASSERT_TRUE(tarvik::test::wait_until([&] { return deck_length_known(e.m.decks[0]); }, 10s, 1ms));
  EXPECT_EQ(deck_length(e.m.decks[0]), a_length);
  ASSERT_TRUE(e.run_until([&] { return e.playing("B.wav"); }));
  ASSERT_TRUE(e.q().fade);
  EXPECT_EQ(e.q().fade->total, 3u * kRate);
  EXPECT_EQ(static_cast<std::uint64_t>(e.m.decks[0].position) - e.q().fade->elapsed, a_length - 3 * kRate);
  EXPECT_EQ(static_cast<std::uint64_t>(e.m.decks[1].position), e.q().fade->elapsed);
  ASSERT_TRUE(e.run_until([&] { return !e.q().fade; }));
  EXPECT_EQ(e.m.decks[0].position, static_cast<double>(a_length));
  EXPECT_FALSE(e.m.decks[0].playing);
}

// Tracks held whole (within the prefill): a streaming track may answer "not
// ready yet" for a frame, which would shift the exact frame counts below.
TEST(QueuePlayback, PauseFreezesTheFade) {
  Files f{{"A.wav", 1.9}, {"B.wav", 1.9}};
  EngineLoop e;
  e.add(f.dir, {"A.wav", "B.wav"});
  playout_start(e.q(), e.m.decks);
  ASSERT_TRUE(e.run_until([&] { return e.q().fade && e.q().fade->elapsed > 10000; }));
  playout_start(e.q(), e.m.decks);
  const auto elapsed = e.q().fade->elapsed;
  const float xf = e.m.crossfader;
  for (int i = 0; i < 50; ++i) e.pass();
  EXPECT_EQ(e.q().fade->elapsed, elapsed);
  EXPECT_EQ(e.m.crossfader, xf);
  for (auto fr : e.master) EXPECT_EQ(fr.left, 0.0f);
  playout_start(e.q(), e.m.decks);
  e.pass();
  EXPECT_EQ(e.q().fade->elapsed, elapsed + BLOCK_FRAMES);
  EXPECT_TRUE(e.m.decks[0].playing && e.m.decks[1].playing);
}

TEST(QueuePlayback, StopAfterCurrentAndQueueFinished) {
  Files f{{"A.wav", 3}, {"B.wav", 3}};
  {
    EngineLoop e;
    e.add(f.dir, {"A.wav", "B.wav"});
    playout_start(e.q(), e.m.decks);
    ASSERT_TRUE(e.run_until([&] { return e.playing("A.wav"); }, 100));
    playout_set_stop_after(e.q(), true);
    ASSERT_TRUE(e.run_until([&] { return !e.q().active; }));
    EXPECT_EQ(e.q().notice, "Stopped after the track. Play queue to continue.");
    EXPECT_FALSE(e.m.decks[1].playing);
    ASSERT_EQ(e.q().upcoming.size(), 1u);
    EXPECT_EQ(e.q().upcoming.front()->title, "B.wav");
  }
  {
    EngineLoop e;
    e.add(f.dir, {"A.wav", "B.wav"});
    playout_start(e.q(), e.m.decks);
    ASSERT_TRUE(e.run_until([&] { return !e.q().active; }));
    EXPECT_EQ(e.q().notice, "Queue finished.");
    EXPECT_TRUE(e.q().upcoming.empty());
    EXPECT_FALSE(e.m.decks[0].playing || e.m.decks[1].playing);
  }
}

TEST(QueuePlayback, MissingFileStopsTheQueueWithItsName) {
  Files f{{"B.wav", 2}};
  EngineLoop e;
  e.add(f.dir, {"missing.wav", "B.wav"});
  playout_start(e.q(), e.m.decks);
  e.pass();
  EXPECT_FALSE(e.q().active);
  const std::string& n = e.q().notice;
  EXPECT_EQ(n.rfind("Cannot play missing.wav: Cannot open file: ", 0), 0u) << n;
  EXPECT_TRUE(n.ends_with(". Remove it or retry the queue.")) << n;
  EXPECT_EQ(e.q().upcoming.size(), 2u);
  EXPECT_TRUE(e.loaded.empty());
}

TEST(QueueLoader, RemovingTheFrontWhileItDecodesCancelsSilently) {
  Files f{{"A.wav", 2}, {"B.wav", 2}};
  std::atomic<int> started{0};
  std::atomic<bool> cancelled{false};
  EngineLoop e([&](const std::filesystem::path& p, const std::atomic<std::uint64_t>& gen, std::uint64_t wanted) {
    if (p.filename() == "A.wav") {
      ++started;
      for (int i = 0; i < 5000 && gen.load() == wanted; ++i) std::this_thread::sleep_for(1ms);
      cancelled = gen.load() != wanted;
      return Result<DeckTrack>(fail("Loading cancelled"));
    }
    return load_audio_track(p, LoadCancel{&gen, wanted});
  });
  e.add(f.dir, {"A.wav", "B.wav"});
  playout_start(e.q(), e.m.decks);
  e.service();
  for (int i = 0; i < 5000 && started == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(started, 1);
  playout_remove(e.q(), 1);
  ASSERT_TRUE(e.run_until([&] { return e.playing("B.wav"); }, 100));
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(e.q().notice, "Playing B.wav.");
  ASSERT_EQ(e.loaded.size(), 1u);
  EXPECT_EQ(e.loaded[0].second.filename(), "B.wav");
}

// The worker's own checks: a request already stale is not decoded, and a
// result that became stale while decoding is not sent.
TEST(QueueLoader, WorkerDropsStaleWork) {
  auto [req_tx, req_rx] = make_channel<QueueLoadRequest>(1);
  auto [res_tx, res_rx] = make_channel<QueueLoadResult>(1);
  auto gen = std::make_shared<std::atomic<std::uint64_t>>(2);
  std::atomic<int> decodes{0};
  std::thread worker(queue_decode_worker, std::move(req_rx), std::move(res_tx), gen,
                     [&, gen](const std::filesystem::path& p, const std::atomic<std::uint64_t>&, std::uint64_t) {
                       ++decodes;
                       if (p == "/bump") gen->store(3);  // an edit while decoding
                       return Result<DeckTrack>(DeckTrack{});
                     });
  QueueLoadRequest r{"x", "/old", 1, 1, 0};
  ASSERT_TRUE(req_tx.send(r));
  r = {"x", "/bump", 2, 2, 0};
  ASSERT_TRUE(req_tx.send(r));
  r = {"x", "/good", 3, 3, 1};
  ASSERT_TRUE(req_tx.send(r));
  auto got = res_rx.recv_timeout(5s);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->request.path, "/good");
  EXPECT_EQ(got->request.deck, 1u);
  EXPECT_EQ(decodes, 2);  // "/old" was never decoded
  req_tx.reset();          // the engine drops its loader: the worker ends
  worker.join();
}

// A result that gets past the worker but is stale by the time the engine
// takes it is dropped by the automation, and the track is not loaded.
TEST(QueueLoader, StaleResultReachingTheEngineIsDropped) {
  auto [req_tx, req_rx] = make_channel<QueueLoadRequest>(1);
  auto [res_tx, res_rx] = make_channel<QueueLoadResult>(1);
  QueueLoader loader{req_tx, res_rx, std::nullopt, std::make_shared<std::atomic<std::uint64_t>>(0)};
  Mixer m = mixer_new(kRate, true, true);
  Playout& q = m.playout;
  ASSERT_TRUE(playout_add_tracks(q, {"/m/A.wav", "/m/B.wav"}));
  playout_start(q, m.decks);
  int loaded = 0;
  auto on_loaded = [&](std::uint64_t, const std::filesystem::path&) { ++loaded; };
  service_queue_loader(loader, q, m.decks, on_loaded);
  auto req = req_rx.try_recv();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->title, "A.wav");
  EXPECT_EQ(loader.generation->load(), q.load_generation);
  playout_remove(q, req->id);
  DeckTrack t;
  t.frames.assign(1000, Frame{0.1f, 0.1f});
  ASSERT_TRUE(res_tx.try_send(QueueLoadResult{*req, std::move(t)}));
  const auto rev = q.revision;
  service_queue_loader(loader, q, m.decks, on_loaded);
  EXPECT_EQ(loaded, 0);
  EXPECT_FALSE(m.decks[0].track);
  EXPECT_FALSE(q.prepared);
  EXPECT_EQ(q.notice, "Removed A.wav from the queue.");
  EXPECT_EQ(q.revision, rev + 1);  // only the new request for B
  auto next = req_rx.try_recv();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->title, "B.wav");
  EXPECT_EQ(next->generation, q.load_generation);
  EXPECT_EQ(loader.generation->load(), q.load_generation);
}

TEST(QueueLoader, PendingRequestWaitsForRoomAndIsDroppedWhenStale) {
  auto [req_tx, req_rx] = make_channel<QueueLoadRequest>(1);
  auto [res_tx, res_rx] = make_channel<QueueLoadResult>(1);
  QueueLoader loader{req_tx, res_rx, std::nullopt, std::make_shared<std::atomic<std::uint64_t>>(0)};
  ASSERT_TRUE(req_tx.try_send(QueueLoadRequest{"busy", "/busy", 99, 0, 0}));  // the worker has not taken it
  Mixer m = mixer_new(kRate, true, true);
  ASSERT_TRUE(playout_add_tracks(m.playout, {"/m/A.wav"}));
  playout_start(m.playout, m.decks);
  service_queue_loader(loader, m.playout, m.decks);
  ASSERT_TRUE(loader.pending);
  EXPECT_EQ(loader.pending->title, "A.wav");
  service_queue_loader(loader, m.playout, m.decks);  // still full: offered again, still pending
  ASSERT_TRUE(loader.pending);
  playout_stop(m.playout, m.decks);
  service_queue_loader(loader, m.playout, m.decks);
  EXPECT_FALSE(loader.pending);
  ASSERT_TRUE(req_rx.try_recv());  // only the old one was ever in the channel
  EXPECT_FALSE(req_rx.try_recv());
}

TEST(QueueLoader, WorkerGoneReportsTheQueueDecoderStopped) {
  const std::string expected = "Cannot play A.wav: The queue decoder stopped. Remove it or retry the queue.";
  {
    // The request cannot be delivered at all.
    auto [req_tx, req_rx] = make_channel<QueueLoadRequest>(1);
    auto [res_tx, res_rx] = make_channel<QueueLoadResult>(1);
    QueueLoader loader{req_tx, res_rx, std::nullopt, std::make_shared<std::atomic<std::uint64_t>>(0)};
    req_rx.reset();
    res_tx.reset();
    Mixer m = mixer_new(kRate, true, true);
    ASSERT_TRUE(playout_add_tracks(m.playout, {"/m/A.wav", "/m/B.wav"}));
    playout_start(m.playout, m.decks);
    service_queue_loader(loader, m.playout, m.decks);
    EXPECT_EQ(m.playout.notice, expected);
    EXPECT_FALSE(m.playout.active);
    EXPECT_FALSE(loader.pending);
  }
  {
    // The worker ends while it holds the request.
    Files f{{"A.wav", 1}};
    EngineLoop e([](const std::filesystem::path&, const std::atomic<std::uint64_t>&, std::uint64_t) -> Result<DeckTrack> {
      throw std::runtime_error("decoder crashed");
    });
    e.add(f.dir, {"A.wav"});
    playout_start(e.q(), e.m.decks);
    ASSERT_TRUE(e.run_until([&] { return !e.q().active; }, 10));
    EXPECT_EQ(e.q().notice, expected);
  }
}
}  // namespace queue_loader_test
