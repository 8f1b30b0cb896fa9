/*
 * Drives single decks without a mixer and checks tempo rounding, seeking, the fade after a seek,
 * interpolation, the end of a track, loading and cue. A test loads a synthetic track, sets the
 * transport fields by hand and reads the results back from the deck. Where sound matters,
 * play_frame takes the render's place: it asks next_deck_frame what is available, then turns a
 * ready read into one output frame.
 */
#include "mixer/deck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarvik;

namespace deck_test {
namespace {

// The left sample equals the frame index, so an interpolated output reads directly as a position;
// the negated right sample would expose swapped channels.
DeckTrack ramp_track(std::size_t n, std::uint32_t rate = 48000) {
  DeckTrack t;
  t.title = "ramp";
  t.sample_rate = rate;
  for (std::size_t i = 0; i < n; ++i) t.frames.push_back({static_cast<float>(i), -static_cast<float>(i)});
  return t;
}

// Plays one output frame the way the render does.
Frame play_frame(Deck& d) {
  FrameRead r = next_deck_frame(d);
  if (r.kind == FrameReadKind::Frames) return read_deck_frame(d, r, d.sample_rate);
  // The end stops a playing deck and pins its position to the track length.
  if (r.kind == FrameReadKind::End && d.playing) {
    d.position = static_cast<double>(deck_length(d));
    d.playing = false;
  }
  return {};
}

}  // namespace

TEST(DeckTempo, GridClampsAndRoundsHalvesAwayFromZero) {
  // Half steps on the 0.1 grid move outwards, so -0.05 becomes -0.1 while 0.04 drops to 0.
  // Requests of 12 either way stop at 8.
  struct Case {
    double in, out;
  } cases[] = {{8.04, 8.0}, {3.15, 3.2}, {-0.05, -0.1}, {-12.0, -8.0}, {12.0, 8.0}, {0.04, 0.0}, {2.5, 2.5}};
  for (auto c : cases) EXPECT_DOUBLE_EQ(quantize_tempo(c.in), c.out) << c.in;
}

TEST(DeckTempo, NonFiniteAndTracklessRequestsChangeNothing) {
  Deck d = deck_new(48000, false);
  set_deck_tempo(d, 3.0);
  EXPECT_EQ(d.tempo_percent, 0.0);  // no track
  load_deck_track(d, ramp_track(100));
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    set_deck_tempo(d, bad);
    EXPECT_EQ(d.tempo_percent, 0.0);
  }
}

TEST(DeckSeek, ClampsToTrack) {
  Deck d = deck_new(48000, false);
  load_deck_track(d, ramp_track(48000));
  struct Case {
    // Half a second is 0.5 * 48000 = 24000 frames. Five seconds clamps to the length, 48000, but
    // infinity goes to the start like NaN.
    double seconds, position;
  } cases[] = {{-3.0, 0.0}, {std::nan(""), 0.0}, {0.5, 24000.0}, {5.0, 48000.0},
               {std::numeric_limits<double>::infinity(), 0.0}};
  for (auto c : cases) {
    seek_deck(d, c.seconds);
    EXPECT_DOUBLE_EQ(d.position, c.position) << c.seconds;
  }
  // Past the end: the next frame stops the deck.
  seek_deck(d, 5.0);
  d.playing = true;
  play_frame(d);
  EXPECT_FALSE(d.playing);
}

TEST(DeckFade, SeekFadesInLinearlyOver5ms) {
  Deck d = deck_new(48000, false);
  DeckTrack t;
  t.frames.assign(1000, Frame{1.0f, 1.0f});
  load_deck_track(d, std::move(t));
  d.playing = true;
  EXPECT_EQ(play_frame(d).left, 1.0f);  // a fresh load plays at full gain
  seek_deck(d, 0.0);
  // 5 ms at 48 kHz is 240 frames. The first frame after the seek already has gain 1/240, and the
  // 240th reaches 1.
  for (int i = 1; i <= 240; ++i) EXPECT_NEAR(play_frame(d).left, i / 240.0f, 1e-5f) << i;
  EXPECT_EQ(play_frame(d).left, 1.0f);
  EXPECT_EQ(d.fade_gain, 1.0f);
}

TEST(DeckFrames, LastFrameRepeatsAndEndAtLength) {
  auto t = ramp_track(3);
  // Index 2 has no following frame to interpolate towards, so it serves as both halves of its
  // pair.
  FrameRead last = read_decoded_frame(t.frames, 2);
  ASSERT_EQ(last.kind, FrameReadKind::Frames);
  EXPECT_EQ(last.first, (Frame{2.0f, -2.0f}));
  EXPECT_EQ(last.second, (Frame{2.0f, -2.0f}));
  EXPECT_EQ(read_decoded_frame(t.frames, 3).kind, FrameReadKind::End);
  EXPECT_EQ(t.length(), 3u);
}

TEST(DeckFrames, SlowerTrackInterpolatesAtItsOwnSpeed) {
  Deck d = deck_new(48000, false);
  load_deck_track(d, ramp_track(1000, 44100));
  d.playing = true;
  play_frame(d);
  // One output frame advances 44100 / 48000 = 0.91875 track frames.
  EXPECT_DOUBLE_EQ(d.position, 0.91875);
  Frame second = play_frame(d);  // interpolated at 0.91875
  EXPECT_NEAR(second.left, 0.91875f, 1e-6f);
  EXPECT_NEAR(second.right, -0.91875f, 1e-6f);
}

TEST(DeckFrames, MismatchedRateWithoutResamplerFails) {
  Deck d = deck_new(48000, true);
  load_deck_track(d, ramp_track(1000, 100));  // 480x: no converter can be built
  d.playing = true;
  EXPECT_EQ(next_deck_frame(d).kind, FrameReadKind::Failed);
}

TEST(DeckLoad, ResetsTransportButKeepsVolume) {
  Deck d = deck_new(48000, false);
  load_deck_track(d, ramp_track(100));
  d.volume = 0.3f;
  // Starts cue and playback together, so the second load has both flags to clear.
  cue_play_pause(d);
  ASSERT_TRUE(d.cue);
  ASSERT_TRUE(d.playing);
  d.position = 50;
  d.failed = true;
  load_deck_track(d, ramp_track(200));
  EXPECT_FALSE(d.cue);
  EXPECT_FALSE(d.playing);
  EXPECT_FALSE(d.failed);
  EXPECT_EQ(d.position, 0.0);
  EXPECT_EQ(d.tempo_percent, 0.0);
  EXPECT_EQ(d.volume, 0.3f);
  EXPECT_EQ(deck_length(d), 200u);
}

TEST(DeckCue, EndedDeckRestartsFromZeroInCueMode) {
  Deck d = deck_new(48000, false);
  load_deck_track(d, ramp_track(10));
  d.position = 10;  // at the end
  cue_play_pause(d);
  EXPECT_TRUE(d.cue);
  EXPECT_TRUE(d.playing);
  EXPECT_EQ(d.position, 0.0);
  cue_play_pause(d);  // toggles while in cue mode
  EXPECT_FALSE(d.playing);
  EXPECT_TRUE(d.cue);
}
}  // namespace deck_test
