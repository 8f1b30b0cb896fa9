// The engine's queue, broadcast and metadata commands, against a mixer and a
// stand-in for the broadcast group (the receiving end of its order channel).
#include "engine/queue_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarvik;

namespace {

struct Engine {
  Mixer mixer = mixer_new(48000, true, true);
  std::array<std::int32_t, 2> tempo_match{3, 4};
  std::array<bool, 2> deck_loading{false, false};
  Sender<GroupCommand> group_commands;
  Receiver<GroupCommand> group;  // the stand-in group
  BroadcastStatus broadcast;
  std::string status_text = "Ready.";
  std::uint64_t metadata_deck = 0;
  bool manual_metadata = false;
  std::string manual_artist = "old artist";
  std::string manual_title = "old title";

  Engine() {
    auto [tx, rx] = make_channel<GroupCommand>(kGroupCommandCapacity);
    group_commands = std::move(tx);
    group = std::move(rx);
  }
  bool run(EngineCommand c) {
    return dispatch_queue_command(QueueCommandTarget{mixer, tempo_match, deck_loading, group_commands, broadcast,
                                                     status_text, metadata_deck, manual_metadata, manual_artist,
                                                     manual_title},
                                  c);
  }
  Playout& q() { return mixer.playout; }
};

BroadcastDestination server(std::uint64_t id, std::string mount = "/live") {
  BroadcastDestination d;
  d.name = "Server " + std::to_string(id);
  d.id = id;
  d.target.host = "stream.example.org";
  d.target.port = 8000;
  d.target.mount = std::move(mount);
  d.target.username = "source";
  d.target.password = "hackme";
  d.target.bitrate_kbps = 128;
  return d;
}

}  // namespace

TEST(QueueCommands, EditsReachThePlayQueue) {
  Engine e;
  EXPECT_TRUE(e.run(AddToQueue{{"/m/A.mp3", "/m/B.mp3", "/m/C.mp3"}}));
  EXPECT_EQ(e.q().notice, "Added 3 tracks to the queue.");
  EXPECT_TRUE(e.run(MoveQueueEntryTo{2, 0}));
  EXPECT_EQ(e.q().notice, "B.mp3, position 1 of 3.");
  EXPECT_TRUE(e.run(MoveQueueEntry{2, -1}));
  EXPECT_EQ(e.q().notice, "Track is already at position 1.");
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
  e.q().active = true;
  e.q().current = CurrentEntry{QueueEntry{"/m/now.mp3", "now.mp3", 77}, 0};
  e.run(SelectQueueEntry{77});  // the current entry is not upcoming
  EXPECT_EQ(e.q().selected, 1u);
  e.q().fade = Crossfade{};
  e.run(FadeToNext{});
  EXPECT_FALSE(e.q().fade_now);
  e.q().fade.reset();
  e.run(FadeToNext{});
  EXPECT_TRUE(e.q().fade_now);
}

TEST(BroadcastCommands, StartRefusalsGoToBothTexts) {
  struct Case {
    std::vector<BroadcastDestination> list;
    std::string text;
  } cases[] = {
      {{}, "Select at least one server."},
      {{server(1), server(1)}, "Duplicate broadcast destination."},
      {{server(1, "live"), server(1, "live")}, "Enter a mountpoint beginning with /, for example /live."},
      {{server(1), server(2, "")}, "Enter a mountpoint beginning with /, for example /live."},
  };
  for (auto& c : cases) {
    Engine e;
    e.run(StartBroadcast{c.list});
    EXPECT_EQ(e.status_text, c.text);
    EXPECT_EQ(e.broadcast.state_text, c.text);
    EXPECT_FALSE(e.broadcast.active);
    EXPECT_FALSE(e.group.try_recv());  // nothing was sent
  }
}

TEST(BroadcastCommands, StartSendsTheListUnchanged) {
  Engine e;
  const std::vector<BroadcastDestination> list{server(4), server(9)};
  e.run(StartBroadcast{list});
  EXPECT_TRUE(e.broadcast.active);
  EXPECT_EQ(e.broadcast.state_text, "Connecting\u2026");
  EXPECT_EQ(e.status_text, "Ready.");
  auto order = e.group.try_recv();
  ASSERT_TRUE(order);
  ASSERT_TRUE(std::holds_alternative<GroupStart>(*order));
  EXPECT_EQ(std::get<GroupStart>(*order).destinations, list);

  e.run(StopBroadcast{});
  order = e.group.try_recv();
  ASSERT_TRUE(order);
  EXPECT_TRUE(std::holds_alternative<GroupStop>(*order));
  EXPECT_TRUE(e.broadcast.active);  // only the group's next report changes it
  EXPECT_EQ(e.status_text, "Ready.");
}

TEST(BroadcastCommands, BusyOrMissingGroup) {
  const std::string busy = "Broadcast worker is busy or unavailable.";
  {
    Engine e;
    for (std::size_t i = 0; i < kGroupCommandCapacity; ++i) ASSERT_FALSE(e.group_commands.try_send(GroupStop{}));
    e.run(StartBroadcast{{server(1)}});
    EXPECT_EQ(e.status_text, busy);
    EXPECT_EQ(e.broadcast.state_text, busy);
    EXPECT_FALSE(e.broadcast.active);
  }
  {
    Engine e;
    e.group.reset();  // the group is gone
    e.broadcast.state_text = "Broadcasting";
    e.broadcast.active = true;
    e.run(StopBroadcast{});
    EXPECT_EQ(e.status_text, busy);
    EXPECT_EQ(e.broadcast.state_text, "Broadcasting");
    EXPECT_TRUE(e.broadcast.active);
    e.run(StartBroadcast{{server(1)}});
    EXPECT_EQ(e.broadcast.state_text, busy);
  }
}

TEST(MetadataCommands, ManualAutomaticAndDeck) {
  Engine e;
  e.run(SendManualMetadata{"Artist", "\x01\x02 \t"});
  EXPECT_EQ(e.status_text, "Enter a title or program before sending metadata.");
  EXPECT_EQ(e.manual_title, "old title");
  EXPECT_EQ(e.manual_artist, "old artist");
  EXPECT_FALSE(e.manual_metadata);

  e.run(SendManualMetadata{"", "  Morning\x07 Show "});
  EXPECT_TRUE(e.manual_metadata);
  EXPECT_EQ(e.manual_title, "Morning Show");
  EXPECT_EQ(e.manual_artist, "");

  e.run(SetAutomaticMetadata{true});
  EXPECT_FALSE(e.manual_metadata);
  EXPECT_EQ(e.manual_title, "Morning Show");  // kept for later
  e.run(SetAutomaticMetadata{false});
  EXPECT_TRUE(e.manual_metadata);

  e.run(UseDeckMetadata{5});
  EXPECT_TRUE(e.manual_metadata);
  EXPECT_EQ(e.metadata_deck, 0u);
  e.run(UseDeckMetadata{1});
  EXPECT_FALSE(e.manual_metadata);
  EXPECT_EQ(e.metadata_deck, 1u);
}
