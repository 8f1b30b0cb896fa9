// The engine's handlers for the play-queue, broadcast start/stop and
// now-playing metadata commands. They work on the parts of the engine state
// named in QueueCommandTarget, so the engine's dispatch hands them over with
// one call:
//
//   if (dispatch_queue_command(queue_command_target(e), command)) return;
//
// Engine thread only. No handler waits: the broadcast group gets its orders
// through a send that returns at once, and a busy group shows as a message.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "broadcast/broadcast_group.h"
#include "engine/commands.h"
#include "mixer/mixer_render.h"

namespace tarvik {

inline constexpr const char* kTextWaitForDeckLoading =
    "Wait until manual deck loading finishes before starting the queue.";
inline constexpr const char* kTextSelectServer = "Select at least one server.";
inline constexpr const char* kTextDuplicateDestination = "Duplicate broadcast destination.";
inline constexpr const char* kTextEnterMetadataTitle = "Enter a title or program before sending metadata.";
inline constexpr const char* kTextBroadcastConnecting = "Connecting\u2026";

// References into the engine state that these commands read or change.
struct QueueCommandTarget {
  Mixer& mixer;
  std::array<std::int32_t, 2>& tempo_match;
  const std::array<bool, 2>& deck_loading;
  Sender<GroupCommand>& group_commands;
  BroadcastStatus& broadcast;
  std::string& status_text;
  std::uint64_t& metadata_deck;
  bool& manual_metadata;
  std::string& manual_artist;
  std::string& manual_title;
};

// Handles the command when it is a queue, broadcast or metadata command and
// answers true; any other command is left untouched and the answer is false.
bool dispatch_queue_command(const QueueCommandTarget& t, EngineCommand& command);

// StartBroadcast's entry checks: the first problem's text, or none.
std::optional<std::string> check_broadcast_destinations(const std::vector<BroadcastDestination>& destinations);

}  // namespace tarvik
