// The engine's link to the broadcast group and the now-playing text: the
// group's channels and last status, which deck's text goes on air, the manual
// text, and the commands that start and stop broadcasting and choose the text.
//
//   handle_broadcast_command(broadcast_target(e), StopBroadcast{});
//
// Engine thread only. No handler waits: the broadcast group gets its orders
// through a send that returns at once, and a busy group shows as a message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "broadcast/broadcast_group.h"
#include "engine/commands.h"
#include "engine/now_playing.h"

namespace tarvik {

inline constexpr const char* kTextSelectServer = "Select at least one server.";
inline constexpr const char* kTextDuplicateDestination = "Duplicate broadcast destination.";
inline constexpr const char* kTextEnterMetadataTitle = "Enter a title or program before sending metadata.";
inline constexpr const char* kTextBroadcastConnecting = "Connecting\u2026";

struct EngineBroadcastLink {
  Sender<GroupCommand> group_commands;
  Sender<BroadcastBlock> group_blocks;
  Receiver<BroadcastStatus> group_status;
  SharedFlag group_stop;
  SharedFlag block_dropped;
  BroadcastStatus status;  // the group's newest report

  std::uint64_t metadata_deck = 0;  // on-air deck when the queue does not decide
  bool manual_metadata = false;
  std::string manual_artist;  // already sanitised by the command
  std::string manual_title;
  SharedText now_playing;        // the text that went with the last rendered block
  NowPlaying now_playing_state;  // on-air text tracking and its look-ahead delay
};

// References into the engine state that these commands read or change.
struct BroadcastCommandTarget {
  Sender<GroupCommand>& group_commands;
  BroadcastStatus& broadcast;
  std::string& status_text;
  std::uint64_t& metadata_deck;
  bool& manual_metadata;
  std::string& manual_artist;
  std::string& manual_title;
};

void handle_broadcast_command(const BroadcastCommandTarget& t, StartBroadcast& c);
void handle_broadcast_command(const BroadcastCommandTarget& t, const StopBroadcast& c);
void handle_broadcast_command(const BroadcastCommandTarget& t, const SendManualMetadata& c);
void handle_broadcast_command(const BroadcastCommandTarget& t, const SetAutomaticMetadata& c);
void handle_broadcast_command(const BroadcastCommandTarget& t, const UseDeckMetadata& c);

template <typename C>
concept BroadcastCommand = requires(const BroadcastCommandTarget& t, C& c) { handle_broadcast_command(t, c); };

// StartBroadcast's entry checks; fails with the first problem's text.
Result<void> check_broadcast_destinations(const std::vector<BroadcastDestination>& destinations);

}  // namespace tarvik
