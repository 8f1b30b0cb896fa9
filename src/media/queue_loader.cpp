/*
 * Runs queue decoding on one background thread and feeds the results back into the playout state.
 * start_queue_loader creates a request channel, a result channel and a shared generation counter,
 * then starts the worker on the far ends. Each service_queue_loader call publishes the current
 * generation, takes in finished results, then offers one request, keeping it for the next call if
 * the channel is full. The worker drops work whose generation no longer matches. Closed channels
 * mean the worker has stopped, and outstanding requests are then answered with a failure.
 */
#include "media/queue_loader.h"

#include <pthread.h>

#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "media/streaming.h"
#include "util/reclaim.h"
#include "util/thread.h"

namespace tarvik {

namespace {

constexpr std::size_t kQueueLoaderChannelCapacity = 1;

bool same_prepared(const std::optional<PreparedEntry>& a, const QueueLoadRequest& r) {
  return a && a->id == r.id && a->deck == r.deck;
}

// Answers one request; reports a track that went onto its deck.
void accept(Playout& p, std::array<Deck, 2>& decks, QueueLoadRequest request, Result<DeckTrack> track,
            const QueueTrackLoaded& on_loaded) {
  // A higher number would index past the two decks, so a decoded track is handed to reclaim and
  // the playout is not touched.
  if (request.deck > 1) {  // never made by the automation
    if (track) reclaim(std::move(*track));
    return;
  }
  // Taken before playout_accept_loaded can change p.prepared, so on_loaded runs only when this
  // answer made the entry prepared, not when it already was.
  const bool was_prepared = same_prepared(p.prepared, request);
  playout_accept_loaded(p, request, std::move(track), decks);
  if (!was_prepared && same_prepared(p.prepared, request) && on_loaded) on_loaded(request.deck, request.path);
}

}  // namespace

void queue_decode_worker(Receiver<QueueLoadRequest> requests, Sender<QueueLoadResult> results,
                         SharedGeneration generation, QueueDecodeFn decode) noexcept {
  try {
    while (auto request = requests.recv()) {
      // A request of generation 4 is skipped undecoded once 5 has been published. The decode
      // function also gets the counter, so it can notice a change while it works.
      if (request->generation != generation->load(std::memory_order_acquire)) continue;
      Result<DeckTrack> track = decode(request->path, *generation, request->generation);
      if (request->generation != generation->load(std::memory_order_acquire)) continue;  // includes "Loading cancelled"
      if (!results.send(QueueLoadResult{std::move(*request), std::move(track)})) return;  // engine gone
    }
  } catch (...) {
    // The thread ends; dropping its channel ends tells the engine "The queue decoder stopped".
  }
}

QueueLoader start_queue_loader(QueueDecodeFn decode) {
  auto [request_tx, request_rx] = make_channel<QueueLoadRequest>(kQueueLoaderChannelCapacity);
  auto [result_tx, result_rx] = make_channel<QueueLoadResult>(kQueueLoaderChannelCapacity);
  QueueLoader loader;
  loader.requests = std::move(request_tx);
  loader.results = std::move(result_rx);
  loader.generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  try {
    // The captures own the worker's channel ends, so they close when the thread finishes. Sharing
    // the counter keeps it alive even if the loader goes first.
    start_detached_thread("queue-decoder", [rx = std::move(request_rx), tx = std::move(result_tx),
                                            generation = loader.generation, decode = std::move(decode)]() mutable {
      queue_decode_worker(std::move(rx), std::move(tx), std::move(generation), std::move(decode));
    });
  } catch (const std::system_error& e) {
    // The closed channels tell the engine "The queue decoder stopped"; it plays on.
    report_refused_worker(std::string(kTextLoaderThreadRefused) + ": " + thread_start_error(e));
  }
  return loader;
}

QueueLoader start_queue_loader() {
  return start_queue_loader(
      [](const std::filesystem::path& path, const std::atomic<std::uint64_t>& generation, std::uint64_t wanted) {
        return load_audio_track(path, LoadCancel{&generation, wanted});
      });
}

void service_queue_loader(QueueLoader& loader, Playout& p, std::array<Deck, 2>& decks,
                          const QueueTrackLoaded& on_loaded) {
  loader.generation->store(p.load_generation, std::memory_order_release);

  // Keeps the reason the drain below stopped; Closed is acted on only at the end, after received
  // results have been accepted.
  RecvError err = RecvError::Empty;
  while (auto result = loader.results.try_recv(&err))
    accept(p, decks, std::move(result->request), std::move(result->track), on_loaded);

  // A held request from an older generation is discarded, and playout_next_load is asked only when
  // none is held.
  if (loader.pending && loader.pending->generation != p.load_generation) loader.pending.reset();
  if (!loader.pending) loader.pending = playout_next_load(p);
  if (loader.pending) {
    if (auto sent = loader.requests.try_send(std::move(*loader.pending)); !sent) {
      SendFailure<QueueLoadRequest>& failure = sent.error();
      if (failure.error == SendError::Full) {
        // A full channel gives the request back, so it is offered again on the next call.
        loader.pending = std::move(failure.value);
      } else {
        loader.pending.reset();
        accept(p, decks, std::move(failure.value), fail(kTextQueueDecoderStopped), on_loaded);
      }
    } else {
      loader.pending.reset();
    }
  }

  // A worker that ended while it held a request would leave the queue waiting
  // forever for that answer: answer it here like an undeliverable request.
  if (err == RecvError::Closed && p.in_flight && !loader.pending)
    accept(p, decks, *p.in_flight, fail(kTextQueueDecoderStopped), on_loaded);
}

}  // namespace tarvik
