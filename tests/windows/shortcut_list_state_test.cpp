// The keyboard shortcut list's mechanics without a view: clamped selection,
// scrolling a row into view, the navigation keys, the one-tick focus request
// and the models' revisions.
#include "windows/settings/shortcut_list_state.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <climits>
#include <cmath>
#include <vector>

#include "tests/support/ui/qt_app.h"
#include "windows/list_models.h"

namespace tarvik::shortcut_list_state_test {
namespace {

// Shared fixture: 65 rows in a view 180 high. The expected offsets below follow from rows 40 high,
// so the content is 2600 high and its furthest offset is 2600 - 180 = 2420.
class ListState : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qt_app();
    std::vector<QString> names;
    for (int i = 0; i < 65; ++i) names.push_back(QStringLiteral("Action %1").arg(i));
    actions.set_rows(std::move(names));
    keys.set_rows(std::vector<QString>(65));
    // With manual timers a waiting focus goes out only when a test calls tick(), so no event loop
    // has to run.
    state.set_manual_timers(true);
    state.set_actions(&actions);
    state.set_keys(&keys);
    state.set_visible_height(180);
  }
  // The models are declared before the state, so they are destroyed after it and its pointers stay
  // valid through teardown.
  StringListModel actions, keys;
  ShortcutListState state;
};

TEST_F(ListState, SelectionIsClampedAndScrollsTheRowIntoView) {
  // Targets are doubles: a fraction is cut, not rounded (63.9 gives row 63), NaN gives row 0, and
  // 1e12, too large for an int, still ends on the last row.
  struct Case {
    double target;
    int row;
    double content_y;
  } cases[] = {{-5, 0, 0}, {1000, 64, 2420}, {NAN, 0, 0}, {63.9, 63, 2380}, {1e12, 64, 2420}};
  for (const Case& c : cases) {
    state.set_content_y(0);
    state.select_row(c.target);
    EXPECT_EQ(state.current_row(), c.row) << c.target;
    EXPECT_EQ(state.content_y(), c.content_y) << c.target;
  }
  // With no rows the current row rests at 0, not -1, so row 0 does not prove that a row exists.
  actions.set_rows(std::vector<QString>{});
  EXPECT_EQ(state.row_count(), 0);
  state.select_row(7);
  EXPECT_EQ(state.current_row(), 0);
}

TEST_F(ListState, ARowScrollsOnlyWhenAnEdgeIsOutside) {
  // Scrolling moves the least distance. From 0, row 4 spans 160 to 200 and its bottom edge needs
  // 200 - 180 = 20; from 400, row 2 lies above and its top goes to 80. Row 3 at 120 just touches
  // the edge and stays.
  struct Case {
    double from;
    int row;
    double to;
  } cases[] = {{0, 4, 20}, {0, 3, 0}, {400, 2, 80}, {400, 10, 400}, {400, 14, 420}, {20, 0, 0}, {120, 3, 120}};
  for (const Case& c : cases) {
    state.set_content_y(c.from);
    state.scroll_row_into_view(c.row);
    EXPECT_EQ(state.content_y(), c.to) << c.from << " row " << c.row;
  }
}

TEST_F(ListState, EverySelectionRaisesTheSerialAndFocusesTheRowOneTickLater) {
  QSignalSpy focus(&state, &ShortcutListState::focus_requested);
  state.select_row(5);
  // Selecting the same row again still counts, so the serial reaches 2 although the row did not
  // change.
  state.select_row(5);
  EXPECT_EQ(state.focus_serial(), 2);
  EXPECT_EQ(state.focus_row(), 5);
  EXPECT_EQ(focus.count(), 0);
  state.tick();
  // An assertion that stops the test, since the next line reads the first recorded signal.
  ASSERT_EQ(focus.count(), 1);
  EXPECT_EQ(focus.at(0).at(0).toInt(), 5);
  // -1 means that no focus is waiting.
  EXPECT_EQ(state.focus_row(), -1);
  state.tick();
  EXPECT_EQ(focus.count(), 1);
  // A later selection replaces a waiting one: only the last row is focused.
  state.select_row(8);
  state.select_row(9);
  state.tick();
  ASSERT_EQ(focus.count(), 2);
  EXPECT_EQ(focus.at(1).at(0).toInt(), 9);
}

TEST_F(ListState, TheRealTimerRunsOnlyWhileAFocusWaits) {
  // A state of its own, because the fixture's one is switched to manual timers.
  ShortcutListState timed;
  timed.set_actions(&actions);
  EXPECT_FALSE(timed.timer_active());
  timed.select_row(3);
  EXPECT_TRUE(timed.timer_active());
  timed.tick();
  EXPECT_FALSE(timed.timer_active());
}

TEST_F(ListState, AProgramChangeOfTheCurrentRowNeitherScrollsNorFocuses) {
  QSignalSpy serial(&state, &ShortcutListState::focus_serial_changed);
  state.set_current_row(40);
  EXPECT_EQ(state.content_y(), 0);
  EXPECT_EQ(serial.count(), 0);
  EXPECT_EQ(state.focus_row(), -1);
  // Focus reaching a row makes it current and brings it into view.
  state.row_focused(10);
  EXPECT_EQ(state.current_row(), 10);
  // Row 10 ends at 440, and 440 - 180 = 260. The serial stays put, as the row already has the
  // focus and needs no request.
  EXPECT_EQ(state.content_y(), 260);
  EXPECT_EQ(serial.count(), 0);
}

TEST_F(ListState, PlainNavigationKeysSelectTheirTargetOthersAreLeft) {
  // A page is 180 / 40 = 4 whole rows, so row 10 goes to 14 and row 62 stops at 64. The keypad
  // modifier counts as plain.
  struct Case {
    int row, key;
    Qt::KeyboardModifiers modifiers;
    bool taken;
    int current;
  } cases[] = {
      {62, Qt::Key_PageDown, Qt::NoModifier, true, 64}, {2, Qt::Key_PageUp, Qt::NoModifier, true, 0},
      {10, Qt::Key_PageDown, Qt::KeypadModifier, true, 14}, {0, Qt::Key_Up, Qt::NoModifier, true, 0},
      {64, Qt::Key_Down, Qt::NoModifier, true, 64}, {5, Qt::Key_Down, Qt::NoModifier, true, 6},
      {30, Qt::Key_Home, Qt::NoModifier, true, 0}, {3, Qt::Key_End, Qt::NoModifier, true, 64},
      {5, Qt::Key_Down, Qt::ShiftModifier, false, 20}, {5, Qt::Key_Down, Qt::ControlModifier, false, 20},
      {5, Qt::Key_Home, Qt::AltModifier, false, 20}, {5, Qt::Key_Space, Qt::NoModifier, false, 20},
      {5, Qt::Key_Tab, Qt::NoModifier, false, 20},
  };
  for (const Case& c : cases) {
    // Row 20 is no key's target here, so a key left alone shows as 20. Moves count from the row
    // passed in, not from the current one: Down on row 5 gives 6.
    state.set_current_row(20);
    const int serial = state.focus_serial();
    EXPECT_EQ(state.row_key(c.row, c.key, int(c.modifiers)), c.taken) << c.row << " " << c.key;
    EXPECT_EQ(state.current_row(), c.current) << c.row << " " << c.key;
    // A key at the end of the list, such as Up on row 0, is still taken and raises the serial.
    EXPECT_EQ(state.focus_serial(), serial + (c.taken ? 1 : 0)) << c.row << " " << c.key;
  }
  // A view smaller than a row still pages by one.
  state.set_visible_height(30);
  EXPECT_EQ(state.page_rows(), 1);
}

TEST_F(ListState, EntriesFollowTheirModelsAndMissingOnesAreEmpty) {
  QSignalSpy key_revisions(&state, &ShortcutListState::key_revision_changed);
  QSignalSpy action_revisions(&state, &ShortcutListState::action_revision_changed);
  keys.set_row(0, QStringLiteral("Ctrl+M"));
  EXPECT_EQ(state.key_entry(0), "Ctrl+M");
  EXPECT_EQ(key_revisions.count(), 1);
  EXPECT_EQ(action_revisions.count(), 0);
  keys.set_row(0, QStringLiteral("Ctrl+M"));  // unchanged: nothing
  EXPECT_EQ(key_revisions.count(), 1);
  EXPECT_EQ(state.action_name(3), "Action 3");
  for (int row : {-1, 65, INT_MAX}) {
    EXPECT_EQ(state.key_entry(row), "") << row;
    EXPECT_EQ(state.action_name(row), "") << row;
  }
  QSignalSpy count(&state, &ShortcutListState::row_count_changed);
  // The row count follows the actions alone; the keys model still has 65 rows.
  actions.set_rows(std::vector<QString>(10, QStringLiteral("x")));
  EXPECT_EQ(state.row_count(), 10);
  EXPECT_EQ(count.count(), 1);
  {
    // This model dies at the end of the block while still set, and the state must then drop its
    // pointer and give empty entries.
    StringListModel gone;
    gone.set_rows(std::vector<QString>{QStringLiteral("Ctrl+K")});
    state.set_keys(&gone);
    EXPECT_EQ(state.key_entry(0), "Ctrl+K");
  }
  EXPECT_EQ(state.keys(), nullptr);
  EXPECT_EQ(state.key_entry(0), "");
}

}  // namespace
}  // namespace tarvik::shortcut_list_state_test
