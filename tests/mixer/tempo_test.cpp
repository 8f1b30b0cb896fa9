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
    for (int block = 0; block < 60; ++block) {
      const auto give_up = std::chrono::steady_clock::now() + 2s;
      while (d.tempo_stage->ring->occupied() < 256 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(200us);
      for (int i = 0; i < 256; ++i) {
        const FrameRead r = next_deck_frame(d);
        ASSERT_EQ(r.kind, FrameReadKind::Frames) << c.rate << " Hz: frame " << out.size() - change << " after the change";
        out.push_back(read_deck_frame(d, r, 48000));
      }
    }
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
