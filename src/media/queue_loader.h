// Queue loader: decodes the play queue's next track off the engine thread.
//
// The automation says which entry it wants (playout_next_load); the engine
// side passes the request to the "queue-decoder" worker over a capacity-1
// channel and hands finished tracks back (playout_accept_loaded). Every
// request carries the queue's load generation, published through a shared
// atomic, so a decode made worthless by a front edit, a stop or a restart is
// cancelled while it runs and its result dropped.
//
//   QueueLoader loader = start_queue_loader();                 // engine start
//   service_queue_loader(loader, mixer.playout, mixer.decks, on_loaded);  // every engine pass
//
// service_queue_loader runs on the engine thread and never waits; the worker
// runs on its own detached thread and ends when the loader is dropped.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "mixer/track.h"
#include "mixer/deck.h"
#include "mixer/playout.h"
#include "mixer/playout_automation.h"
#include "util/channel.h"
#include "util/expected.h"

namespace tarvik {

inline constexpr const char* kTextQueueDecoderStopped = "The queue decoder stopped";

struct QueueLoadResult {
  QueueLoadRequest request;
  Result<DeckTrack> track;
};

using SharedGeneration = std::shared_ptr<std::atomic<std::uint64_t>>;

// Decodes one file; must give up with an error as soon as *generation no
// longer holds wanted ("Loading cancelled").
using QueueDecodeFn = std::function<Result<DeckTrack>(
    const std::filesystem::path& path, const std::atomic<std::uint64_t>& generation, std::uint64_t wanted)>;

struct QueueLoader {
  Sender<QueueLoadRequest> requests;     // capacity 1, to the worker
  Receiver<QueueLoadResult> results;     // capacity 1, from the worker
  std::optional<QueueLoadRequest> pending;  // taken from the automation, not yet accepted by the channel
  SharedGeneration generation;           // the newest load_generation, for the worker
};

// Called for a result that was put on a deck: the deck and a copy of the
// entry's path (the engine starts the BPM lookup and clears tempo matching).
using QueueTrackLoaded = std::function<void(std::uint64_t deck, const std::filesystem::path& path)>;

// Starts the worker with the program's track decoder (load_audio_track). A
// thread that cannot be started is fatal.
QueueLoader start_queue_loader();
// The same with another decoder (tests).
QueueLoader start_queue_loader(QueueDecodeFn decode);

// One engine pass: publish the generation, hand back finished tracks, drop a
// stale pending request, ask the automation for the next one and offer it.
void service_queue_loader(QueueLoader& loader, Playout& playout, std::array<Deck, 2>& decks,
                          const QueueTrackLoaded& on_loaded = {});

// The worker's body.
void queue_decode_worker(Receiver<QueueLoadRequest> requests, Sender<QueueLoadResult> results,
                         SharedGeneration generation, QueueDecodeFn decode) noexcept;

}  // namespace tarvik
