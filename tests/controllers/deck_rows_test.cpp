// The deck rows: what each deck state shows, when the position text moves,
// that an unchanged deck writes nothing, and that a status behind the
// window's newest volume or tempo change leaves them as shown.
#include "controllers/deck_rows.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <limits>

#include "tests/support/ui/qt_app.h"

namespace tarvik::deck_rows_test {
namespace {

// A loaded deck that is not set to play. Its position of 10.4 s is fractional on purpose, so a
// test can tell a floored position from an untouched one; 200 s reads as 3:20.
DeckStatus loaded_deck() {
  DeckStatus s;
  s.title = "Song";
  s.loaded = true;
  s.duration_seconds = 200.0;
  s.position_seconds = 10.4;
  return s;
}

class DeckRows : public ::testing::Test {
 protected:
  // Both rows start from the saved volumes, so each test's first refresh works against a filled
  // row rather than a blank one.
  void SetUp() override {
    const auto rows = default_deck_rows({0.5f, 1.0f}, "en");
    w.set_deck_row_a(rows[0]);
    w.set_deck_row_b(rows[1]);
  }
  // Returns what refresh_deck_rows returns, the number of rows written. Deck B gets a default
  // status unless a test passes one, so once a first refresh has settled its row, the count speaks
  // for deck A alone.
  int refresh(const DeckStatus& a, bool force = false, const DeckStatus& b = {}) {
    return refresh_deck_rows(w, {a, b}, force, "en");
  }
  // Declared before the window because members are built in this order, and the application has to
  // exist first.
  QApplication& app = test::qt_app();
  MainWindow w;
};

TEST_F(DeckRows, DefaultRowsShowAnEmptyDeckAtTheSavedVolume) {
  EXPECT_EQ(w.deck_row_a().title, "No track loaded");
  EXPECT_EQ(w.deck_row_a().time_text, "0:00 / 0:00");
  // The saved volume is a fraction and the row holds a percentage: 0.5 becomes 50.
  EXPECT_EQ(w.deck_row_a().volume, 50.0f);
  EXPECT_EQ(w.deck_row_b().volume, 100.0f);
  EXPECT_EQ(w.deck_row_a().bpm_text, "");
  EXPECT_EQ(w.deck_row_a().tempo_text, "");
  EXPECT_EQ(default_deck_row(1.0f, "es").title, "No hay pista cargada");
  // An empty deck of the engine, in Spanish, keeps the Spanish title.
  DeckStatus empty;
  EXPECT_EQ(deck_row_from_status(empty, DeckRow{}, false, "es").title, "No hay pista cargada");
}

TEST_F(DeckRows, ValuesOfOneDeckState) {
  // Minutes are not carried into hours, so 4000 s is 66:40, and 75.9 s is cut to 1:15. A corrected
  // tempo wins over a detected one, and the effective text scales the winner by the tempo change:
  // 128 × 1.05 = 134.40, 120 × 1.08 = 129.60.
  struct Case {
    const char* what;
    double duration;
    std::optional<float> detected, corrected;
    float tempo;
    const char *time, *tempo_text, *bpm_text, *effective;
    float bpm;
  } cases[] = {
      {"no BPM", 200, {}, {}, 0.0f, "0:10 / 3:20", "+0.0 %", "", "", 0.0f},
      {"long track", 4000, {}, {}, -3.5f, "0:10 / 66:40", "-3.5 %", "", "", 0.0f},
      {"corrected wins", 61, 120.0f, 128.0f, 5.0f, "0:10 / 1:01", "+5.0 %", "128.00", "134.40", 128.0f},
      {"detected only", 75.9, 120.0f, {}, 8.0f, "0:10 / 1:15", "+8.0 %", "120.00", "129.60", 120.0f},
  };
  for (const auto& c : cases) {
    DeckStatus s = loaded_deck();
    s.duration_seconds = c.duration;
    s.bpm.detected = c.detected;
    s.bpm.manual = c.corrected;
    s.tempo_percent = c.tempo;
    s.volume = 0.25f;
    // The top bit is set so that the row's signed field must drop it: 0x80000005 leaves 5.
    s.bpm.track_revision = 0x80000005;
    s.bpm.bpm_revision = 7;
    const DeckRow r = deck_row_from_status(s, DeckRow{}, false, "en");
    EXPECT_EQ(r.time_text, c.time) << c.what;
    EXPECT_EQ(r.tempo_text, c.tempo_text) << c.what;
    EXPECT_EQ(r.bpm_text, c.bpm_text) << c.what;
    EXPECT_EQ(r.effective_bpm_text, c.effective) << c.what;
    EXPECT_EQ(r.bpm, c.bpm) << c.what;
    EXPECT_EQ(r.detected_bpm, c.detected.value_or(0.0f)) << c.what;
    EXPECT_EQ(r.bpm_manual, c.corrected.has_value()) << c.what;
    EXPECT_EQ(r.volume, 25.0f) << c.what;
    EXPECT_EQ(r.bpm_generation, 5) << "low 31 bits";
    EXPECT_EQ(r.bpm_revision, 7);
  }
}

TEST_F(DeckRows, BpmStateCodes) {
  // The cases fix the precedence: not loaded gives 0 even while analyzing with a detected value,
  // analyzing gives 1 even with a manual value, and a manual value (3) beats a detected one (2).
  // With neither value, a failed analysis gives 5 and no analysis gives 4.
  struct Case {
    bool loaded, analyzing, unavailable;
    std::optional<float> detected, corrected;
    int state;
  } cases[] = {
      {false, true, false, 120.0f, {}, 0}, {true, true, false, {}, 128.0f, 1}, {true, false, false, 120.0f, 128.0f, 3},
      {true, false, true, {}, {}, 5},      {true, false, false, 120.0f, {}, 2}, {true, false, false, {}, {}, 4},
  };
  for (const auto& c : cases) {
    DeckStatus s = loaded_deck();
    s.loaded = c.loaded;
    s.bpm.analyzing = c.analyzing;
    s.bpm.analysis_failed = c.unavailable;
    s.bpm.detected = c.detected;
    s.bpm.manual = c.corrected;
    EXPECT_EQ(deck_row_from_status(s, DeckRow{}, false, "en").bpm_state, c.state);
  }
}

TEST_F(DeckRows, ThePositionTextMovesWithTheTrackStateOrWhenForced) {
  DeckStatus s = loaded_deck();
  refresh(s);
  EXPECT_EQ(w.deck_row_a().time_text, "0:10 / 3:20");
  EXPECT_FLOAT_EQ(w.deck_row_a().position, 10.4f) << "paused: not floored";

  // Paused and seeking: the text stays until the state changes or it is forced.
  s.position_seconds = 95.0;
  // A new position alone does not count as a change while the deck is paused, so no row is
  // written.
  EXPECT_EQ(refresh(s), 0);
  EXPECT_EQ(w.deck_row_a().time_text, "0:10 / 3:20");
  EXPECT_EQ(refresh(s, true), 1);
  EXPECT_EQ(w.deck_row_a().time_text, "1:35 / 3:20");

  // Play: the row is rewritten at once, the position floored.
  s.playing = true;
  // Starting to play is a state change, so no force is needed: 96.7 is floored to 96, which reads
  // 1:36.
  s.position_seconds = 96.7;
  EXPECT_EQ(refresh(s), 1);
  EXPECT_EQ(w.deck_row_a().time_text, "1:36 / 3:20");
  EXPECT_EQ(w.deck_row_a().position, 96.0f);
  EXPECT_TRUE(w.deck_row_a().playing);
}

TEST_F(DeckRows, AnUnchangedDeckWritesNothingAndANanTempoAlwaysDoes) {
  DeckStatus s = loaded_deck();
  refresh(s);
  // The spies are attached after the first refresh, so the writes that settle the rows are not
  // counted.
  QSignalSpy a(&w, &MainWindow::deck_row_a_changed);
  QSignalSpy b(&w, &MainWindow::deck_row_b_changed);
  EXPECT_EQ(refresh(s), 0);
  EXPECT_EQ(a.count() + b.count(), 0);
  // NaN is unequal even to itself, so a row holding it never matches the one shown: two refreshes
  // give two writes.
  s.tempo_percent = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(refresh(s), 1);
  EXPECT_EQ(refresh(s), 1);
  EXPECT_EQ(a.count(), 2);
  EXPECT_EQ(b.count(), 0) << "deck B unchanged";
}

// A status from before the window's newest volume or tempo change keeps
// what the row shows of it (its texts too); the rest of the deck follows.
TEST_F(DeckRows, AStatusWithoutTheNewestChangeKeepsTheShownVolumeAndTempo) {
  DeckStatus s = loaded_deck();
  s.volume = 0.7f;
  s.tempo_percent = 2.0f;
  s.bpm.detected = 100.0f;
  refresh(s);
  s.volume = 0.4f;
  s.tempo_percent = -3.0f;
  s.title = "Next";
  // The last argument holds a pair of flags per deck, volume then tempo; false means the status
  // lacks the newest change. The new title alone makes this one write.
  EXPECT_EQ(refresh_deck_rows(w, {s, DeckStatus{}}, false, "en", {{{false, false}, {}}}), 1);
  DeckRow row = w.deck_row_a();
  EXPECT_EQ(row.title, "Next");
  EXPECT_FLOAT_EQ(row.volume, 70.0f);
  EXPECT_FLOAT_EQ(row.tempo, 2.0f);
  EXPECT_EQ(row.tempo_text, "+2.0 %");
  // Worked out from the kept tempo, 100 × 1.02, not from the status's -3 %, which would give
  // 97.00.
  EXPECT_EQ(row.effective_bpm_text, "102.00");
  // The flags act separately: the volume now follows the status while the tempo stays held.
  refresh_deck_rows(w, {s, DeckStatus{}}, false, "en", {{{true, false}, {}}});
  EXPECT_FLOAT_EQ(w.deck_row_a().volume, 40.0f);
  EXPECT_FLOAT_EQ(w.deck_row_a().tempo, 2.0f);
  refresh(s);
  row = w.deck_row_a();
  EXPECT_FLOAT_EQ(row.tempo, -3.0f);
  EXPECT_EQ(row.tempo_text, "-3.0 %");
  EXPECT_EQ(row.effective_bpm_text, "97.00");
}

TEST(DeckTexts, TimesAndTempos) {
  EXPECT_EQ(time_text(0), "0:00");
  EXPECT_EQ(time_text(75.9), "1:15");
  EXPECT_EQ(time_text(3725), "62:05");
  // Negative and NaN times both fall back to zero.
  EXPECT_EQ(time_text(-4), "0:00");
  EXPECT_EQ(time_text(std::nan("")), "0:00");
  EXPECT_EQ(tempo_text(0.0f), "+0.0 %");
  // A value that rounds to zero takes the plus sign, so "-0.0 %" is never shown for it.
  EXPECT_EQ(tempo_text(-0.04f), "+0.0 %");
  EXPECT_EQ(tempo_text(-0.05f), "-0.1 %") << "halves away from zero";
  EXPECT_EQ(tempo_text(8.0f), "+8.0 %");
}

}  // namespace
}  // namespace tarvik::deck_rows_test
