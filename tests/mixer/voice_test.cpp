/*
 * Feeds synthetic samples through the voice filter and compressor, and through the ducking that
 * follows their detector, then checks the gains and the state left behind. Settings come first:
 * set_voice_processing or refresh_ducking prepares a state, and process_voice or step_ducking then
 * advances it one frame per call. The detector value from the voice step is what ducking takes as
 * input. The closing tests run the whole mixer and compare block processing with the
 * frame-by-frame result.
 */
#include "mixer/voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "mixer/mixer_render.h"

using namespace tarvik;

TEST(VoiceFilter, OnlyTheListedCornersSwitchTheFilterOn) {
  struct Case {
    // A corner off the list turns the filter off instead of moving to a neighbour: 90 gives 0, not
    // 80 or 100.
    std::uint32_t in, used;
  } cases[] = {{90, 0}, {70, 70}, {80, 80}, {100, 100}, {120, 120}, {0, 0}, {1000, 0}};
  for (auto c : cases) {
    VoiceProcessor v = voice_new(48000);
    set_voice_processing(v, c.in, 0);
    EXPECT_EQ(v.highpass_hz, c.used) << c.in;
  }
  VoiceProcessor v = voice_new(48000);
  set_voice_processing(v, 120, 0);
  // Second-order high-pass coefficients for 120 Hz, divided by d. The rounded 1.414 matters:
  // EXPECT_DOUBLE_EQ allows only 4 units in the last place, so an exact square root of 2 would
  // fail.
  const double w = 2.0 * std::numbers::pi * 120.0 / 48000.0;
  const double d = 1.0 + std::sin(w) / 1.414;
  EXPECT_DOUBLE_EQ(v.b0, (1.0 + std::cos(w)) / (2.0 * d));
  EXPECT_DOUBLE_EQ(v.a1, -2.0 * std::cos(w) / d);
}

TEST(VoiceFilter, RemovesRumbleAndKeepsSpeech) {
  auto gain_at = [](double hz) {
    VoiceProcessor v = voice_new(48000);
    set_voice_processing(v, 100, 0);
    float peak = 0.0f;
    for (int i = 0; i < 48000; ++i) {
      const float x = static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / 48000.0));
      const auto out = process_voice(v, x, x);
      // The input peaks at 1, so the output peak is the gain. The first half second is skipped
      // because the filter's start-up transient would count as a peak.
      if (i > 24000) peak = std::max(peak, std::fabs(out.left));
    }
    return peak;
  };
  // A second-order slope with its corner at 100 Hz leaves about (20/100)² = 0.04 at 20 Hz; a
  // first-order one would leave about 0.2 and fail.
  EXPECT_LT(gain_at(20.0), 0.1f);
  EXPECT_NEAR(gain_at(1000.0), 1.0f, 0.02f);
}

TEST(VoiceCompressor, MakeUpGainOfEachPreset) {
  VoiceProcessor v = voice_new(48000);
  // The target follows from the preset alone, so it can be read before any sample is processed.
  set_voice_processing(v, 0, 1);
  EXPECT_NEAR(v.makeup_target_db, 5.4, 1e-12);
  set_voice_processing(v, 0, 2);
  EXPECT_NEAR(v.makeup_target_db, 10.8, 1e-12);
  set_voice_processing(v, 0, 0);
  EXPECT_EQ(v.makeup_target_db, 0.0);
}

TEST(VoiceCompressor, SteadyMinus8dBFSThroughPreset1SettlesAtPlus04dB) {
  VoiceProcessor v = voice_new(48000);
  // The filter has to stay off here: the input is a constant, which a high-pass would remove.
  set_voice_processing(v, 0, 1);
  const float x = static_cast<float>(std::pow(10.0, -8.0 / 20.0));
  VoiceOutput out{};
  for (int i = 0; i < 48000 * 3; ++i) out = process_voice(v, x, x);
  // The net +0.4 dB is the preset's 5.4 dB of make-up less 5.0 dB of gain reduction.
  EXPECT_NEAR(20.0 * std::log10(out.left / x), 0.4, 0.01);
  EXPECT_NEAR(out.detector, x, 1e-7f);  // the detector is taken before the compressor
}

TEST(VoiceCompressor, SameSettingsAgainLeaveTheStateAlone) {
  VoiceProcessor v = voice_new(48000);
  set_voice_processing(v, 80, 2);
  // Moves the state away from its initial values; otherwise a reset by the second call would go
  // unnoticed.
  for (int i = 0; i < 1000; ++i) process_voice(v, 0.9f, -0.9f);
  const VoiceProcessor before = v;
  set_voice_processing(v, 80, 2);
  EXPECT_EQ(v.filter_state, before.filter_state);
  EXPECT_EQ(v.gain_db, before.gain_db);
  EXPECT_EQ(v.makeup_db, before.makeup_db);
}

TEST(VoiceInput, NonFiniteSamplesCountAsSilence) {
  VoiceProcessor v = voice_new(48000);
  set_voice_processing(v, 100, 1);
  // Both stages are on, because a NaN that entered the recursive filter's state would stay there
  // and spoil the frames after it.
  const auto out = process_voice(v, std::nanf(""), INFINITY);
  EXPECT_EQ(out.left, 0.0f);
  EXPECT_EQ(out.right, 0.0f);
  EXPECT_EQ(out.detector, 0.0f);
}

namespace {
DuckingState derived(DuckingSettings s = {}) {
  DuckingState d = ducking_new(48000);
  refresh_ducking(d, s, 48000);
  return d;
}
}  // namespace

TEST(Ducking, QuietVoiceUnderTheThresholdDoesNotDuck) {
  DuckingState d = derived();
  for (int i = 0; i < 48000; ++i) {
    const float x = 0.01f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0));
    step_ducking(d, x, false);
    // Checked on each frame, since a short trigger could be over before the final gain is read.
    ASSERT_FALSE(d.holding) << i;
  }
  EXPECT_EQ(d.duck_gain, 1.0f);
}

TEST(Ducking, HoldsFor13440FramesAfterTheEnvelopeLastReachedTheThreshold) {
  DuckingState d = derived();
  EXPECT_EQ(d.hold_frames, 13440u);
  for (int i = 0; i < 9600; ++i) step_ducking(d, 0.5f, false);
  ASSERT_TRUE(d.holding);
  EXPECT_NEAR(d.duck_gain, std::pow(10.0f, -12.0f / 20.0f), 1e-3f);  // 0.251
  long last_above = -1, released = -1;
  for (long i = 0; i < 48000 && released < 0; ++i) {
    // Read before the step, which may change holding. While holding, the threshold is 0.398 times
    // as high, 4 dB lower in power, so the hold is counted from the last frame at or above that
    // lower level.
    const float threshold = d.holding ? d.threshold_power * 0.39810717f : d.threshold_power;
    step_ducking(d, 0.0f, false);
    if (d.envelope >= threshold) last_above = i;
    if (!d.holding) released = i;
  }
  ASSERT_GE(last_above, 0);
  // 13440 frames are 280 ms at 48 kHz. If the hold never ends, released stays -1 and the
  // difference is negative, so the test fails.
  EXPECT_EQ(released - last_above, 13440);
}

TEST(Ducking, MuteReleasesAtOnceAndClearsTheEnvelope) {
  DuckingState d = derived();
  for (int i = 0; i < 4800; ++i) step_ducking(d, 0.5f, false);
  const float ducked = d.duck_gain;
  // The sample is still loud, so this shows that mute overrides the input and skips the hold.
  step_ducking(d, 0.5f, true);
  EXPECT_FALSE(d.holding);
  EXPECT_EQ(d.envelope, 0.0f);
  EXPECT_GT(d.duck_gain, ducked);  // rising with the release coefficient
}

TEST(Ducking, SettingsAreClampedWhenDerived) {
  struct Case {
    // Each pair sets an out-of-range value beside the limit it is clamped to: -70 to -60, 0 to -3,
    // 1 to 20 and 9000 to 3000. Exact equality holds because both sides go through the same
    // arithmetic after clamping.
    DuckingSettings given, same_as;
  } cases[] = {
      {{-70.0f, -12.0f, 80.0f, 900.0f, true}, {-60.0f, -12.0f, 80.0f, 900.0f, true}},
      {{-42.0f, 0.0f, 80.0f, 900.0f, true}, {-42.0f, -3.0f, 80.0f, 900.0f, true}},
      {{-42.0f, -12.0f, 1.0f, 9000.0f, true}, {-42.0f, -12.0f, 20.0f, 3000.0f, true}},
  };
  for (auto& c : cases) {
    const DuckingState a = derived(c.given), b = derived(c.same_as);
    EXPECT_EQ(a.threshold_power, b.threshold_power);
    EXPECT_EQ(a.duck_level, b.duck_level);
    EXPECT_EQ(a.attack_coef, b.attack_coef);
    EXPECT_EQ(a.release_coef, b.release_coef);
    EXPECT_EQ(a.applied, c.given);  // the settings keep what was written
  }
}

TEST(Ducking, VoiceLowersOnlyTheDecksInTheMixer) {
  Mixer m = mixer_new(48000, false, true);
  m.crossfader = -1.0f;
  m.master_volume = 1.0f;
  DeckTrack t;
  t.frames.assign(48000 * 4, Frame{0.5f, 0.5f});
  load_deck_track(m.decks[0], std::move(t));
  m.decks[0].playing = true;
  std::vector<Frame> master(256), phones(256), voice(256, Frame{0.3f, 0.3f}), none;
  std::vector<FrameSource> src(256);
  // 60 blocks of 256 frames last 320 ms, enough for the ducking to reach its full depth.
  for (int b = 0; b < 60; ++b) mixer_render(m, master, voice, phones, 0, src);
  EXPECT_TRUE(m.ducking_active);
  // Deck 0.5 ducked by -12 dB plus the voice 0.3, unlimited below the ceiling.
  EXPECT_NEAR(master.back().left, 0.5f * 0.2512f + 0.3f, 2e-3f);
  // An empty voice span stands for no input. These 128,000 frames outlast the hold and the
  // release, and with the first 15,360 still fit in the track's 192,000, so the deck has not run
  // out.
  for (int b = 0; b < 500; ++b) mixer_render(m, master, none, phones, 0, src);
  EXPECT_FALSE(m.ducking_active);
  EXPECT_NEAR(master.back().left, 0.5f, 2e-3f);
}

// The block render runs the voice chain a run of frames at a time: runs of
// every length give exactly what one frame at a time gives (filter,
// compressor and ducking), input shorter than the run counting as silence.
TEST(VoiceInput, RunsOfFramesMatchFrameByFrame) {
  std::vector<Frame> in(1500);
  for (std::size_t i = 0; i < in.size(); ++i) {
    // The drop from 0.6 to 0.01 at frame 700 makes the gain stages work on both loud and quiet
    // input.
    const float s = std::sin(0.02f * static_cast<float>(i)) * (i < 700 ? 0.6f : 0.01f);
    in[i] = {s, 0.8f * s};
  }
  in[50].left = INFINITY;
  // Gives each run length a fresh, identical starting state, so no pass inherits anything from the
  // one before.
  const auto make = [] {
    VoiceProcessor v = voice_new(48000);
    set_voice_processing(v, 100, 2);
    DuckingState d = ducking_new(48000);
    refresh_ducking(d, DuckingSettings{}, 48000);
    return std::pair{v, d};
  };
  auto [v1, d1] = make();
  std::vector<VoiceOutput> expected;
  std::vector<float> expected_duck;
  for (std::size_t i = 0; i < in.size() + 100; ++i) {  // the last 100 frames have no input
    const Frame f = i < in.size() ? in[i] : Frame{};
    expected.push_back(process_voice(v1, f.left, f.right));
    expected_duck.push_back(step_ducking(d1, expected.back().detector, false));
  }
  // 7 and 256 do not divide the 1600 frames, so the last run is short; 100 ends a run exactly
  // where the input stops, and the other lengths cross that point.
  for (std::size_t size : {7u, 64u, 100u, 256u}) {
    auto [v, d] = make();
    std::vector<VoiceOutput> got(expected.size());
    std::vector<float> duck(expected.size());
    for (std::size_t at = 0; at < got.size(); at += size) {
      const std::size_t n = std::min(size, got.size() - at);
      // At length 64 the run starting at 1472 gets only the 28 frames left. Later runs get an
      // empty span, as subspan must not start past the end.
      const std::span<const Frame> given =
          at < in.size() ? std::span<const Frame>(in).subspan(at, std::min(n, in.size() - at)) : std::span<const Frame>{};
      process_voice_block(v, given, std::span(got).subspan(at, n));
      // Has to follow process_voice_block, which fills in the detector values read here.
      step_ducking_block(d, std::span(got).subspan(at, n), false, std::span(duck).subspan(at, n));
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].detector, expected[i].detector) << size << " " << i;
      ASSERT_EQ(got[i].left, expected[i].left) << size << " " << i;
      ASSERT_EQ(got[i].right, expected[i].right) << size << " " << i;
      ASSERT_EQ(duck[i], expected_duck[i]) << size << " " << i;
    }
    // Equal output could still hide a different end state, which would show only in later frames.
    EXPECT_EQ(v.gain_db, v1.gain_db) << size;
    EXPECT_EQ(d.holding, d1.holding) << size;
  }
}
