// The queue keyboard check's step machine on a window without a view (its
// keys then reach nothing): what each stage waits for, what it asks of the
// window, and that a stage never moves on from a look-alike state.
#include "app/queue_check.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/ui/qt_app.h"

namespace tarvik::queue_check_test {
namespace {

struct Shown {
  int count;
  int row;
  bool list_focused;
  const char* selection;
};

TEST(QueueCheck, EachStageWaitsForWhatTheWindowShows) {
  test::qt_app();
  struct Case {
    unsigned stage;
    Shown shown;
    unsigned next;
  };
  const Case cases[] = {
      {0, {2, 0, true, "1 of 2: A.wav"}, 0},  // the three names never all arrived
      {0, {3, 0, false, "1 of 3: A.wav"}, 0},  // the list has not taken the focus yet
      {0, {3, 0, true, "1 of 3: A.wav"}, 1},
      {1, {3, 1, true, "2 of 3: B.wav"}, 1},
      {1, {3, 2, true, "3 of 3: C.wav"}, 2},
      {2, {3, 1, true, "2 of 3: B.wav"}, 2},  // another track moved
      {2, {3, 1, false, "2 of 3: C.wav"}, 2},
      {2, {3, 1, true, "2 of 3: C.wav"}, 3},
      {3, {2, 1, false, "2 of 2: B.wav"}, 3},
      {3, {2, 1, true, "2 of 2: B.wav"}, 4},  // whichever entry went, two are left
      {4, {3, 2, true, "3 of 3: C.wav"}, 4},
      {4, {3, 1, true, "2 of 3: C.wav"}, 5},
      {5, {3, 0, true, "1 de 3: C.wav"}, 5},  // another wording never passes
      {5, {3, 0, true, "1 of 3: C.wa"}, 5},
      {5, {3, 0, false, "1 of 3: C.wav"}, 5},
      {5, {3, 0, true, "1 of 3: C.wav"}, 6},
      {6, {0, 0, false, ""}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stage " << c.stage << ", " << c.shown.selection);
    MainWindow w;
    std::vector<int> moves;
    w.on_move_selected_track_to([&](int position) { moves.push_back(position); });
    w.set_queue_count(c.shown.count);
    w.set_selected_queue_row(c.shown.row);
    w.set_queue_list_has_focus(c.shown.list_focused);
    w.set_selected_track_text(QString::fromUtf8(c.shown.selection));
    SelfCheckCells cells;
    cells.queue_stage = c.stage;
    EXPECT_EQ(run_queue_check(w, cells), c.next);
    // Stage 4 moves the selected track to the first position, by the window's callback.
    EXPECT_EQ(moves, c.stage == 4 && c.next == 5 ? std::vector<int>{1} : std::vector<int>{});
  }
}

TEST(QueueCheck, TheQueueIsAskedForTheFocusOnceWhileTheListTakesIt) {
  test::qt_app();
  MainWindow w;
  w.set_queue_count(3);
  SelfCheckCells cells;
  EXPECT_EQ(run_queue_check(w, cells), 0u);
  EXPECT_EQ(run_queue_check(w, cells), 0u);
  EXPECT_TRUE(w.show_queue());
  EXPECT_EQ(w.queue_focus_serial(), 1);
  EXPECT_FALSE(w.queue_focus_announce());
}

}  // namespace
}  // namespace tarvik::queue_check_test
