// The play queue's edits: ids, add/remove/move/undo, selection, notices,
// counters and when outstanding loads are made worthless.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mixer/playout.h"
#include "tests/support/named_queue.h"

using namespace tarvik;

namespace playout_edit_test {
namespace {

using test::queue_of;
using test::track_paths;

// Titles in queue order, so one vector comparison checks both which entries are left and how they
// are arranged.
std::vector<std::string> titles(const Playout& p) {
  std::vector<std::string> out;
  for (const auto& e : p.upcoming) out.push_back(e->title);
  return out;
}

// Ids are handed out from 1, so 0 for a missing title cannot match a queued entry. With duplicate
// titles the first match wins, so the lists passed here keep their titles distinct.
std::uint64_t id_of(const Playout& p, const std::string& title) {
  for (const auto& e : p.upcoming)
    if (e->title == title) return e->id;
  return 0;
}

// Pretends a load is outstanding for the front entry.
void mark_loading(Playout& p) {
  // The queue must not be empty, because front() is read without a check. The request carries the
  // current load_generation, so it counts as outstanding until an edit raises that number.
  p.in_flight = QueueLoadRequest{p.upcoming.front()->title, p.upcoming.front()->path, p.upcoming.front()->id,
                                 p.load_generation, 0};
  // The same entry is marked as in flight, prepared and failed all at once. Playback has no need
  // of that mix; it lets one edit show which of the three fields it clears.
  p.prepared = PreparedEntry{p.upcoming.front()->id, 0};
  p.load_failure = "Cannot play x";
}

}  // namespace

TEST(PlayoutAdd, IdsSelectionAndNotice) {
  Playout p = playout_new();
  EXPECT_EQ(p.notice, "Queue is empty. Add local audio files.");
  ASSERT_TRUE(playout_add_tracks(p, track_paths({"A.mp3", "B.mp3", "C.mp3"})));
  ASSERT_EQ(p.upcoming.size(), 3u);
  EXPECT_EQ(p.upcoming[0]->id, 1u);
  EXPECT_EQ(p.upcoming[1]->id, 2u);
  EXPECT_EQ(p.upcoming[2]->id, 3u);
  EXPECT_EQ(p.upcoming[1]->title, "B.mp3");
  EXPECT_EQ(p.upcoming[1]->path, "/music/B.mp3");
  // Nothing was selected in the new queue, so the first added entry becomes the selection.
  EXPECT_EQ(p.selected, 1u);
  EXPECT_EQ(p.notice, "Added 3 tracks to the queue.");
  // Both counters go up once for the batch, not once per track: three tracks, one step.
  EXPECT_EQ(p.revision, 1u);
  EXPECT_EQ(p.edit_serial, 1u);

  playout_select(p, 2);
  ASSERT_TRUE(playout_add_tracks(p, track_paths({"D.mp3"})));
  EXPECT_EQ(p.upcoming.back()->id, 4u);
  EXPECT_EQ(p.notice, "Added 1 track to the queue.");
  EXPECT_EQ(p.selected, 2u);  // a present selection stays
  // The playout_select call above did not count as an edit: two adds and one selection give 2
  // here, while the selection does raise revision.
  EXPECT_EQ(p.edit_serial, 2u);
  EXPECT_EQ(p.load_generation, 0u);  // adding never changes outstanding loads

  // Ids are never reused, not even after the queue was emptied.
  for (auto id : {1u, 2u, 3u, 4u}) playout_remove(p, id);
  ASSERT_TRUE(playout_add_tracks(p, track_paths({"E.mp3"})));
  // Four ids were spent and all four entries removed. The next id is 5, so an old id held
  // elsewhere cannot come to mean a different track.
  EXPECT_EQ(p.upcoming.front()->id, 5u);
}

// An empty batch returns false and leaves even the notice alone, unlike a batch refused for size,
// which puts up a new notice and so raises revision.
TEST(PlayoutAdd, EmptyListChangesNothing) {
  Playout p = queue_of({"A.mp3"});
  const auto rev = p.revision, serial = p.edit_serial;
  EXPECT_FALSE(playout_add_tracks(p, {}));
  EXPECT_EQ(p.revision, rev);
  EXPECT_EQ(p.edit_serial, serial);
  EXPECT_EQ(p.notice, "Added 1 track to the queue.");
}

TEST(PlayoutAdd, AddingClearsALoadFailure) {
  Playout p = queue_of({"A.mp3"});
  p.load_failure = "Cannot play A.mp3: broken. Remove it or retry the queue.";
  ASSERT_TRUE(playout_add_tracks(p, track_paths({"B.mp3"})));
  // The failed A is still at the front. Clearing the failure on an add is what allows another
  // attempt at it without a removal.
  EXPECT_FALSE(p.load_failure);
}

TEST(PlayoutAdd, TitlesAreTheFileNameAsUtf8) {
  // The expected titles are spelled in bytes, EF BF BD being the replacement character U+FFFD. FF
  // can't occur in UTF-8 and gives one. E2 82 is the start of a three-byte sequence cut off by the
  // dot, and also gives one. ED A0 80 would encode a surrogate, so its three bytes are replaced
  // one by one. A path that ends in a slash has no file name and gives an empty title.
  struct Case {
    std::string path, title;
  } cases[] = {
      {"/music/Song One.flac", "Song One.flac"},
      {"relative/B.mp3", "B.mp3"},
      {"/music/caf\xC3\xA9.mp3", "caf\xC3\xA9.mp3"},
      {"/music/bad\xFF" "name.mp3", "bad\xEF\xBF\xBDname.mp3"},
      {"/music/cut\xE2\x82.mp3", "cut\xEF\xBF\xBD.mp3"},        // truncated sequence: one replacement
      {"/music/sur\xED\xA0\x80.mp3", "sur\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.mp3"},  // surrogate
      {"/music/dir/", ""},
      {"/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(queue_entry_title(c.path), c.title) << c.path;
}

TEST(PlayoutAdd, TheLimitOf10000CountsTheCurrentTrack) {
  const char* limit = "The queue supports at most 10,000 current and upcoming tracks.";
  // One below the limit, so that a current track fills the last place: 9,999 upcoming plus 1
  // current is 10,000, and one more track makes 10,001.
  std::vector<std::filesystem::path> many(9999, "/music/x.mp3");

  Playout p = playout_new();
  ASSERT_TRUE(playout_add_tracks(p, many));
  // Set by hand with an id far above those given out, so it can't be confused with an upcoming
  // entry.
  p.current = CurrentEntry{QueueEntry{"/music/now.mp3", "now.mp3", 99999}, 0};
  const auto rev = p.revision, serial = p.edit_serial;
  const auto next_id = p.next_entry_id;
  EXPECT_FALSE(playout_add_tracks(p, track_paths({"one.mp3"})));
  EXPECT_EQ(p.notice, limit);
  // The refusal changed the notice, which viewers of the queue must see, so revision rises. No
  // edit took place, so edit_serial stays.
  EXPECT_EQ(p.revision, rev + 1);
  EXPECT_EQ(p.edit_serial, serial);
  EXPECT_EQ(p.upcoming.size(), 9999u);
  EXPECT_EQ(p.next_entry_id, next_id);  // no id was spent on a refused batch
  // The refused add must not replace the undo record, which still belongs to the first batch.
  EXPECT_TRUE(std::holds_alternative<QueueEditAdded>(*p.last_edit));

  p.current.reset();
  // Without the current track the same add makes exactly 10,000, which is still allowed.
  EXPECT_TRUE(playout_add_tracks(p, track_paths({"one.mp3"})));
  EXPECT_EQ(p.upcoming.size(), 10000u);
  EXPECT_FALSE(playout_add_tracks(p, track_paths({"two.mp3"})));
  EXPECT_EQ(p.notice, limit);

  Playout q = playout_new();
  // A batch that is too big is refused whole; the queue is not filled up to the limit with part of
  // it.
  EXPECT_FALSE(playout_add_tracks(q, std::vector<std::filesystem::path>(10001, "/x.mp3")));
  EXPECT_TRUE(q.upcoming.empty());
  EXPECT_FALSE(q.selected);
}

// An add built away from the engine thread ends as the same queue as one
// made in place, and is refused once the queue has moved on.
PreparedAdd prepared(const Playout& p, std::vector<std::filesystem::path> ps) {
  // The revision and the first id have to come from the same state of the queue as the snapshot.
  // The revision tells the install whether the queue has changed since, and the first id lets the
  // new entries be numbered before they are in the queue.
  PreparedAdd a;
  a.paths = std::make_shared<const std::vector<std::filesystem::path>>(std::move(ps));
  a.revision = p.revision;
  a.first_id = p.next_entry_id;
  playout_prepare_add(a, playout_snapshot(p));
  return a;
}

// Two queues get the same steps, one through playout_add_tracks and one through prepare and
// install, and are then compared field by field. A change to the effects of one path must be made
// in the other too.
TEST(PlayoutAdd, ABuiltAddInstallsLikeOneMadeInPlace) {
  Playout made = queue_of({"A.mp3", "B.mp3"});
  Playout built = queue_of({"A.mp3", "B.mp3"});
  playout_select(made, 2);
  playout_select(built, 2);
  // Both start with a failure, so that the install has one to clear, as an add in place does.
  made.load_failure = built.load_failure = "Cannot play x";
  ASSERT_TRUE(playout_add_tracks(made, track_paths({"C.mp3", "D.mp3"})));
  PreparedAdd a = prepared(built, track_paths({"C.mp3", "D.mp3"}));
  ASSERT_EQ(playout_install_add(built, a), AddInstall::Installed);
  EXPECT_EQ(titles(built), titles(made));
  for (std::size_t i = 0; i < made.upcoming.size(); ++i) EXPECT_EQ(built.upcoming[i]->id, made.upcoming[i]->id);
  EXPECT_EQ(built.next_entry_id, made.next_entry_id);
  EXPECT_EQ(built.selected, made.selected);
  EXPECT_EQ(built.notice, made.notice);
  EXPECT_EQ(built.revision, made.revision);
  EXPECT_EQ(built.edit_serial, made.edit_serial);
  EXPECT_EQ(built.load_failure, std::nullopt);
  // Its snapshot shows the queue; its undo takes the added entries out.
  const QueueSnapshot s = playout_snapshot(built);
  ASSERT_EQ(s.upcoming.size(), 4u);
  EXPECT_EQ(s.upcoming[3].title, "D.mp3");
  // The install must leave an undo record like that of a normal add, or this undo would have
  // nothing to take out.
  playout_undo(built);
  EXPECT_EQ(titles(built), (std::vector<std::string>{"A.mp3", "B.mp3"}));
  EXPECT_EQ(playout_snapshot(built).upcoming.size(), 2u);

  // Into an empty queue the first new entry is selected.
  Playout empty = playout_new();
  PreparedAdd first = prepared(empty, track_paths({"A.mp3"}));
  ASSERT_EQ(playout_install_add(empty, first), AddInstall::Installed);
  EXPECT_EQ(empty.selected, 1u);
  EXPECT_EQ(empty.notice, "Added 1 track to the queue.");
}

TEST(PlayoutAdd, ABuiltAddIsStaleOnceTheQueueChangedAndRefusedOverTheLimit) {
  Playout p = queue_of({"A.mp3", "B.mp3"});
  PreparedAdd a = prepared(p, track_paths({"C.mp3"}));
  playout_remove(p, id_of(p, "A.mp3"));
  const auto rev = p.revision;
  // Removing A raised the revision past the one stored in the prepared add. Installing it anyway
  // could bring back entries that were removed in the meantime, so the result is dropped and
  // neither list nor revision changes.
  EXPECT_EQ(playout_install_add(p, a), AddInstall::Stale);
  EXPECT_EQ(titles(p), (std::vector<std::string>{"B.mp3"}));
  EXPECT_EQ(p.revision, rev);
  // Built again onto the queue as it is now, it goes in.
  PreparedAdd again = prepared(p, track_paths({"C.mp3"}));
  EXPECT_EQ(playout_install_add(p, again), AddInstall::Installed);
  EXPECT_EQ(titles(p), (std::vector<std::string>{"B.mp3", "C.mp3"}));

  // Two entries are queued, so kQueueLimit - 1 more is one too many. The add is built on the
  // current queue, so its refusal comes from the limit and not from staleness.
  PreparedAdd over = prepared(p, std::vector<std::filesystem::path>(kQueueLimit - 1, "/music/x.mp3"));
  EXPECT_EQ(playout_install_add(p, over), AddInstall::OverLimit);
  EXPECT_EQ(p.notice, "The queue supports at most 10,000 current and upcoming tracks.");
  EXPECT_EQ(p.upcoming.size(), 2u);
}

TEST(PlayoutRemove, SelectionFollowsAndFrontChangesCancelLoads) {
  // After the add A is selected, yet removing B selects C: the selection goes to the entry that
  // moved into the freed place. When the last entry is removed there is none, so it falls back to
  // the one before, as with C and B.
  struct Case {
    std::vector<const char*> list;
    const char* removed;
    std::vector<std::string> after;
    const char* selected;  // nullptr: nothing selected
    bool front_changed;
  } cases[] = {
      {{"A.mp3", "B.mp3", "C.mp3"}, "B.mp3", {"A.mp3", "C.mp3"}, "C.mp3", false},
      {{"A.mp3", "B.mp3", "C.mp3"}, "C.mp3", {"A.mp3", "B.mp3"}, "B.mp3", false},
      {{"A.mp3", "B.mp3", "C.mp3"}, "A.mp3", {"B.mp3", "C.mp3"}, "B.mp3", true},
      {{"A.mp3"}, "A.mp3", {}, nullptr, true},
  };
  for (const auto& c : cases) {
    Playout p = playout_new();
    std::vector<std::filesystem::path> ps;
    for (auto n : c.list) ps.push_back(std::string("/music/") + n);
    ASSERT_TRUE(playout_add_tracks(p, ps));
    mark_loading(p);
    const auto gen = p.load_generation, serial = p.edit_serial, rev = p.revision;
    playout_remove(p, id_of(p, c.removed));
    EXPECT_EQ(titles(p), c.after) << c.removed;
    EXPECT_EQ(p.notice, std::string("Removed ") + c.removed + " from the queue.");
    if (c.selected) {
      EXPECT_EQ(p.selected, id_of(p, c.selected)) << c.removed;
    } else {
      EXPECT_FALSE(p.selected);
    }
    EXPECT_EQ(p.edit_serial, serial + 1);
    EXPECT_EQ(p.revision, rev + 1);
    // Loads are prepared for the front entry, so they stay valid while the front stays. When it
    // changes, the generation goes up by one, which marks late results as stale, and the three
    // load fields are cleared with it.
    EXPECT_EQ(p.load_generation, gen + (c.front_changed ? 1 : 0)) << c.removed;
    EXPECT_EQ(p.in_flight.has_value(), !c.front_changed);
    EXPECT_EQ(p.prepared.has_value(), !c.front_changed);
    EXPECT_EQ(p.load_failure.has_value(), !c.front_changed);
  }
}

TEST(PlayoutRemove, UnknownIdOnlyReports) {
  Playout p = queue_of({"A.mp3", "B.mp3"});
  const auto serial = p.edit_serial, gen = p.load_generation;
  playout_remove(p, 42);
  EXPECT_EQ(p.notice, "That track is no longer in the upcoming queue.");
  // An edit of an unknown id still raises edit_serial, so the counter tells that a request was
  // handled, not that the list changed. The undo record stays the earlier add.
  EXPECT_EQ(p.edit_serial, serial + 1);
  EXPECT_EQ(p.load_generation, gen);
  EXPECT_EQ(titles(p), (std::vector<std::string>{"A.mp3", "B.mp3"}));
  EXPECT_TRUE(std::holds_alternative<QueueEditAdded>(*p.last_edit));
}

TEST(PlayoutMove, PositionsStepsAndNotices) {
  // Positions count from 0 in the finished list, while notices count from 1. Targets are clamped
  // to the list: C at index 2 with step -7 lands at 0, and A sent to 100 in a list of five lands
  // at 4, shown as position 5. If the clamped target is the entry's own place, nothing moves and
  // no undo record is written.
  struct Case {
    std::vector<const char*> list;
    const char* entry;
    bool by_step;
    std::int64_t where;  // position or step
    std::vector<std::string> after;
    std::string notice;
    bool front_changed;
    bool recorded;  // a Moved record replaces the last edit
  } cases[] = {
      {{"A.mp3", "B.mp3", "C.mp3"}, "B.mp3", false, 0, {"B.mp3", "A.mp3", "C.mp3"}, "B.mp3, position 1 of 3.", true, true},
      {{"A.mp3", "B.mp3", "C.mp3"}, "A.mp3", false, 2, {"B.mp3", "C.mp3", "A.mp3"}, "A.mp3, position 3 of 3.", true, true},
      {{"A.mp3", "B.mp3", "C.mp3"}, "C.mp3", false, 1, {"A.mp3", "C.mp3", "B.mp3"}, "C.mp3, position 2 of 3.", false, true},
      {{"A.mp3", "B.mp3", "C.mp3"}, "B.mp3", true, 1, {"A.mp3", "C.mp3", "B.mp3"}, "B.mp3, position 3 of 3.", false, true},
      {{"A.mp3", "B.mp3", "C.mp3"}, "B.mp3", true, -1, {"B.mp3", "A.mp3", "C.mp3"}, "B.mp3, position 1 of 3.", true, true},
      {{"A.mp3", "B.mp3", "C.mp3"}, "C.mp3", true, -7, {"C.mp3", "A.mp3", "B.mp3"}, "C.mp3, position 1 of 3.", true, true},
      {{"A.mp3", "B.mp3", "C.mp3"}, "A.mp3", true, -1, {"A.mp3", "B.mp3", "C.mp3"}, "Track is already at position 1.", false, false},
      {{"A.mp3", "B.mp3", "C.mp3"}, "C.mp3", true, 1, {"A.mp3", "B.mp3", "C.mp3"}, "Track is already at position 3.", false, false},
      {{"A", "B", "C", "D", "E"}, "E", false, 100, {"A", "B", "C", "D", "E"}, "Track is already at position 5.", false, false},
      {{"A", "B", "C", "D", "E"}, "A", false, 100, {"B", "C", "D", "E", "A"}, "A, position 5 of 5.", true, true},
  };
  for (const auto& c : cases) {
    Playout p = playout_new();
    std::vector<std::filesystem::path> ps;
    for (auto n : c.list) ps.push_back(std::string("/music/") + n);
    ASSERT_TRUE(playout_add_tracks(p, ps));
    mark_loading(p);
    const auto gen = p.load_generation, serial = p.edit_serial, rev = p.revision;
    const std::uint64_t id = id_of(p, c.entry);
    if (c.by_step)
      playout_move_by(p, id, static_cast<std::int32_t>(c.where));
    else
      playout_move(p, id, static_cast<std::uint64_t>(c.where));
    SCOPED_TRACE(c.notice);
    EXPECT_EQ(titles(p), c.after);
    EXPECT_EQ(p.notice, c.notice);
    EXPECT_EQ(p.edit_serial, serial + 1);
    EXPECT_EQ(p.revision, rev + 1);
    EXPECT_EQ(p.load_generation, gen + (c.front_changed ? 1 : 0));
    EXPECT_EQ(p.in_flight.has_value(), !c.front_changed);
    EXPECT_EQ(std::holds_alternative<QueueEditMoved>(*p.last_edit), c.recorded);
    if (c.recorded) {
      // A move takes the selection along, even though A was the selected entry before it.
      EXPECT_EQ(p.selected, id);
    }
  }
}

TEST(PlayoutMove, UnknownIdsReportByPositionAndByStep) {
  Playout p = queue_of({"A.mp3", "B.mp3"});
  const auto serial = p.edit_serial;
  playout_move(p, 77, 0);
  EXPECT_EQ(p.notice, "That track is no longer in the upcoming queue.");
  playout_move_by(p, 77, 1);
  EXPECT_EQ(p.notice, "That track is no longer in the upcoming queue.");
  EXPECT_EQ(p.edit_serial, serial + 2);
  EXPECT_EQ(titles(p), (std::vector<std::string>{"A.mp3", "B.mp3"}));
}

TEST(PlayoutUndo, RevertsMoveRemoveAndAdd) {
  // Move B to the front, undo: B goes back between A and C and stays selected.
  Playout p = queue_of({"A.mp3", "B.mp3", "C.mp3"});
  const std::uint64_t b = id_of(p, "B.mp3");
  playout_move(p, b, 0);
  // Read after the move, which had already raised the generation by putting B in front. The undo
  // must raise it once more, because loads begun for B are of no use to A.
  const auto gen = p.load_generation;
  playout_undo(p);
  EXPECT_EQ(titles(p), (std::vector<std::string>{"A.mp3", "B.mp3", "C.mp3"}));
  EXPECT_EQ(p.selected, b);
  EXPECT_EQ(p.notice, "Last queue edit undone.");
  EXPECT_EQ(p.load_generation, gen + 1);  // the front went back to A
  EXPECT_FALSE(p.last_edit);
  const auto serial = p.edit_serial;
  // Undo goes back a single step: the first one used up the record. A second call reports that,
  // counts in edit_serial and leaves the loads alone.
  playout_undo(p);
  EXPECT_EQ(p.notice, "No remaining queue edit to undo.");
  EXPECT_EQ(p.edit_serial, serial + 1);
  EXPECT_EQ(p.load_generation, gen + 1);

  // Remove B, then A starts playing: undo puts B before C.
  Playout r = queue_of({"A.mp3", "B.mp3", "C.mp3"});
  playout_remove(r, id_of(r, "B.mp3"));
  // Stands in for playback taking A. The entry is copied to current before it is popped, since the
  // front is a different one afterwards.
  r.current = CurrentEntry{r.upcoming.front(), 0};
  r.upcoming.pop_front();
  const auto rgen = r.load_generation;
  playout_undo(r);
  EXPECT_EQ(titles(r), (std::vector<std::string>{"B.mp3", "C.mp3"}));
  // The id was taken from the first queue but holds here too: each queue numbers its own entries
  // from 1, so B is 2 in both.
  EXPECT_EQ(r.selected, b);
  EXPECT_EQ(r.load_generation, rgen + 1);  // B is the new front

  // Remove the last of three, then its neighbour: undo falls back on prev, then index.
  Playout s = queue_of({"A.mp3", "B.mp3", "C.mp3"});
  playout_remove(s, id_of(s, "C.mp3"));
  playout_undo(s);
  EXPECT_EQ(titles(s), (std::vector<std::string>{"A.mp3", "B.mp3", "C.mp3"}));
  Playout t = queue_of({"A.mp3", "B.mp3", "C.mp3", "D.mp3"});
  playout_remove(t, id_of(t, "C.mp3"));
  // Leaves A alone. C's neighbours B and D are both gone and its old index 2 lies past the end of
  // a one-entry list, so the undo puts it last.
  t.upcoming.erase(t.upcoming.begin() + 1, t.upcoming.end());  // B and D left meanwhile
  playout_undo(t);
  EXPECT_EQ(titles(t), (std::vector<std::string>{"A.mp3", "C.mp3"}));

  // Undo of an add removes exactly the added entries still upcoming.
  Playout u = queue_of({"X.mp3"});
  ASSERT_TRUE(playout_add_tracks(u, track_paths({"A.mp3", "B.mp3", "C.mp3"})));
  playout_remove(u, id_of(u, "X.mp3"));  // now the last edit is the remove...
  playout_undo(u);                       // ...undo it: X is back
  EXPECT_EQ(titles(u), (std::vector<std::string>{"X.mp3", "A.mp3", "B.mp3", "C.mp3"}));
  ASSERT_TRUE(playout_add_tracks(u, track_paths({"D.mp3", "E.mp3"})));
  // The list is X, A, B, C, D, E, so index 4 is D. The undo then has E alone to take out and must
  // not fail over the missing D.
  u.upcoming.erase(u.upcoming.begin() + 4);  // D gone meanwhile
  const auto ugen = u.load_generation;
  playout_undo(u);
  EXPECT_EQ(titles(u), (std::vector<std::string>{"X.mp3", "A.mp3", "B.mp3", "C.mp3"}));
  EXPECT_EQ(u.load_generation, ugen);  // front unchanged
}

TEST(PlayoutUndo, AddToEmptyQueueUndoneEmptiesIt) {
  Playout p = queue_of({"A.mp3", "B.mp3"});
  mark_loading(p);
  const auto gen = p.load_generation;
  // Both tracks came in as one add, so one undo removes them both. Going from a front entry to
  // none counts as a front change, which cancels the load.
  playout_undo(p);
  EXPECT_TRUE(p.upcoming.empty());
  EXPECT_FALSE(p.selected);
  EXPECT_EQ(p.load_generation, gen + 1);
  EXPECT_FALSE(p.in_flight);
}

TEST(PlayoutUndo, MovedEntryThatStartedPlayingIsNotReinserted) {
  Playout p = queue_of({"A.mp3", "B.mp3", "C.mp3"});
  playout_move(p, id_of(p, "C.mp3"), 1);
  // The move made the list A, C, B and selected C. Erasing it directly leaves both the undo record
  // and the selection pointing at an entry that is gone.
  p.upcoming.erase(p.upcoming.begin() + 1);  // C left the list another way
  playout_undo(p);
  EXPECT_EQ(titles(p), (std::vector<std::string>{"A.mp3", "B.mp3"}));
  EXPECT_EQ(p.notice, "Last queue edit undone.");
  EXPECT_EQ(p.selected, id_of(p, "A.mp3"));  // repaired: C is gone
}

TEST(PlayoutDirectSettings, SelectCrossfadeAndNotice) {
  Playout p = queue_of({"A.mp3", "B.mp3"});
  auto rev = p.revision;
  // Neither call changes anything, so revision must stay: a rise would tell viewers to refresh for
  // nothing.
  playout_select(p, 1);   // already selected
  playout_select(p, 99);  // not upcoming
  EXPECT_EQ(p.revision, rev);
  EXPECT_EQ(p.selected, 1u);
  playout_select(p, 2);
  EXPECT_EQ(p.selected, 2u);
  EXPECT_EQ(p.revision, ++rev);

  playout_set_crossfade_seconds(p, 31);
  // Values above 30 are clamped, not refused.
  EXPECT_EQ(p.crossfade_seconds, 30u);
  EXPECT_EQ(p.revision, ++rev);
  playout_set_crossfade_seconds(p, 30);
  EXPECT_EQ(p.revision, ++rev);  // counts even without a change

  playout_set_notice(p, "Saved playlist.");
  EXPECT_EQ(p.notice, "Saved playlist.");
  EXPECT_EQ(p.revision, ++rev);
}

TEST(PlayoutSnapshot, CopiesTheRecord) {
  Playout p = queue_of({"A.mp3", "B.mp3", "C.mp3"});
  // The fields are written directly, past the edit functions, so revision and edit_serial keep the
  // values from the one add.
  p.current = CurrentEntry{QueueEntry{"/music/now.mp3", "now.mp3", 50}, 1};
  p.active = true;
  p.in_flight = QueueLoadRequest{"A.mp3", "/music/A.mp3", 1, 0, 0};
  p.fade = Crossfade{1, 0, 100, 1.0f, -1.0f};
  p.crossfade_seconds = 7;
  const QueueSnapshot s = playout_snapshot(p);
  ASSERT_EQ(s.upcoming.size(), 3u);
  EXPECT_EQ(s.upcoming[2].title, "C.mp3");
  EXPECT_EQ(s.upcoming[2].id, 3u);
  EXPECT_EQ(s.selected, 1u);
  ASSERT_TRUE(s.current);
  EXPECT_EQ(s.current->id, 50u);
  EXPECT_EQ(s.notice, "Added 3 tracks to the queue.");
  EXPECT_EQ(s.revision, p.revision);
  EXPECT_EQ(s.edit_serial, 1u);
  EXPECT_EQ(s.crossfade_seconds, 7u);
  EXPECT_TRUE(s.active);
  EXPECT_FALSE(s.paused);
  // The snapshot reduces state to flags: a fade being present gives crossfading, a request in
  // flight gives loading_next, and an undo record gives can_undo.
  EXPECT_TRUE(s.crossfading);
  EXPECT_TRUE(s.loading_next);
  EXPECT_FALSE(s.stop_after_current);
  EXPECT_TRUE(s.can_undo);
}
}  // namespace playout_edit_test
