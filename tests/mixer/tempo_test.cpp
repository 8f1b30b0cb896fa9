#include "mixer/tempo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "mixer/deck.h"

using namespace tarvik;
using namespace std::chrono_literals;

namespace tempo_test {
namespace {

DeckTrack sine_track(double seconds, double hz, std::uint32_t rate = 48000) {
  DeckTrack t;
  t.sample_rate = rate;
  const auto n = static_cast<std::size_t>(seconds * rate);
  t.frames.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float s = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate));
    t.frames[i] = {s, s};
  }
  return t;
}

// Plays `count` output frames the way the render does, waiting out Pending
// answers (the worker is filling its ring).
std::vector<Frame> play(Deck& d, std::size_t count, std::vector<double>* positions = nullptr) {
  std::vector<Frame> out;
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (out.size() < count && std::chrono::steady_clock::now() < give_up) {
    FrameRead r = next_deck_frame(d);
    if (r.kind == FrameReadKind::Pending) {
      std::this_thread::sleep_for(100us);
      continue;
    }
    if (r.kind != FrameReadKind::Frames) {
      if (d.playing) {
        if (r.kind == FrameReadKind::End) d.position = static_cast<double>(deck_length(d));
        d.failed = r.kind == FrameReadKind::Failed;
        d.playing = false;
      }
      break;
    }
    out.push_back(read_deck_frame(d, r, d.sample_rate));
    if (positions) positions->push_back(d.position);
  }
  return out;
}

double zero_crossing_hz(const std::vector<Frame>& f, std::uint32_t rate) {
  int crossings = 0;
  for (std::size_t i = 1; i < f.size(); ++i)
    if ((f[i - 1].left < 0) != (f[i].left < 0)) ++crossings;
  return crossings / 2.0 / (static_cast<double>(f.size()) / rate);
}

void wait_for_workers(int count) {
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (tempo_workers_alive() != count && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
}

// Plays blocks of 256 frames after a tempo change, each once the stage's ring
// holds `ready` items (a worker that keeps up), asserting that no frame is
// missing; appends to out (and positions, when given).
void play_blocks(Deck& d, int blocks, std::size_t ready, std::vector<Frame>& out, std::size_t change,
                 std::vector<double>* positions = nullptr) {
  for (int block = 0; block < blocks; ++block) {
    const auto give_up = std::chrono::steady_clock::now() + 2s;
    while (d.tempo_stage->ring->occupied() < ready && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(200us);
    for (int i = 0; i < 256; ++i) {
      const FrameRead r = next_deck_frame(d);
      ASSERT_EQ(r.kind, FrameReadKind::Frames) << "frame " << out.size() - change << " after the change";
      out.push_back(read_deck_frame(d, r, 48000));
      if (positions) positions->push_back(d.position);
    }
  }
}

}  // namespace

TEST(TempoWorker, PlusEightPercentIsFasterWithThePitchUnchanged) {
  Deck d = deck_new(48000, true);
  load_deck_track(d, sine_track(10, 1000));
  set_deck_tempo(d, 8.0);
  ASSERT_TRUE(d.tempo_stage);
  EXPECT_EQ(d.tempo_percent, 8.0);
  d.playing = true;
  std::vector<double> pos;
  auto out = play(d, 48000 * 3, &pos);
  ASSERT_EQ(out.size(), 48000u * 3);
  // Source frames per output frame over the last two seconds.
  const double rate = (pos.back() - pos[48000]) / (pos.size() - 1 - 48000);
  std::printf("advance %.5f source frames per output frame at +8%%\n", rate);
  EXPECT_NEAR(rate, 1.08, 0.002);
  std::vector<Frame> tail(out.begin() + 48000, out.end());
  EXPECT_NEAR(zero_crossing_hz(tail, 48000), 1000.0, 5.0);
}

TEST(TempoWorker, SeekDropsEveryFrameFromBefore) {
  Deck d = deck_new(48000, true);
  load_deck_track(d, sine_track(20, 440));
  set_deck_tempo(d, -5.0);
  d.playing = true;
  play(d, 4800);
  seek_deck(d, 12.0);
  std::vector<double> pos;
  play(d, 9600, &pos);
  ASSERT_FALSE(pos.empty());
  for (double p : pos) ASSERT_GE(p, 12.0 * 48000) << "a frame from before the seek";
  EXPECT_LT(pos.front(), 12.0 * 48000 + 2000);
}

TEST(TempoWorker, TrackEndStopsTheDeckAtItsLength) {
  Deck d = deck_new(48000, true);
  load_deck_track(d, sine_track(1, 440));
  set_deck_tempo(d, 4.0);
  d.playing = true;
  play(d, 48000 * 2);
  EXPECT_FALSE(d.playing);
  EXPECT_FALSE(d.failed);
  EXPECT_EQ(d.position, 48000.0);
}

TEST(TempoWorker, SameTempoAgainKeepsTheWorkerAndALoadEndsIt) {
  wait_for_workers(0);
  const int before = tempo_workers_alive();
  Deck d = deck_new(48000, true);
  load_deck_track(d, sine_track(5, 440));
  set_deck_tempo(d, 2.5);
  TempoStage* stage = d.tempo_stage.get();
  set_deck_tempo(d, 2.5);
  set_deck_tempo(d, 0.0);  // back to 0 keeps the worker at ratio 1
  EXPECT_EQ(d.tempo_stage.get(), stage);
  EXPECT_EQ(stage->control->tempo_ratio.load(), 1.0);
  EXPECT_EQ(tempo_workers_alive(), before + 1);
  EXPECT_EQ(deck_length(d), 5u * 48000);
  load_deck_track(d, sine_track(1, 440));
  EXPECT_FALSE(d.tempo_stage);
  EXPECT_EQ(d.tempo_percent, 0.0);
  const auto t0 = std::chrono::steady_clock::now();
  wait_for_workers(before);
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("tempo worker ended %.2f ms after the load\n", ms);
  EXPECT_EQ(tempo_workers_alive(), before);
}

TEST(TempoWorker, RampsTowardANewRatioInSmallSteps) {
  Deck d = deck_new(48000, true);
  load_deck_track(d, sine_track(20, 440));
  set_deck_tempo(d, 0.1);  // the worker starts at 1.001 at once
  d.playing = true;
  play(d, 9600);
  set_deck_tempo(d, 8.0);
  std::vector<double> pos;
  play(d, 48000, &pos);
  // Right after the change the deck still moves at about the old speed; the
  // full ratio is reached only after about 40 batches of 256 frames.
  const double early = (pos[1000] - pos[0]) / 1000.0;
  const double late = (pos.back() - pos[pos.size() - 4801]) / 4800.0;
  EXPECT_LT(early, 1.04);
  EXPECT_NEAR(late, 1.08, 0.003);
}

// The first tempo change of a playing deck: the deck plays on from its own
// frames until the new stage has frames, then crosses over, so the music never
// stops or fades in. Blocks after the change are rendered only once the stage's
// ring could serve one, as an engine keeping time with a prompt worker would.
TEST(TempoWorker, FirstChangeDuringPlayLeavesNoSilence) {
  struct Case {
    std::uint32_t rate;
    double percent;
  };
  for (const Case& c : {Case{48000, 6.0}, Case{44100, -4.0}}) {
    Deck d = deck_new(48000, true);
    load_deck_track(d, sine_track(10, 1000, c.rate));
    d.playing = true;
    std::vector<Frame> out = play(d, 9600);
    const std::size_t change = out.size();
    set_deck_tempo(d, c.percent);
    ASSERT_TRUE(d.tempo_stage);
    ASSERT_NO_FATAL_FAILURE(play_blocks(d, 60, 256, out, change)) << c.rate << " Hz";
    // One period of the tone per 48 frames: its RMS is 0.354 wherever it plays.
    // Stretched and unstretched frames of a pure tone may meet out of phase,
    // which costs a dB or two in the crossover; a gap or a fade from silence
    // takes a millisecond far below 0.2.
    float lowest = 1.0f;
    std::size_t at = 0;
    for (std::size_t w = change - 4800; w + 48 <= out.size(); w += 12) {
      double sum = 0;
      for (std::size_t i = w; i < w + 48; ++i) sum += out[i].left * out[i].left;
      const float rms = static_cast<float>(std::sqrt(sum / 48));
      if (rms < lowest) lowest = rms, at = w;
    }
    std::printf("%u Hz, %+.1f %%: lowest 1 ms RMS %.3f at frame %+lld of the change\n", c.rate, c.percent, lowest,
                static_cast<long long>(at) - static_cast<long long>(change));
    EXPECT_GT(lowest, 0.2f) << c.rate;
    EXPECT_FALSE(d.handover.active) << c.rate;  // the stage alone plays by now
    // And the new tempo holds: over the last 0.1 s the deck moves at the ratio.
    const double before = d.position;
    play(d, 4800);
    EXPECT_NEAR((d.position - before) / 4800.0, (1.0 + c.percent / 100.0) * c.rate / 48000.0, 0.01) << c.rate;
  }
}

// The crossover into the stage keeps the level: the stage's frames are lined
// up with the deck's own, so a tone, two tones and a chord with a moving level
// come through the first tempo change without a dip. Each window spans one
// period of the signal; a dip is a window below both the 10-20 ms before and
// the 10-20 ms after it.
TEST(TempoWorker, FirstChangeCrossesOverWithoutADip) {
  struct Signal {
    const char* name;
    std::vector<double> hz;
    double envelope_hz;  // a slow swell of the level, 0 for a steady one
    std::size_t period;  // frames in which the signal repeats (at a steady level)
  };
  const Signal signals[] = {
      {"1 kHz tone", {1000}, 0.0, 48},
      {"1 kHz + 1.5 kHz", {1000, 1500}, 0.0, 96},
      {"chord with a swell", {1000, 1250, 1500}, 1.5, 192},
  };
  for (const Signal& sig : signals) {
    for (const double percent : {0.1, 3.0, -8.0}) {
      SCOPED_TRACE(testing::Message() << sig.name << ", " << percent << " %");
      DeckTrack t;
      t.sample_rate = 48000;
      t.frames.resize(3 * 48000);
      for (std::size_t i = 0; i < t.frames.size(); ++i) {
        const double time = static_cast<double>(i) / 48000;
        double v = 0;
        for (const double hz : sig.hz) v += std::sin(2 * std::numbers::pi * hz * time);
        v *= 0.6 / static_cast<double>(sig.hz.size());
        if (sig.envelope_hz > 0) v *= 0.75 + 0.25 * std::sin(2 * std::numbers::pi * sig.envelope_hz * time);
        t.frames[i] = {static_cast<float>(v), static_cast<float>(v)};
      }
      Deck d = deck_new(48000, true);
      load_deck_track(d, std::move(t));
      d.playing = true;
      std::vector<double> positions;
      std::vector<Frame> out = play(d, 9600, &positions);
      const std::size_t change = out.size();
      set_deck_tempo(d, percent);
      ASSERT_TRUE(d.tempo_stage);
      ASSERT_NO_FATAL_FAILURE(play_blocks(d, 48, 1536, out, change, &positions));
      EXPECT_FALSE(d.handover.active);
      EXPECT_TRUE(d.handover.lined_up);

      const std::size_t p = sig.period, hop = 12, side = 480;
      std::vector<double> rms;
      for (std::size_t w = 0; w + p <= out.size(); w += hop) {
        double sum = 0;
        for (std::size_t i = w; i < w + p; ++i) sum += out[i].left * out[i].left;
        rms.push_back(std::sqrt(sum / static_cast<double>(p)));
      }
      auto mean = [&](std::size_t from, std::size_t to) {
        double sum = 0;
        for (std::size_t i = from; i < to; ++i) sum += rms[i];
        return sum / static_cast<double>(to - from);
      };
      const std::size_t near = side / hop, far = 2 * side / hop;
      double worst = 0;
      std::size_t at = 0;
      for (std::size_t i = far; i + far + p / hop < rms.size(); ++i) {
        const double around = std::min(mean(i - far, i - near), mean(i + near + p / hop, i + far + p / hop));
        const double db = 20 * std::log10(rms[i] / around);
        if (db < worst) worst = db, at = i * hop;
      }
      std::printf("%s, %+.1f %%: deepest window %.2f dB at frame %+lld of the change\n", sig.name, percent, worst,
                  static_cast<long long>(at) - static_cast<long long>(change));
      EXPECT_GT(worst, -1.5);

      // The position is what the frames played stand for: it moves by about
      // a frame per frame, apart from the one step where the stage's frames
      // were lined up, which stays within the range searched.
      double biggest = 0;
      int jumps = 0;
      for (std::size_t i = 1; i < positions.size(); ++i) {
        const double step = positions[i] - positions[i - 1];
        if (step > 0.9 && step < 1.1) continue;
        ++jumps;
        biggest = std::max(biggest, std::abs(step - 1.0));
      }
      std::printf("  position: %d step(s) off a frame, the largest by %.2f frames\n", jumps, biggest);
      EXPECT_LE(jumps, 1);
      EXPECT_LT(biggest, kTempoAlignLag * 1.1);
    }
  }
}

// While the stage's frames are being lined up or the crossover waits, a seek
// lands exactly on its target and plays from there, and a second tempo change
// reaches the new ratio.
TEST(TempoWorker, SeekAndNewTempoDuringTheHandover) {
  for (const bool seek : {true, false}) {
    SCOPED_TRACE(seek ? "seek" : "new tempo");
    Deck d = deck_new(48000, true);
    load_deck_track(d, sine_track(10, 1000));
    d.playing = true;
    play(d, 4800);
    set_deck_tempo(d, 3.0);
    ASSERT_TRUE(d.tempo_stage);
    std::vector<Frame> out;
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (d.handover.phase != HandoverPhase::Waiting && d.handover.active &&
           std::chrono::steady_clock::now() < give_up) {
      if (d.tempo_stage->ring->occupied() < 1024) {
        std::this_thread::sleep_for(200us);
        continue;
      }
      const FrameRead r = next_deck_frame(d);
      ASSERT_EQ(r.kind, FrameReadKind::Frames);
      out.push_back(read_deck_frame(d, r, 48000));
    }
    ASSERT_EQ(d.handover.phase, HandoverPhase::Waiting);
    ASSERT_TRUE(d.handover.active);
    if (seek) {
      seek_deck(d, 2.0);
      EXPECT_EQ(d.position, 96000.0);
      EXPECT_FALSE(d.handover.active);
      std::vector<double> positions;
      const std::vector<Frame> after = play(d, 4800, &positions);
      ASSERT_EQ(after.size(), 4800u);
      // From the target on, at the new tempo, and the tone plays on.
      EXPECT_GT(positions.front(), 96000.0);
      EXPECT_LT(positions.front(), 96000.0 + 2.0);
      EXPECT_NEAR((positions.back() - positions.front()) / 4799.0, 1.03, 0.01);
      EXPECT_NEAR(zero_crossing_hz(after, 48000), 1000.0, 15.0);
    } else {
      set_deck_tempo(d, -4.0);
      play(d, 48000);  // the worker ramps over about 0.2 s
      const double before = d.position;
      play(d, 4800);
      EXPECT_FALSE(d.handover.active);
      EXPECT_NEAR((d.position - before) / 4800.0, 0.96, 0.003);
    }
  }
}
}  // namespace tempo_test
