/*
 * Checks how one deck's tempo is set so that its BPM meets the other deck's, as that deck
 * currently sounds. Each case builds a mixer with two loaded decks, gives them BPM values and asks
 * for a match on deck 0. The returned code tells whether the match was exact, rounded, out of
 * range or impossible, and the deck's tempo must agree with it.
 */
#include "engine/tempo_match.h"

#include <gtest/gtest.h>

using namespace tarvik;

namespace tempo_match_test {
namespace {

// Both decks get a short silent track because an empty deck makes matching unavailable. Deck 0 has
// a detected BPM and deck 1 a manual one, so each match has to read both kinds.
struct Decks {
  Mixer m = mixer_new(48000, true, true);
  std::array<bool, 2> loading{false, false};
  std::array<BpmDeckState, 2> bpm{};
  Decks(std::optional<float> a, std::optional<float> b, double tempo_b = 0.0) {
    for (auto& d : m.decks) {
      DeckTrack t;
      t.frames.assign(480, Frame{});
      load_deck_track(d, std::move(t));
    }
    bpm[0].detected = a;
    bpm[1].manual = b;
    m.decks[1].tempo_percent = tempo_b;  // the other deck's own tempo, as the match reads it
  }
};

}  // namespace

// The tempo is (b x (1 + tempo_b / 100) / a - 1) x 100, rounded to one decimal. 92 at +2 % sounds
// as 93.84, which against 100 is -6.16, so -6.2 and Approximate. The 8 % limit applies before
// rounding: 108.01 is refused although 8.01 would round to 8.0, while 108.00001 passes within a
// tolerance. A BPM of 401 or a deck tempo of 9 counts as missing.
TEST(TempoMatching, WorkedExamples) {
  struct Case {
    std::optional<float> a, b;
    double tempo_b;
    TempoMatch code;
    double tempo_a;
  } cases[] = {
      {120.0f, 126.0f, 0.0, TempoMatch::Exact, 5.0},
      {120.0f, 124.0f, 0.0, TempoMatch::Approximate, 3.3},
      {120.0f, 140.0f, 0.0, TempoMatch::OutOfRange, 0.0},
      {100.0f, 92.0f, 2.0, TempoMatch::Approximate, -6.2},
      {400.0f, 400.0f, 0.0, TempoMatch::Exact, 0.0},
      {100.0f, 108.00001f, 0.0, TempoMatch::Exact, 8.0},
      {100.0f, 108.01f, 0.0, TempoMatch::OutOfRange, 0.0},
      {120.0f, 120.0f, -4.0, TempoMatch::Exact, -4.0},
      {std::nullopt, 120.0f, 0.0, TempoMatch::MissingBpm, 0.0},
      {120.0f, 401.0f, 0.0, TempoMatch::MissingBpm, 0.0},
      {120.0f, 120.0f, 9.0, TempoMatch::MissingBpm, 0.0},
  };
  for (auto& c : cases) {
    Decks s(c.a, c.b, c.tempo_b);
    EXPECT_EQ(match_deck_tempo(s.m, s.loading, s.bpm, 0), c.code) << *c.b;
    EXPECT_DOUBLE_EQ(s.m.decks[0].tempo_percent, c.tempo_a) << *c.b;
    // Matching again gives the same tempo and code.
    if (c.code == TempoMatch::Exact || c.code == TempoMatch::Approximate) {
      EXPECT_EQ(match_deck_tempo(s.m, s.loading, s.bpm, 0), c.code);
      EXPECT_DOUBLE_EQ(s.m.decks[0].tempo_percent, c.tempo_a);
    }
  }
}

TEST(TempoMatching, UnavailableStates) {
  {
    Decks s(120.0f, 124.0f);
    s.m.playout.active = true;
    EXPECT_EQ(match_deck_tempo(s.m, s.loading, s.bpm, 0), TempoMatch::Unavailable);
  }
  {
    // The flag on the other deck is enough, even though that deck still holds a track.
    Decks s(120.0f, 124.0f);
    s.loading[1] = true;
    EXPECT_EQ(match_deck_tempo(s.m, s.loading, s.bpm, 0), TempoMatch::Unavailable);
  }
  {
    Decks s(120.0f, 124.0f);
    s.m.decks[1] = deck_new(48000, true);  // empty deck
    EXPECT_EQ(match_deck_tempo(s.m, s.loading, s.bpm, 0), TempoMatch::Unavailable);
  }
  {
    // There are only decks 0 and 1; another index is answered with a code and must not be used for
    // access.
    Decks s(120.0f, 124.0f);
    EXPECT_EQ(match_deck_tempo(s.m, s.loading, s.bpm, 2), TempoMatch::Unavailable);
  }
  Decks s(120.0f, 124.0f);
  EXPECT_EQ(s.m.decks[0].tempo_percent, 0.0);
}
}  // namespace tempo_match_test
