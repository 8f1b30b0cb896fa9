// The queue panel's focus sequence, tick by tick: which target each step
// names, what starts and cancels it, and that its timer runs only while a
// sequence is under way and is never restarted while it runs.
#include "windows/queue_focus_sequence.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/support/ui/qt_app.h"

namespace tarvik::queue_focus_sequence_test {
namespace {

using Seq = QueueFocusSequence;

class FocusSequence : public ::testing::Test {
 protected:
  void SetUp() override { test::qt_app(); }
  Seq seq;
};

TEST_F(FocusSequence, PanelBuiltBeforeAnyRequestStaysIdle) {
  seq.set_upcoming_count(3);
  seq.begin();
  EXPECT_EQ(seq.step(), 0);
  EXPECT_FALSE(seq.timer_active());
  EXPECT_EQ(seq.tick(), Seq::Nothing);
}

TEST_F(FocusSequence, PanelBuiltAfterARequestScrollsThenFocusesOneTickLater) {
  QSignalSpy scrolls(&seq, &Seq::scroll_requested), focuses(&seq, &Seq::focus_requested);
  seq.set_upcoming_count(3);
  seq.set_serial(1);  // the request that built the panel: not yet a change
  EXPECT_EQ(seq.step(), 0);
  seq.begin();
  EXPECT_EQ(seq.step(), 1);
  EXPECT_TRUE(seq.timer_active());
  EXPECT_EQ(seq.tick(), Seq::ScrollList);
  EXPECT_EQ(focuses.count(), 0);
  EXPECT_TRUE(seq.timer_active());
  EXPECT_EQ(seq.tick(), Seq::FocusList);
  EXPECT_EQ(seq.step(), 0);
  EXPECT_FALSE(seq.timer_active());
  EXPECT_EQ(seq.tick(), Seq::Nothing);
  EXPECT_EQ(scrolls.count(), 1);
  ASSERT_EQ(focuses.count(), 1);
  EXPECT_EQ(focuses.at(0).at(0).toInt(), Seq::ListTarget);
}

TEST_F(FocusSequence, AnnounceOrAnEmptyQueueTargetsTheStatusField) {
  struct Case {
    bool announce;
    int count;
    int scroll, focus;
  };
  for (const Case& c : {Case{false, 2, Seq::ScrollList, Seq::FocusList}, Case{true, 2, Seq::ScrollStatus, Seq::FocusStatus},
                        Case{false, 0, Seq::ScrollStatus, Seq::FocusStatus},
                        Case{true, 0, Seq::ScrollStatus, Seq::FocusStatus}}) {
    Seq s;
    s.begin();
    s.set_announce(c.announce);
    s.set_upcoming_count(c.count);
    s.set_serial(s.serial() + 1);
    EXPECT_EQ(s.tick(), c.scroll) << c.announce << " " << c.count;
    EXPECT_EQ(s.tick(), c.focus) << c.announce << " " << c.count;
  }
}

TEST_F(FocusSequence, FocusNotAllowedCancelsAndIgnoresRequests) {
  seq.set_upcoming_count(1);
  seq.begin();
  for (int cancel_at_step : {1, 2}) {
    seq.set_serial(seq.serial() + 1);
    if (cancel_at_step == 2) EXPECT_EQ(seq.tick(), Seq::ScrollList);
    seq.set_focus_allowed(false);  // an overlay opened, or the carts asked for focus
    EXPECT_EQ(seq.step(), 0);
    EXPECT_FALSE(seq.timer_active());
    EXPECT_EQ(seq.tick(), Seq::Nothing);
    seq.set_focus_allowed(true);
  }
  seq.set_focus_allowed(false);
  seq.set_serial(seq.serial() + 1);
  EXPECT_EQ(seq.step(), 0);
  seq.set_focus_allowed(true);  // allowed again: the request stays dropped
  EXPECT_EQ(seq.step(), 0);
  EXPECT_FALSE(seq.timer_active());
}

TEST_F(FocusSequence, RepeatedRequestsFocusOnceAndNeverRestartTheTimer) {
  QSignalSpy scrolls(&seq, &Seq::scroll_requested), focuses(&seq, &Seq::focus_requested);
  seq.set_upcoming_count(4);
  seq.begin();
  seq.set_serial(1);
  seq.set_serial(2);  // two requests before the first tick
  EXPECT_EQ(seq.tick(), Seq::ScrollList);
  seq.set_serial(3);  // one between the scroll and the focus: scroll again
  EXPECT_EQ(seq.step(), 1);
  EXPECT_EQ(seq.tick(), Seq::ScrollList);
  EXPECT_EQ(seq.tick(), Seq::FocusList);
  EXPECT_EQ(scrolls.count(), 2);
  EXPECT_EQ(focuses.count(), 1);
  EXPECT_EQ(seq.timer_starts(), 1);
}

TEST_F(FocusSequence, RealTimerRunsTheSequenceOnItsOwn) {
  QSignalSpy focuses(&seq, &Seq::focus_requested);
  seq.set_upcoming_count(0);
  seq.begin();
  seq.set_serial(1);
  ASSERT_TRUE(focuses.wait(5000));
  EXPECT_EQ(focuses.at(0).at(0).toInt(), Seq::StatusTarget);
  EXPECT_FALSE(seq.timer_active());
}

}  // namespace
}  // namespace tarvik::queue_focus_sequence_test
