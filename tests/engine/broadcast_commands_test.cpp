// The engine's broadcast start/stop and now-playing metadata commands,
// against a stand-in for the broadcast group (the receiving end of its order
// channel).
#include "engine/broadcast_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarvik;

namespace broadcast_commands_test {
namespace {

// Holds both ends of the order channel together with the fields that the command handler writes. A
// test runs a command on the sending end and then reads the order from `group` itself, so
// everything happens on one thread.
struct Engine {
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
  // Handles the command when it is a broadcast or metadata command and answers true.
  bool run(EngineCommand c) {
    // The visit compiles the lambda for each kind of command. `decltype(command)` is a reference,
    // so `decay_t` strips it before the concept looks at the type, and `if constexpr` keeps the
    // handler call from being compiled for commands that it does not take.
    return std::visit(
        [&](auto& command) {
          if constexpr (BroadcastCommand<std::decay_t<decltype(command)>>) {
            // The target refers to this struct's own fields, so what the handler changes is what a
            // test reads from `e` afterwards.
            handle_broadcast_command(BroadcastCommandTarget{group_commands, broadcast, status_text, metadata_deck,
                                                            manual_metadata, manual_artist, manual_title},
                                     command);
            return true;
          } else {
            return false;
          }
        },
        c);
  }
};

// Two calls with the same id and mount give equal entries. Different ids change only the name and
// id: `server(4)` and `server(9)` share host, port and mount and are still accepted together.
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

// The third case is both a duplicate and a bad mount, and the mount text wins. In the fourth, one
// bad entry refuses the whole list, though the first server is fine.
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
  // The handler sets the active flag and the connecting text itself, before the group has taken
  // the order.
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
    // Nothing receives here, so these orders fill the channel and the start finds no room. It has
    // to fail at once: waiting for room would hang the test.
    for (std::size_t i = 0; i < kGroupCommandCapacity; ++i) ASSERT_TRUE(e.group_commands.try_send(GroupStop{}));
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
    // A stop that cannot be sent reports only in the status line and leaves the broadcast as last
    // reported. A start that cannot be sent writes both texts.
    EXPECT_EQ(e.broadcast.state_text, "Broadcasting");
    EXPECT_TRUE(e.broadcast.active);
    e.run(StartBroadcast{{server(1)}});
    EXPECT_EQ(e.broadcast.state_text, busy);
  }
}

TEST(MetadataCommands, ManualAutomaticAndDeck) {
  Engine e;
  // Nothing is left of this title once control characters and blanks are removed. The refusal
  // comes before anything is stored, so the valid artist is not taken either.
  e.run(SendManualMetadata{"Artist", "\x01\x02 \t"});
  EXPECT_EQ(e.status_text, "Enter a title or program before sending metadata.");
  EXPECT_EQ(e.manual_title, "old title");
  EXPECT_EQ(e.manual_artist, "old artist");
  EXPECT_FALSE(e.manual_metadata);

  // Cleaning drops the outer blanks and the control character. The empty artist is accepted and
  // replaces the old one.
  e.run(SendManualMetadata{"", "  Morning\x07 Show "});
  EXPECT_TRUE(e.manual_metadata);
  EXPECT_EQ(e.manual_title, "Morning Show");
  EXPECT_EQ(e.manual_artist, "");

  e.run(SetAutomaticMetadata{true});
  EXPECT_FALSE(e.manual_metadata);
  EXPECT_EQ(e.manual_title, "Morning Show");  // kept for later
  e.run(SetAutomaticMetadata{false});
  EXPECT_TRUE(e.manual_metadata);

  // Deck 5 is ignored as a whole, leaving both the manual mode and the deck number. Deck 1 is
  // accepted and also ends manual mode.
  e.run(UseDeckMetadata{5});
  EXPECT_TRUE(e.manual_metadata);
  EXPECT_EQ(e.metadata_deck, 0u);
  e.run(UseDeckMetadata{1});
  EXPECT_FALSE(e.manual_metadata);
  EXPECT_EQ(e.metadata_deck, 1u);
}
}  // namespace broadcast_commands_test
