// The broadcast group: one long-lived thread between the audio engine and the
// per-server workers. The engine hands it the master mix block by block and
// tells it which servers to stream to; the group keeps one ServerWorker per
// server, encodes every block once per bitrate that streams (servers at one
// bitrate share one encoder and its frames), collects the workers' states and
// reduces them to one BroadcastStatus.
//
// Engine side (engine thread, never waits):
//   auto ch = make_broadcast_group_channels();
//   start_broadcast_group(std::move(ch.group_side));   // detached thread
//   auto sent = ch.commands.try_send(GroupCommand{GroupStart{destinations}});  // a failure hands the order back
//   if (!ch.blocks.try_send(BroadcastBlock{text, frames})) block_dropped->store(true);
//   while (auto s = ch.status.try_recv()) broadcast = std::move(*s);
//
// broadcast_group_worker runs on the group thread only.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "broadcast/broadcast_frames.h"
#include "broadcast/broadcast_target.h"
#include "util/channel.h"
#include "util/engine_constants.h"
#include "util/shared.h"

namespace tarvik {

inline constexpr std::size_t kGroupCommandCapacity = 8;
inline constexpr std::size_t kGroupBlockCapacity = 64;
inline constexpr std::size_t kGroupStatusCapacity = 1;

inline constexpr const char* kTextWorkerBusy = "Broadcast worker is busy or unavailable.";

// One master block offered by the engine.
struct BroadcastBlock {
  SharedText text;
  BroadcastFrames frames{};
};

// One server chosen for a broadcast.
struct BroadcastDestination {
  std::string name;
  BroadcastTarget target;
  std::uint64_t id = 0;  // the saved server's id: nonzero, unique in one start order
  friend bool operator==(const BroadcastDestination&, const BroadcastDestination&) = default;
};

// Engine to group.
struct GroupStart {
  std::vector<BroadcastDestination> destinations;
};
struct GroupStop {};
using GroupCommand = std::variant<GroupStart, GroupStop>;

// One row per server worker.
struct ServerStatus {
  std::string name;
  std::string state_text;
  std::string metadata_text;
  bool active = false;
  bool connected = false;
  std::uint64_t id = 0;
  friend bool operator==(const ServerStatus&, const ServerStatus&) = default;
};

// Group to engine. The engine starts with "Disconnected", empty metadata text,
// both flags false and no rows (the default value).
struct BroadcastStatus {
  std::string state_text = "Disconnected";
  std::string metadata_text;
  bool active = false;
  bool connected = false;
  std::vector<ServerStatus> servers;
  friend bool operator==(const BroadcastStatus&, const BroadcastStatus&) = default;
};

// The thread body; returns only when *stop is found set. block_dropped is set
// by the engine when the block channel refused a block; the group exchanges
// it with false and then restarts every connection on air (accepted by its
// server) with current audio; the others go on as they are.
void broadcast_group_worker(Receiver<GroupCommand> commands, Receiver<BroadcastBlock> blocks,
                            Sender<BroadcastStatus> status, std::uint32_t sample_rate, SharedFlag stop,
                            SharedFlag block_dropped);

// Tests: while held, every group thread does nothing, as one that gets no
// processor would; released, they go on at once.
void hold_broadcast_groups(bool held) noexcept;

// The reduction of the rows into one status (exposed for tests).
BroadcastStatus reduce_broadcast_status(std::vector<ServerStatus> rows);

// Both ends of the three channels and the two flags, made once at engine start.
struct BroadcastGroupThreadArgs {
  Receiver<GroupCommand> commands;
  Receiver<BroadcastBlock> blocks;
  Sender<BroadcastStatus> status;
  std::uint32_t sample_rate = ENGINE_RATE;
  SharedFlag stop;
  SharedFlag block_dropped;
};
struct BroadcastGroupChannels {
  Sender<GroupCommand> commands;      // capacity 8
  Sender<BroadcastBlock> blocks;      // capacity 64
  Receiver<BroadcastStatus> status;   // capacity 1
  SharedFlag stop;                    // false; the engine sets it when it stops
  SharedFlag block_dropped;           // false
  BroadcastGroupThreadArgs group_side;
};
BroadcastGroupChannels make_broadcast_group_channels();

// Starts broadcast_group_worker on a detached thread named "broadcast-group".
// A thread the system refuses is named on stderr; its closed channels tell
// the engine the group has gone.
void start_broadcast_group(BroadcastGroupThreadArgs args);

}  // namespace tarvik
