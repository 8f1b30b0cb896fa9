// The engine's handlers for the play-queue commands. They work on the parts
// of the engine state named in QueueCommandTarget:
//
//   handle_queue_command(queue_target(e), StartQueue{});
//
// Engine thread only; nothing here waits. Queue messages go to the queue's
// own notice, never to the status line.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/commands.h"
#include "media/queue_loader.h"
#include "mixer/mixer_render.h"
#include "util/doorbell.h"

namespace tarvik {

inline constexpr const char* kTextWaitForDeckLoading =
    "Wait until manual deck loading finishes before starting the queue.";

// An add of more paths than this is built on the queue builder's thread and
// installed whole; a smaller one costs the engine little and is made in place.
inline constexpr std::size_t kInPlaceAddPaths = 64;
// While an add is being built, the queue's own commands wait behind it so
// that they keep their order after it (a move finds the new entries); every
// other command goes on at once, so a deck, a cart or the microphone never
// waits for an import. Only a builder that has not answered after this long
// (a stuck thread, not a busy machine: that one is only slower) leaves the
// add to the engine itself.
inline constexpr std::chrono::milliseconds kAddBuildWait{10000};
// How many queue commands wait behind an add; beyond them every command
// waits in the channel, in its order.
inline constexpr std::size_t kHeldQueueCommands = 32;

// One add, to the builder and back.
struct QueueAddJob {
  PreparedAdd add;
  std::shared_ptr<const QueueSnapshot> base;  // the queue it is built onto
  std::uint64_t serial = 0;
};

struct QueueBuilder {
  Sender<QueueAddJob> jobs;
  Receiver<QueueAddJob> results;
};
// Starts the "queue-builder" thread; its answers ring `bell`. A refused
// thread leaves the channels closed: every add is then made in place.
QueueBuilder start_queue_builder(std::shared_ptr<Doorbell> bell);

// The add being built: its paths stay here too, so that the engine can make
// it itself when the builder is late.
struct AddInFlight {
  std::shared_ptr<const std::vector<std::filesystem::path>> paths;
  std::optional<std::uint32_t> fade_seconds;  // an import's crossfade time
  std::uint64_t serial = 0;
  std::chrono::steady_clock::time_point since;
};

// The queue's decode worker and the snapshot the status hands out.
struct EngineQueue {
  std::optional<QueueLoader> loader;  // started with the engine
  std::shared_ptr<const QueueSnapshot> snapshot;
  std::optional<QueueBuilder> builder;  // started with the engine
  std::optional<AddInFlight> building;
  // The queue commands that came while it was built, in their order; room
  // for kHeldQueueCommands is made at the start.
  std::vector<EngineCommand> held;
  std::uint64_t add_serial = 0;
  std::chrono::milliseconds build_wait = kAddBuildWait;  // tests on a loaded machine wait longer
};

// Engine thread. Hands a big add (AddToQueue, ImportQueue) to the builder;
// false when the command is to be handled as usual.
bool start_queue_add(EngineQueue& q, Playout& p, EngineCommand& c, std::chrono::steady_clock::time_point now);
// Installs what the builder made (or builds again onto a queue that changed
// meanwhile); makes the add itself once build_wait has passed.
void service_queue_adds(EngineQueue& q, Playout& p, std::chrono::steady_clock::time_point now);
// Whether the queue's commands wait for an add being built.
inline bool queue_add_holds_commands(const EngineQueue& q) { return q.building.has_value(); }
// Whether a command is one of the queue's own, which waits behind an add being built.
bool waits_behind_queue_add(const EngineCommand& c);

// References into the engine state that these commands read or change.
struct QueueCommandTarget {
  Mixer& mixer;
  std::array<std::int32_t, 2>& tempo_match;
  const std::array<bool, 2>& deck_loading;
};

void handle_queue_command(const QueueCommandTarget& t, const AddToQueue& c);
void handle_queue_command(const QueueCommandTarget& t, const ImportQueue& c);
void handle_queue_command(const QueueCommandTarget& t, const StartQueue& c);
void handle_queue_command(const QueueCommandTarget& t, const StopQueue& c);
void handle_queue_command(const QueueCommandTarget& t, const FadeToNext& c);
void handle_queue_command(const QueueCommandTarget& t, const SelectQueueEntry& c);
void handle_queue_command(const QueueCommandTarget& t, const MoveQueueEntry& c);
void handle_queue_command(const QueueCommandTarget& t, const MoveQueueEntryTo& c);
void handle_queue_command(const QueueCommandTarget& t, const RemoveQueueEntry& c);
void handle_queue_command(const QueueCommandTarget& t, const UndoQueueEdit& c);
void handle_queue_command(const QueueCommandTarget& t, const SetCrossfadeSeconds& c);
void handle_queue_command(const QueueCommandTarget& t, const SetStopAfterCurrent& c);
void handle_queue_command(const QueueCommandTarget& t, QueueNotice& c);

template <typename C>
concept QueueCommand = requires(const QueueCommandTarget& t, C& c) { handle_queue_command(t, c); };

// The snapshot for the status, rebuilt only when the queue changed.
std::shared_ptr<const QueueSnapshot> queue_snapshot(EngineQueue& q, const Playout& playout);

}  // namespace tarvik
