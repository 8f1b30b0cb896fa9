// The queue automation inside the block render: start, the fade point and
// length, cuts, pause, stop, stop-after, the end of the queue and failed loads.
// Tracks are made in memory; the loader is played by the test between blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "mixer/mixer_render.h"
#include "tests/support/named_queue.h"

using namespace tarvik;

namespace playout_automation_test {
namespace {

constexpr std::uint32_t kRate = 48000;

DeckTrack constant_track(std::uint64_t frames, float value) {
  DeckTrack t;
  t.sample_rate = kRate;
  t.frames.assign(frames, Frame{value, value});
  return t;
}

// A streaming track of constant frames whose length is a guess until the
// test says it has been counted.
class CountedSource final : public StreamingSource {
 public:
  CountedSource(std::uint64_t frames, std::uint64_t guess, std::shared_ptr<std::atomic<bool>> known)
      : frames_(frames), guess_(guess), known_(std::move(known)) {}
  std::uint64_t streaming_length() const noexcept override { return known_->load() ? frames_ : guess_; }
  bool streaming_length_known() const noexcept override { return known_->load(); }
  std::optional<std::pair<Frame, Frame>> streaming_fetch_window(std::uint64_t i) noexcept override {
    if (i >= frames_) return std::nullopt;
    return std::pair{kFrame, kFrame};
  }
  FrameRead streaming_read_frame(std::uint64_t i) noexcept override {
    if (i >= streaming_length() || i >= frames_) return FrameRead::end();
    return FrameRead::frames(kFrame, kFrame);
  }
  std::uint64_t streaming_decoded_frames() const noexcept override { return frames_; }
  void streaming_set_position(std::uint64_t) noexcept override {}
  std::optional<std::string> streaming_take_error() override { return std::nullopt; }

 private:
  static constexpr Frame kFrame{0.25f, 0.25f};
  std::uint64_t frames_, guess_;
  std::shared_ptr<std::atomic<bool>> known_;
};

struct Harness {
  Mixer m = mixer_new(kRate, true, true);
  std::map<std::string, std::uint64_t> lengths;  // file name -> frames; missing = load error
  std::map<std::string, std::uint64_t> guesses;  // file name -> guessed length while not counted
  std::shared_ptr<std::atomic<bool>> counted = std::make_shared<std::atomic<bool>>(false);
  std::vector<QueueLoadRequest> requests;        // every request handed out
  std::optional<QueueLoadRequest> held;          // a request the "worker" sits on
  bool hold = false;
  std::uint64_t frames_rendered = 0;
  std::vector<Frame> master = std::vector<Frame>(BLOCK_FRAMES), phones = std::vector<Frame>(BLOCK_FRAMES);
  std::vector<FrameSource> sources = std::vector<FrameSource>(BLOCK_FRAMES);

  Harness() { m.microphone_muted = true; }
  Playout& q() { return m.playout; }

  void add(std::initializer_list<std::pair<const char*, double>> tracks) {
    std::vector<std::filesystem::path> ps;
    for (auto [name, seconds] : tracks) {
      if (seconds >= 0) lengths[name] = static_cast<std::uint64_t>(seconds * kRate);
      ps.push_back(test::track_path(name));
    }
    ASSERT_TRUE(playout_add_tracks(q(), ps));
  }

  void answer(const QueueLoadRequest& r) {
    auto it = lengths.find(r.title);
    Result<DeckTrack> result = it == lengths.end()
                                   ? Result<DeckTrack>(fail("Cannot open file: No such file or directory"))
                                   : Result<DeckTrack>(constant_track(it->second, 0.25f));
    if (auto g = guesses.find(r.title); result && g != guesses.end()) {
      result->frames.clear();
      result->source = std::make_unique<CountedSource>(it->second, g->second, counted);
    }
    playout_accept_loaded(q(), r, std::move(result), m.decks);
  }

  // One pass of the engine loop: serve the loader, then render one block.
  void pass() {
    if (auto r = playout_next_load(q())) {
      requests.push_back(*r);
      if (hold)
        held = *r;
      else
        answer(*r);
    }
    mixer_render(m, master, {}, phones, 0, sources);
    frames_rendered += BLOCK_FRAMES;
  }
  void release() {
    hold = false;
    if (held) answer(*std::exchange(held, std::nullopt));
  }
  template <typename Pred>
  bool run_until(Pred pred, std::uint64_t max_blocks = 20000) {
    for (std::uint64_t i = 0; i < max_blocks; ++i) {
      if (pred()) return true;
      pass();
    }
    return pred();
  }
};

}  // namespace

TEST(PlayoutAutomation, StartRequestsDeckAAndPlaysTheFirstTrack) {
  Harness h;
  h.add({{"A.wav", 10}, {"B.wav", 10}, {"C.wav", 10}});
  const auto gen = h.q().load_generation;
  playout_start(h.q(), h.m.decks);
  EXPECT_EQ(h.q().notice, "Preparing the first queued track\u2026");
  EXPECT_TRUE(h.q().active);
  EXPECT_EQ(h.q().load_generation, gen + 1);
  h.q().queue_crossfader = 0.5f;  // the start must put it on deck A's side
  h.pass();
  ASSERT_GE(h.requests.size(), 1u);
  EXPECT_EQ(h.requests[0].id, 1u);
  EXPECT_EQ(h.requests[0].deck, 0u);
  EXPECT_EQ(h.requests[0].title, "A.wav");
  EXPECT_EQ(h.requests[0].generation, gen + 1);
  EXPECT_TRUE(h.m.decks[0].playing);
  EXPECT_EQ(h.q().queue_crossfader, -1.0f);
  EXPECT_EQ(h.q().notice, "Playing A.wav.");
  ASSERT_TRUE(h.q().current);
  EXPECT_EQ(h.q().current->entry->id, 1u);
  EXPECT_EQ(h.q().selected, 2u);  // the selection left the track that started
  // The next entry goes to the other deck at once.
  h.pass();
  ASSERT_EQ(h.requests.size(), 2u);
  EXPECT_EQ(h.requests[1].id, 2u);
  EXPECT_EQ(h.requests[1].deck, 1u);
  EXPECT_TRUE(h.q().prepared);
  EXPECT_FALSE(h.m.decks[1].playing);
}

TEST(PlayoutAutomation, StartRefusalsAndPauseToggle) {
  Harness h;
  playout_start(h.q(), h.m.decks);
  EXPECT_EQ(h.q().notice, "The queue is empty.");
  EXPECT_FALSE(h.q().active);
  h.add({{"A.wav", 10}});
  load_deck_track(h.m.decks[1], constant_track(kRate, 0.1f));
  h.m.decks[1].playing = true;
  playout_start(h.q(), h.m.decks);
  EXPECT_EQ(h.q().notice, "Pause both manual decks before starting the queue.");
  EXPECT_FALSE(h.q().active);
}

// The fade starts at the frame where the current track has exactly the fade
// time left, lasts that long and moves the crossfader linearly.
TEST(PlayoutAutomation, FadePointAndLength) {
  struct Case {
    std::uint32_t setting;
    double first, second;
    std::uint64_t fade_frames;  // 0: cut at the end
  } cases[] = {
      {3, 10, 10, 3 * kRate},
      {10, 30, 8, 4 * kRate},   // half of the 8 s next track
      {10, 6, 30, 3 * kRate},   // half of the 6 s current track
      {0, 5, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    Harness h;
    h.q().crossfade_seconds = c.setting;
    h.add({{"A.wav", c.first}, {"B.wav", c.second}});
    playout_start(h.q(), h.m.decks);
    h.pass();  // A prepared and started at the first frame of this block
    const std::uint64_t a_start = 0;
    const std::uint64_t a_frames = static_cast<std::uint64_t>(c.first * kRate);
    ASSERT_TRUE(h.run_until([&] { return h.q().current && h.q().current->entry->title == "B.wav"; }));
    if (c.fade_frames == 0) {
      EXPECT_FALSE(h.q().fade);
      EXPECT_EQ(h.q().notice, "Playing B.wav.");
      EXPECT_EQ(h.q().queue_crossfader, 1.0f);
      EXPECT_FALSE(h.m.decks[0].playing);
      // The cut happens the frame after A's last one: B has played the rest of the block.
      const std::uint64_t b_start = a_start + a_frames;
      EXPECT_DOUBLE_EQ(h.m.decks[1].position, static_cast<double>(h.frames_rendered - b_start));
      continue;
    }
    ASSERT_TRUE(h.q().fade);
    const Crossfade f = *h.q().fade;
    EXPECT_EQ(f.total, c.fade_frames);
    EXPECT_EQ(f.outgoing_deck, 0u);
    EXPECT_EQ(f.from, -1.0f);
    EXPECT_EQ(f.to, 1.0f);
    EXPECT_EQ(h.frames_rendered - f.elapsed, a_start + a_frames - c.fade_frames);
    EXPECT_EQ(h.q().notice, "Crossfading into B.wav.");
    // Linear: the last frame of each block used elapsed - 1.
    for (int i = 0; i < 50 && h.q().fade; ++i) {
      const auto e = h.q().fade->elapsed;
      EXPECT_FLOAT_EQ(h.q().queue_crossfader, -1.0f + 2.0f * static_cast<float>(e - 1) / static_cast<float>(f.total));
      EXPECT_FLOAT_EQ(h.m.crossfader, h.q().queue_crossfader);
      h.pass();
    }
    ASSERT_TRUE(h.run_until([&] { return !h.q().fade; }));
    EXPECT_FALSE(h.m.decks[0].playing);
    EXPECT_TRUE(h.m.decks[1].playing);
    EXPECT_EQ(h.q().queue_crossfader, 1.0f);
    // The fade is over: the line says what plays now.
    EXPECT_EQ(h.q().notice, "Playing B.wav.");
  }
}

// A notice newer than the crossfade's (an edit of the queue) is not taken
// back when the fade ends.
TEST(PlayoutAutomation, ANewerNoticeOutlivesTheEndOfTheFade) {
  Harness h;
  h.q().crossfade_seconds = 2;
  h.add({{"A.wav", 5}, {"B.wav", 5}});
  playout_start(h.q(), h.m.decks);
  h.pass();
  ASSERT_TRUE(h.run_until([&] { return h.q().fade.has_value(); }));
  EXPECT_EQ(h.q().notice, "Crossfading into B.wav.");
  h.q().notice = "Removed C.wav from the queue.";
  ASSERT_TRUE(h.run_until([&] { return !h.q().fade; }));
  h.pass();
  EXPECT_EQ(h.q().notice, "Removed C.wav from the queue.");
}

// A current track still being counted plays on its guessed length; the fade
// point waits for the count and then falls by the real length: exactly on
// time when the count comes first, at once with the time left when it comes
// after the real fade point.
TEST(PlayoutAutomation, FadePointWaitsForALengthStillBeingCounted) {
  struct Case {
    double guess, counted_at;  // seconds; A is really 10 s long, the fade 3 s
    bool late;
  } cases[] = {{8, 6, false}, {14, 6, false}, {14, 8.5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guess + c.counted_at);
    Harness h;
    h.guesses["A.wav"] = static_cast<std::uint64_t>(c.guess * kRate);
    h.add({{"A.wav", 10}, {"B.wav", 10}});
    playout_start(h.q(), h.m.decks);
    h.pass();  // A started at frame 0
    ASSERT_FALSE(deck_length_known(h.m.decks[0]));
    const auto at = static_cast<std::uint64_t>(c.counted_at * kRate);
    ASSERT_TRUE(h.run_until([&] { return h.q().fade || h.frames_rendered >= at; }));
    EXPECT_FALSE(h.q().fade);  // not by the guess
    const std::uint64_t known_at = h.frames_rendered;
    h.counted->store(true);
    ASSERT_TRUE(h.run_until([&] { return h.q().fade.has_value(); }));
    const std::uint64_t start = h.frames_rendered - h.q().fade->elapsed;
    if (c.late) {
      EXPECT_EQ(start, known_at);
      EXPECT_EQ(h.q().fade->total, 10 * kRate - known_at);
    } else {
      EXPECT_EQ(start, 7 * kRate);
      EXPECT_EQ(h.q().fade->total, 3 * kRate);
    }
    ASSERT_TRUE(h.run_until([&] { return !h.q().fade; }));
    EXPECT_EQ(h.m.decks[0].position, 10.0 * kRate);
  }
}

TEST(PlayoutAutomation, FadeRequestAndLatePreparation) {
  {
    Harness h;
    h.add({{"A.wav", 60}, {"B.wav", 60}});
    playout_start(h.q(), h.m.decks);
    h.pass();
    h.pass();  // B prepared
    ASSERT_TRUE(h.q().prepared);
    playout_request_fade(h.q());
    EXPECT_TRUE(h.q().fade_now);
    h.pass();
    ASSERT_TRUE(h.q().fade);
    EXPECT_EQ(h.q().fade->total, 3u * kRate);
    EXPECT_FALSE(h.q().fade_now);
    playout_request_fade(h.q());  // refused during a fade
    EXPECT_FALSE(h.q().fade_now);
  }
  {
    // B arrives when A has 2 s left: a 2 s fade starts at once.
    Harness h;
    h.add({{"A.wav", 10}, {"B.wav", 10}});
    playout_start(h.q(), h.m.decks);
    h.pass();
    h.hold = true;
    ASSERT_TRUE(h.run_until([&] { return deck_time_left(h.m.decks[0]) <= 2.0; }));
    const double left = deck_time_left(h.m.decks[0]);
    EXPECT_FALSE(h.q().fade);
    h.release();
    h.pass();
    ASSERT_TRUE(h.q().fade);
    EXPECT_EQ(h.q().fade->total, static_cast<std::uint64_t>(std::llround(left * kRate)));
  }
  {
    // Refusals of the fade request.
    Harness h;
    h.add({{"A.wav", 60}, {"B.wav", 60}});
    playout_request_fade(h.q());  // not active
    EXPECT_FALSE(h.q().fade_now);
    playout_start(h.q(), h.m.decks);
    h.pass();
    playout_start(h.q(), h.m.decks);  // pause
    playout_request_fade(h.q());
    EXPECT_FALSE(h.q().fade_now);
    playout_start(h.q(), h.m.decks);  // resume
    playout_set_stop_after(h.q(), true);
    playout_request_fade(h.q());
    EXPECT_FALSE(h.q().fade_now);
  }
}

TEST(PlayoutAutomation, PauseFreezesTheFadeAndResumeRestartsBothDecks) {
  Harness h;
  h.add({{"A.wav", 8}, {"B.wav", 8}});
  playout_start(h.q(), h.m.decks);
  ASSERT_TRUE(h.run_until([&] { return h.q().fade && h.q().fade->elapsed > kRate; }));
  playout_start(h.q(), h.m.decks);
  EXPECT_EQ(h.q().notice, "Queue paused.");
  EXPECT_FALSE(h.m.decks[0].playing);
  EXPECT_FALSE(h.m.decks[1].playing);
  const Crossfade frozen = *h.q().fade;
  const float xf = h.q().queue_crossfader;
  const double pos_a = h.m.decks[0].position, pos_b = h.m.decks[1].position;
  for (int i = 0; i < 100; ++i) h.pass();
  ASSERT_TRUE(h.q().fade);
  EXPECT_EQ(h.q().fade->elapsed, frozen.elapsed);
  EXPECT_EQ(h.q().queue_crossfader, xf);
  EXPECT_EQ(h.m.decks[0].position, pos_a);
  EXPECT_EQ(h.m.decks[1].position, pos_b);
  playout_start(h.q(), h.m.decks);
  EXPECT_EQ(h.q().notice, "Queue resumed.");
  EXPECT_TRUE(h.m.decks[0].playing);
  EXPECT_TRUE(h.m.decks[1].playing);
  h.pass();
  EXPECT_EQ(h.q().fade->elapsed, frozen.elapsed + BLOCK_FRAMES);
}

TEST(PlayoutAutomation, StopReturnsTheInterruptedTrackWithItsId) {
  Harness h;
  h.add({{"A.wav", 10}, {"B.wav", 10}});
  playout_start(h.q(), h.m.decks);
  for (int i = 0; i < 10; ++i) h.pass();
  ASSERT_TRUE(h.q().current);
  const auto gen = h.q().load_generation;
  playout_stop(h.q(), h.m.decks);
  EXPECT_EQ(h.q().notice, "Queue stopped. The interrupted current track was returned to the queue.");
  EXPECT_FALSE(h.q().active);
  EXPECT_FALSE(h.q().current);
  EXPECT_FALSE(h.q().prepared);
  EXPECT_EQ(h.q().load_generation, gen + 1);
  ASSERT_EQ(h.q().upcoming.size(), 2u);
  EXPECT_EQ(h.q().upcoming[0]->id, 1u);
  EXPECT_EQ(h.q().upcoming[0]->title, "A.wav");
  EXPECT_FALSE(h.m.decks[0].playing);
  EXPECT_FALSE(h.m.decks[1].playing);

  // Restarting begins again on deck A, with the returned entry.
  playout_start(h.q(), h.m.decks);
  h.pass();
  EXPECT_EQ(h.requests.back().id, 1u);
  EXPECT_EQ(h.requests.back().deck, 0u);

  // Stopping while preparing leaves the list alone; stopping when idle says nothing.
  Harness p;
  p.add({{"A.wav", 10}});
  playout_start(p.q(), p.m.decks);
  playout_stop(p.q(), p.m.decks);
  EXPECT_EQ(p.q().notice, "Queue stopped. The interrupted current track was returned to the queue.");
  EXPECT_EQ(p.q().upcoming.size(), 1u);
  const auto rev = p.q().revision;
  playout_stop(p.q(), p.m.decks);
  EXPECT_EQ(p.q().revision, rev);
}

TEST(PlayoutAutomation, StopAfterCurrentAndQueueFinished) {
  {
    Harness h;
    h.add({{"A.wav", 4}, {"B.wav", 4}});
    playout_start(h.q(), h.m.decks);
    h.pass();  // A plays; B is requested on the next pass only
    playout_set_stop_after(h.q(), true);
    EXPECT_EQ(h.q().notice, "The queue will stop after the current track, without starting the next fade.");
    ASSERT_TRUE(h.run_until([&] { return !h.q().active; }));
    EXPECT_EQ(h.requests.size(), 1u);  // B was never loaded
    EXPECT_EQ(h.q().notice, "Stopped after the track. Play queue to continue.");
    EXPECT_FALSE(h.q().stop_after_current);
    EXPECT_EQ(h.q().upcoming.size(), 1u);
    playout_set_stop_after(h.q(), false);
    EXPECT_EQ(h.q().notice, "Continuous queue playback restored.");
  }
  {
    // Set once the next track is already prepared: it is not started, no fade.
    Harness h;
    h.add({{"A.wav", 4}, {"B.wav", 4}});
    playout_start(h.q(), h.m.decks);
    h.pass();
    h.pass();
    ASSERT_TRUE(h.q().prepared);
    playout_set_stop_after(h.q(), true);
    bool faded = false;
    ASSERT_TRUE(h.run_until([&] {
      faded = faded || h.q().fade.has_value();
      return !h.q().active;
    }));
    EXPECT_FALSE(faded);
    EXPECT_FALSE(h.m.decks[1].playing);
    EXPECT_EQ(h.q().notice, "Stopped after the track. Play queue to continue.");
  }
  {
    Harness h;
    h.add({{"A.wav", 2}, {"B.wav", 2}});
    playout_start(h.q(), h.m.decks);
    ASSERT_TRUE(h.run_until([&] { return !h.q().active; }));
    EXPECT_EQ(h.q().notice, "Queue finished.");
    EXPECT_TRUE(h.q().upcoming.empty());
    EXPECT_FALSE(h.q().current);
    EXPECT_FALSE(h.q().selected);
  }
}

TEST(PlayoutAutomation, LoadFailures) {
  {
    // The first track fails: the queue stops at once and names it.
    Harness h;
    h.add({{"missing.wav", -1}, {"B.wav", 4}});
    playout_start(h.q(), h.m.decks);
    h.pass();
    EXPECT_FALSE(h.q().active);
    EXPECT_EQ(h.q().notice,
              "Cannot play missing.wav: Cannot open file: No such file or directory. Remove it or retry the queue.");
    EXPECT_FALSE(h.q().load_failure);
    EXPECT_EQ(h.q().upcoming.size(), 2u);
  }
  {
    // The second fails while the first plays: no more loads, the first plays
    // out, then the queue stops repeating the message.
    Harness h;
    h.add({{"A.wav", 3}, {"missing.wav", -1}, {"C.wav", 3}});
    playout_start(h.q(), h.m.decks);
    h.pass();
    h.pass();
    const std::string message =
        "Cannot play missing.wav: Cannot open file: No such file or directory. Remove it or retry the queue.";
    EXPECT_EQ(h.q().notice, message);
    EXPECT_TRUE(h.q().active);
    ASSERT_TRUE(h.run_until([&] { return !h.q().active; }));
    EXPECT_EQ(h.requests.size(), 2u);
    EXPECT_EQ(h.q().notice, message);
    EXPECT_EQ(h.q().upcoming.front()->title, "missing.wav");
  }
  {
    // Removing the failed entry lets the automation go on with the next.
    Harness h;
    h.add({{"A.wav", 3}, {"missing.wav", -1}, {"C.wav", 3}});
    playout_start(h.q(), h.m.decks);
    h.pass();
    h.pass();
    ASSERT_TRUE(h.q().load_failure);
    playout_remove(h.q(), 2);
    h.pass();
    EXPECT_EQ(h.requests.back().title, "C.wav");
    EXPECT_EQ(h.requests.back().deck, 1u);
  }
}

TEST(PlayoutAutomation, StaleResultsAreDropped) {
  Harness h;
  h.add({{"A.wav", 10}, {"B.wav", 10}, {"C.wav", 10}});
  playout_start(h.q(), h.m.decks);
  h.pass();
  h.hold = true;
  h.pass();  // request for B (id 2) held by the "worker"
  ASSERT_TRUE(h.held);
  EXPECT_EQ(h.held->id, 2u);
  playout_remove(h.q(), 2);  // front edit: the held work is worthless
  const auto rev = h.q().revision;
  h.release();
  EXPECT_FALSE(h.q().prepared);
  EXPECT_EQ(h.q().revision, rev);
  EXPECT_EQ(h.m.decks[1].track, std::nullopt);
  h.pass();
  EXPECT_EQ(h.requests.back().id, 3u);
  EXPECT_EQ(h.requests.back().generation, h.q().load_generation);
}

TEST(PlayoutAutomation, PlayingTheMovedEntryDropsItsMoveRecord) {
  Harness h;
  h.add({{"A.wav", 10}, {"B.wav", 10}});
  playout_move(h.q(), 2, 0);
  playout_start(h.q(), h.m.decks);
  h.pass();
  ASSERT_TRUE(h.q().current);
  EXPECT_EQ(h.q().current->entry->id, 2u);
  EXPECT_FALSE(h.q().last_edit);
}

TEST(PlayoutAutomation, OnAirDeckDuringAFade) {
  Harness h;
  h.add({{"A.wav", 4}, {"B.wav", 4}});
  playout_start(h.q(), h.m.decks);
  ASSERT_TRUE(h.run_until([&] { return h.q().fade.has_value(); }));
  const std::uint64_t total = h.q().fade->total;
  while (h.q().fade) {
    const std::uint64_t before = h.q().fade->elapsed;
    h.pass();
    for (std::size_t i = 0; i < BLOCK_FRAMES; ++i) {
      const std::uint64_t e = before + i;
      if (e >= total) break;
      EXPECT_EQ(h.sources[i].deck, e < total - total / 2 ? 0u : 1u) << e;
    }
  }
}

TEST(PlayoutAutomation, TimeLeftAndHalfLength) {
  Deck d = deck_new(kRate, true);
  EXPECT_EQ(deck_time_left(d), 0.0);
  EXPECT_EQ(deck_half_length(d), 0.0);
  DeckTrack t = constant_track(44100 * 10, 0.1f);
  t.sample_rate = 44100;
  load_deck_track(d, std::move(t));
  d.position = 44100 * 4;
  EXPECT_DOUBLE_EQ(deck_time_left(d), 6.0);
  EXPECT_DOUBLE_EQ(deck_half_length(d), 5.0);
  d.tempo_percent = 5.0;
  EXPECT_DOUBLE_EQ(deck_time_left(d), 6.0 / 1.05);
  EXPECT_DOUBLE_EQ(deck_half_length(d), 5.0);
  d.failed = true;
  EXPECT_EQ(deck_time_left(d), 0.0);
}
}  // namespace playout_automation_test
