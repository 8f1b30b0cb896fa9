// The engine's handlers for the play-queue commands. They work on the parts
// of the engine state named in QueueCommandTarget:
//
//   handle_queue_command(queue_target(e), StartQueue{});
//
// Engine thread only; nothing here waits. Queue messages go to the queue's
// own notice, never to the status line.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/commands.h"
#include "media/queue_loader.h"
#include "mixer/mixer_render.h"

namespace tarvik {

inline constexpr const char* kTextWaitForDeckLoading =
    "Wait until manual deck loading finishes before starting the queue.";

// The queue's decode worker and the snapshot the status hands out.
struct EngineQueue {
  std::optional<QueueLoader> loader;  // started with the engine
  std::shared_ptr<const QueueSnapshot> snapshot;
};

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
