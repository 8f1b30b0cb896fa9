// The engine's play-queue commands, against a mixer.
#include "engine/queue_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarvik;

namespace queue_commands_test {
namespace {

// Holds the state that a queue command may change, so that each test starts from a fresh mixer.
// The tempo_match values start at 3 and 4, not 0, so that a reset to 0 shows. status_text is not
// part of the target given to the handler; the tests read it to see that it stays as it was.
struct Engine {
  Mixer mixer = mixer_new(48000, true, true);
  std::array<std::int32_t, 2> tempo_match{3, 4};
  std::array<bool, 2> deck_loading{false, false};
  std::string status_text = "Ready.";

  // Handles the command when it is a queue command and answers true.
  bool run(EngineCommand c) {
    // The branch is chosen at compile time for each command type, so the handler is only
    // instantiated for queue commands. Any other command changes nothing and answers false.
    return std::visit(
        [&](auto& command) {
          if constexpr (QueueCommand<std::decay_t<decltype(command)>>) {
            handle_queue_command(QueueCommandTarget{mixer, tempo_match, deck_loading}, command);
            return true;
          } else {
            return false;
          }
        },
        c);
  }
  Playout& q() { return mixer.playout; }
};

}  // namespace

TEST(QueueCommands, EditsReachThePlayQueue) {
  Engine e;
  EXPECT_TRUE(e.run(AddToQueue{{"/m/A.mp3", "/m/B.mp3", "/m/C.mp3"}}));
  EXPECT_EQ(e.q().notice, "Added 3 tracks to the queue.");
  // The first number is an entry's id, given from 1 in the order of adding, and the second is an
  // index from 0. The order becomes B, A, C, while the notice counts positions from 1.
  EXPECT_TRUE(e.run(MoveQueueEntryTo{2, 0}));
  EXPECT_EQ(e.q().notice, "B.mp3, position 1 of 3.");
  EXPECT_TRUE(e.run(MoveQueueEntry{2, -1}));
  EXPECT_EQ(e.q().notice, "Track is already at position 1.");
  // Undo takes back the move to the front, so A with id 1 leads again. The refused move in between
  // left no undo step of its own.
  EXPECT_TRUE(e.run(UndoQueueEdit{}));
  EXPECT_EQ(e.q().upcoming[0]->id, 1u);
  EXPECT_TRUE(e.run(RemoveQueueEntry{3}));
  EXPECT_EQ(e.q().notice, "Removed C.mp3 from the queue.");
  EXPECT_TRUE(e.run(SelectQueueEntry{2}));
  EXPECT_EQ(e.q().selected, 2u);
  EXPECT_TRUE(e.run(SetStopAfterCurrent{true}));
  EXPECT_TRUE(e.q().stop_after_current);
  EXPECT_TRUE(e.run(QueueNotice{"Playlist saved."}));
  EXPECT_EQ(e.q().notice, "Playlist saved.");
  EXPECT_EQ(e.status_text, "Ready.");  // queue messages never go to the status line
  EXPECT_FALSE(e.run(SetCrossfader{0.5f}));
  EXPECT_FALSE(e.run(PlayPauseDeck{0}));
}

TEST(QueueCommands, CrossfadeTimeIsCappedAt30) {
  Engine e;
  auto rev = e.q().revision;
  e.run(SetCrossfadeSeconds{31});
  EXPECT_EQ(e.q().crossfade_seconds, 30u);
  EXPECT_EQ(e.q().revision, rev + 1);

  e.run(SetCrossfadeSeconds{5});
  e.run(ImportQueue{{"/m/A.mp3"}, 45});
  EXPECT_EQ(e.q().crossfade_seconds, 30u);

  e.run(SetCrossfadeSeconds{5});
  // One track is already queued by the import above, so kQueueLimit more is one too many. The
  // whole import is refused, its crossfade time included.
  e.run(ImportQueue{std::vector<std::filesystem::path>(kQueueLimit, "/m/x.mp3"), 12});  // over the limit
  EXPECT_EQ(e.q().notice, "The queue supports at most 10,000 current and upcoming tracks.");
  EXPECT_EQ(e.q().crossfade_seconds, 5u);
  e.run(ImportQueue{{}, 12});  // nothing to add
  EXPECT_EQ(e.q().crossfade_seconds, 5u);
}

TEST(QueueCommands, StartQueueWaitsForManualDeckLoads) {
  Engine e;
  e.run(AddToQueue{{"/m/A.mp3"}});
  e.deck_loading[1] = true;
  const auto rev = e.q().revision;
  e.run(StartQueue{});
  EXPECT_EQ(e.q().notice, "Wait until manual deck loading finishes before starting the queue.");
  // A refusal changes the notice, so it still counts as one revision.
  EXPECT_EQ(e.q().revision, rev + 1);
  EXPECT_FALSE(e.q().active);
  EXPECT_EQ(e.tempo_match, (std::array<std::int32_t, 2>{3, 4}));

  e.deck_loading[1] = false;
  e.run(StartQueue{});
  EXPECT_TRUE(e.q().active);
  EXPECT_EQ(e.q().notice, "Preparing the first queued track\u2026");
  EXPECT_EQ(e.tempo_match, (std::array<std::int32_t, 2>{0, 0}));

  // While active, a load in progress also keeps StartQueue from pausing.
  e.deck_loading[0] = true;
  e.run(StartQueue{});
  EXPECT_FALSE(e.q().paused);
  e.deck_loading[0] = false;
  e.run(StartQueue{});
  EXPECT_TRUE(e.q().paused);

  // Values other than 0 make the reset by StopQueue visible.
  e.tempo_match = {1, 2};
  e.run(StopQueue{});
  EXPECT_FALSE(e.q().active);
  EXPECT_EQ(e.tempo_match, (std::array<std::int32_t, 2>{0, 0}));
}

TEST(QueueCommands, FadeToNextOnlyWhileATrackPlaysWithAnotherUpcoming) {
  Engine e;
  e.run(AddToQueue{{"/m/A.mp3", "/m/B.mp3"}});
  e.run(FadeToNext{});
  EXPECT_FALSE(e.q().fade_now);  // not active
  // The playing state is set by hand, since no deck runs here. Id 77 lies outside the ids 1 and 2
  // of the upcoming tracks.
  e.q().active = true;
  e.q().current = CurrentEntry{QueueEntry{"/m/now.mp3", "now.mp3", 77}, 0};
  e.run(SelectQueueEntry{77});  // the current entry is not upcoming
  EXPECT_EQ(e.q().selected, 1u);
  // A crossfade already under way blocks another one until it is reset.
  e.q().fade = Crossfade{};
  e.run(FadeToNext{});
  EXPECT_FALSE(e.q().fade_now);
  e.q().fade.reset();
  e.run(FadeToNext{});
  EXPECT_TRUE(e.q().fade_now);
}
}  // namespace queue_commands_test
