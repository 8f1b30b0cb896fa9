// A deck panel's own state without its view: the deck row tracker (quiet
// until the panel is built, then one run per differing row), when it refills
// the BPM entry and when typed text survives, and applying the entry.
#include "windows/deck_panel_state.h"

#include <gtest/gtest.h>

#include <QJSEngine>
#include <QSignalSpy>
#include <cmath>

#include "tests/support/ui/qt_app.h"

namespace tarvik::deck_panel_state_test {
namespace {

DeckRow loaded_row(const char* bpm_text, int generation, int revision) {
  DeckRow r;
  r.title = "Song";
  r.loaded = true;
  r.bpm_text = bpm_text;
  r.bpm_generation = generation;
  r.bpm_revision = revision;
  return r;
}

class DeckPanelStateTest : public ::testing::Test {
 protected:
  QApplication& app = test::qt_app();
  DeckPanelState state;
  QSignalSpy follow{&state, &DeckPanelState::sliders_follow};
};

TEST_F(DeckPanelStateTest, StartsEmptyWithTheCountersUnseen) {
  EXPECT_FALSE(state.bpm_entry_edited());
  EXPECT_EQ(state.bpm_correction_status(), "");
  EXPECT_EQ(state.seen_bpm_generation(), -1);
  EXPECT_EQ(state.seen_bpm_revision(), -1);
  EXPECT_EQ(state.entry_text(), "");
  EXPECT_FALSE(state.tracking());
}

TEST_F(DeckPanelStateTest, QuietWhileBuiltThenOneRunPerDifferentRow) {
  const DeckRow first = loaded_row("128.00", 0, 0);
  state.row_changed(first);  // the panel is still being built
  EXPECT_EQ(follow.count(), 0);
  EXPECT_EQ(state.entry_text(), "");

  state.begin_tracking(DeckRow());  // the row the panel was built with runs nothing
  EXPECT_EQ(follow.count(), 0);
  EXPECT_EQ(state.seen_bpm_generation(), -1);

  // The first run always fills the entry: the row's counters are never -1.
  // Its position, volume and tempo are the built row's: no slider is written.
  state.row_changed(first);
  EXPECT_EQ(follow.count(), 0);
  EXPECT_EQ(state.entry_text(), "128.00");
  EXPECT_EQ(state.seen_bpm_generation(), 0);
  EXPECT_EQ(state.seen_bpm_revision(), 0);

  state.row_changed(first);  // the same row again: the tracker does not run
  EXPECT_EQ(follow.count(), 0);

  // Each slider follows its own value only: a playing deck's position moves
  // the position slider and leaves a volume or tempo the presenter is moving.
  using Flags = QList<QVariant>;
  DeckRow moved = first;
  moved.position = 12.0f;
  state.entry_edited("1");
  state.row_changed(moved);
  ASSERT_EQ(follow.count(), 1);
  EXPECT_EQ(follow.takeFirst(), (Flags{true, false, false}));
  EXPECT_EQ(state.entry_text(), "1");
  DeckRow louder = moved;
  louder.volume = 61.0f;
  louder.bpm_state = 3;  // a field no slider shows changes with it
  state.row_changed(louder);
  ASSERT_EQ(follow.count(), 1);
  EXPECT_EQ(follow.takeFirst(), (Flags{false, true, false}));
  DeckRow levels = louder;  // only fields no slider shows
  levels.time_text = QStringLiteral("0:13 / 4:00");
  levels.playing = true;
  state.row_changed(levels);
  EXPECT_EQ(follow.count(), 0);

  DeckRow nan_row = levels;  // a NaN field makes every row differ, itself included
  nan_row.tempo = NAN;
  state.row_changed(nan_row);
  state.row_changed(nan_row);
  ASSERT_EQ(follow.count(), 2);
  EXPECT_EQ(follow.at(1), (Flags{false, false, true}));
}

TEST_F(DeckPanelStateTest, RefillsForANewTrackAlwaysAndForANewBpmOnlyWhileNotTyping) {
  struct Case {
    const char* what;
    bool typed;
    int generation, revision;  // of the next row; the entry was filled at (1, 1)
    bool refilled;
  };
  const Case cases[] = {
      {"analysis result, not typing", false, 1, 2, true},
      {"analysis result while typing", true, 1, 2, false},
      {"new track while typing", true, 2, 2, true},
      {"new track, not typing", false, 2, 1, true},
      {"only the position moved, not typing", false, 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeckPanelState s;
    s.begin_tracking(DeckRow());
    s.row_changed(loaded_row("120.00", 1, 1));
    if (c.typed) {
      s.entry_edited("9x");
      s.apply_bpm_entry([](const QString&) { return QStringLiteral("Enter a BPM value between 20 and 400."); });
    }
    DeckRow next = loaded_row("64.00", c.generation, c.revision);
    next.position = 3.0f;
    s.row_changed(next);
    if (c.refilled) {
      EXPECT_EQ(s.entry_text(), "64.00");
      EXPECT_FALSE(s.bpm_entry_edited());
      EXPECT_EQ(s.bpm_correction_status(), "");
    } else {
      EXPECT_EQ(s.entry_text(), c.typed ? "9x" : "120.00");
      EXPECT_EQ(s.bpm_entry_edited(), c.typed);
      EXPECT_EQ(s.bpm_correction_status(), c.typed ? "Enter a BPM value between 20 and 400." : "");
    }
    EXPECT_EQ(s.seen_bpm_generation(), c.generation);
    EXPECT_EQ(s.seen_bpm_revision(), c.revision);
  }
}

TEST_F(DeckPanelStateTest, ApplyHandsOverTheTypedTextAndKeepsItOnAnError) {
  state.begin_tracking(DeckRow());
  state.row_changed(loaded_row("120.00", 1, 1));
  state.entry_edited(" 64,5 ");
  QString seen;
  EXPECT_EQ(state.apply_bpm_entry([&](const QString& t) {
    seen = t;
    return QStringLiteral("BPM correction could not be sent.");
  }),
            "BPM correction could not be sent.");
  EXPECT_EQ(seen, " 64,5 ");  // unchanged, as typed
  EXPECT_EQ(state.bpm_correction_status(), "BPM correction could not be sent.");
  EXPECT_TRUE(state.bpm_entry_edited());
  EXPECT_EQ(state.entry_text(), " 64,5 ");

  // Sent: the status goes, and the engine's new revision refills the entry.
  EXPECT_EQ(state.apply_bpm_entry([](const QString&) { return QString(); }), "");
  EXPECT_EQ(state.bpm_correction_status(), "");
  EXPECT_FALSE(state.bpm_entry_edited());
  EXPECT_EQ(state.entry_text(), " 64,5 ");
  state.row_changed(loaded_row("64.50", 1, 2));
  EXPECT_EQ(state.entry_text(), "64.50");

  // A correction button clears the status and lets the entry be refilled.
  state.entry_edited("7");
  state.apply_bpm_entry([](const QString&) { return QStringLiteral("x"); });
  state.correction_pressed();
  EXPECT_EQ(state.bpm_correction_status(), "");
  EXPECT_FALSE(state.bpm_entry_edited());
  state.row_changed(loaded_row("32.25", 1, 3));
  EXPECT_EQ(state.entry_text(), "32.25");

  // No handler installed: an empty answer.
  EXPECT_EQ(state.apply_bpm_entry(std::function<QString(const QString&)>()), "");
}

TEST_F(DeckPanelStateTest, ApplyFromScriptCallsThePanelsFunction) {
  QJSEngine js;
  state.entry_edited("abc");
  QJSValue echo = js.evaluate("(function(t) { return t === 'abc' ? 'refused' : '' })");
  EXPECT_EQ(state.apply_bpm_entry(echo), "refused");
  EXPECT_EQ(state.bpm_correction_status(), "refused");
  // Something that is not a function, or an answer that is not a text, counts as sent.
  EXPECT_EQ(state.apply_bpm_entry(QJSValue(3)), "");
  EXPECT_EQ(state.apply_bpm_entry(js.evaluate("(function(t) { return 5 })")), "");
  EXPECT_EQ(state.bpm_correction_status(), "");
}

}  // namespace
}  // namespace tarvik::deck_panel_state_test
