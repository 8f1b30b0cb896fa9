/*
 * Decodes sounds for cart pads on one background thread, so that the engine thread does not wait
 * for files. request_cart_load raises the pad's generation and queues the path; poll_cart_loader
 * feeds the queue into a channel, cart_loader_worker decodes through load_cart_audio, and a later
 * poll picks up the result. The generation array is the state both threads touch directly. Both
 * sides compare against it, so work for an older request is dropped on the way.
 */
#include "media/cart_loader.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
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

// Room for one keeps further requests in loader.pending, where request_cart_load can still remove
// them; a request already in the channel has to be skipped by the worker.
constexpr std::size_t kCartLoaderChannelCapacity = 1;

Result<DeckTrack> decode_with_track_loader(const std::filesystem::path& path,
                                           const std::atomic<std::uint64_t>& generation, std::uint64_t wanted) {
  return load_audio_track(path, LoadCancel{&generation, wanted});
}

// Copies a streaming track into memory, waiting for its decoder thread in
// steps of 1 ms.
Result<std::vector<Frame>> copy_streaming(StreamingSource& source, const std::atomic<std::uint64_t>& generation,
                                          std::uint64_t wanted, std::chrono::milliseconds stall_timeout) {
  std::vector<Frame> frames;
  // A length still being counted is a guess: copy on until it is known.
  if (source.streaming_length_known()) frames.reserve(static_cast<std::size_t>(source.streaming_length()));
  auto progress = std::chrono::steady_clock::now();
  for (;;) {
    const std::uint64_t copied = frames.size();
    const bool known = source.streaming_length_known();  // before the length it vouches for
    // Comes before the limit test so that a sound of exactly kCartSlotMaxFrames passes once its
    // length is known.
    if (known && copied >= source.streaming_length()) return frames;
    if (copied >= kCartSlotMaxFrames) return fail(kTextCartTooLong);
    if (generation.load(std::memory_order_acquire) != wanted) return fail(kTextCartLoadCancelled);
    if (auto error = source.streaming_take_error()) return fail(std::move(*error));
    // copied is both the count so far and the index of the next frame: with frames 0 to 99 held,
    // the window at 100 is fetched and its first value kept.
    if (auto pair = source.streaming_fetch_window(copied)) {
      frames.push_back(pair->first);
      // Restarted by each frame, so the time-out limits the gap between frames and not the whole
      // load: a decode of a minute passes if no gap exceeds the limit.
      progress = std::chrono::steady_clock::now();
      continue;
    }
    if (std::chrono::steady_clock::now() - progress > stall_timeout) return fail(kTextCartStalled);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

Result<std::shared_ptr<const CartAudio>> load_cart_audio(const std::filesystem::path& path,
                                                        const std::atomic<std::uint64_t>& generation,
                                                        std::uint64_t wanted, const CartDecodeFn& decode,
                                                        std::chrono::milliseconds stall_timeout) {
  Result<DeckTrack> track = decode(path, generation, wanted);
  if (!track) return fail(std::move(track.error()));
  // Refuses a known excess before any frame is copied; a streaming length still unknown is held to
  // the same limit inside copy_streaming.
  if (track->length_known() && track->length() > kCartSlotMaxFrames) return fail(kTextCartTooLong);
  auto audio = std::make_shared<CartAudio>();
  audio->sample_rate = track->sample_rate;
  if (!track->source) {
    audio->frames = std::move(track->frames);
    return std::shared_ptr<const CartAudio>(std::move(audio));
  }
  auto frames = copy_streaming(*track->source, generation, wanted, stall_timeout);
  if (!frames) return fail(std::move(frames.error()));
  audio->frames = std::move(*frames);
  // Leaving here releases the track, which stops its decoder thread.
  return std::shared_ptr<const CartAudio>(std::move(audio));
}

void cart_loader_worker(Receiver<CartLoadRequest> requests, Sender<CartLoadResult> results,
                        CartGenerations generations, CartDecodeFn decode,
                        std::chrono::milliseconds stall_timeout) noexcept {
  try {
    while (auto request = requests.recv()) {
      if (request->slot >= kCartPadCount) continue;
      const std::atomic<std::uint64_t>& cell = (*generations)[request->slot];
      if (request->generation != cell.load(std::memory_order_acquire)) continue;
      Result<std::shared_ptr<const CartAudio>> audio = fail(kTextCartLoadCancelled);
      try {
        audio = load_cart_audio(request->path, cell, request->generation, decode, stall_timeout);
      } catch (const std::exception& e) {
        // One bad file (or an allocation that failed) must not end the loader.
        audio = fail(std::string("Cannot decode audio: ") + e.what());
      }
      // Checked again because the pad may have changed during the decode. This also swallows the
      // cancellation error of a superseded load, which would otherwise be sent as a failure of the
      // pad.
      if (request->generation != cell.load(std::memory_order_acquire)) continue;
      CartLoadResult result{std::move(audio), request->slot, request->generation};
      if (!results.send(std::move(result))) return;  // the engine side is gone
    }
  } catch (...) {
    // The thread ends; pending requests then disappear without a result.
  }
}

CartLoader start_cart_loader() { return start_cart_loader(decode_with_track_loader); }

CartLoader start_cart_loader(CartDecodeFn decode, std::chrono::milliseconds stall_timeout) {
  auto [request_tx, request_rx] = make_channel<CartLoadRequest>(kCartLoaderChannelCapacity);
  auto [result_tx, result_rx] = make_channel<CartLoadResult>(kCartLoaderChannelCapacity);
  CartLoader loader;
  loader.requests = std::move(request_tx);
  loader.results = std::move(result_rx);
  loader.generations = std::make_shared<std::array<std::atomic<std::uint64_t>, kCartPadCount>>();
  // Relaxed is enough since the worker does not exist yet. Requests count from 1, so 0 stands for
  // a pad nothing was asked of.
  for (auto& g : *loader.generations) g.store(0, std::memory_order_relaxed);
  try {
    start_detached_thread("cart-loader", [rx = std::move(request_rx), tx = std::move(result_tx),
                                          generations = loader.generations, decode = std::move(decode),
                                          stall_timeout]() mutable {
      cart_loader_worker(std::move(rx), std::move(tx), std::move(generations), std::move(decode), stall_timeout);
    });
  } catch (const std::system_error& e) {
    // The closed channels make every cart load fail; the engine plays on.
    report_refused_worker(std::string(kTextLoaderThreadRefused) + ": " + thread_start_error(e));
  }
  return loader;
}

void request_cart_load(CartLoader& loader, std::uint64_t slot, std::optional<std::filesystem::path> path) {
  if (slot >= kCartPadCount) return;
  // fetch_add gives the old value, hence the + 1. If the cell held 4, this request is 5, and a
  // load tagged 4 fails its next comparison.
  const std::uint64_t generation = (*loader.generations)[slot].fetch_add(1, std::memory_order_acq_rel) + 1;
  // Leaves at most one waiting request per slot, so the queue cannot outgrow the number of pads.
  std::erase_if(loader.pending, [slot](const CartLoadRequest& r) { return r.slot == slot; });
  if (path) loader.pending.push_back(CartLoadRequest{std::move(*path), slot, generation});
}

std::optional<CartLoadResult> poll_cart_loader(CartLoader& loader) {
  if (!loader.pending.empty()) {
    CartLoadRequest request = std::move(loader.pending.front());
    loader.pending.pop_front();
    if (auto sent = loader.requests.try_send(std::move(request)); !sent) {
      if (sent.error().error == SendError::Full) {
        loader.pending.push_front(std::move(sent.error().value));
      } else {
        // Closed: the worker has ended (or never started); the pad says so.
        const CartLoadRequest& lost = sent.error().value;
        // No generation test is needed: pending holds just the newest request of a slot. Each call
        // reports one lost request, so three waiting ones take three calls.
        return CartLoadResult{fail(kTextCartLoaderGone), lost.slot, lost.generation};
      }
    }
  }
  auto result = loader.results.try_recv();
  if (!result) return std::nullopt;
  if (result->slot >= kCartPadCount ||
      result->generation != (*loader.generations)[result->slot].load(std::memory_order_acquire)) {
    // Audio of an outdated result goes to reclaim; a failed load or an empty pointer has nothing
    // to hand over.
    if (result->audio && *result->audio) reclaim(std::move(*result->audio));
    return std::nullopt;
  }
  return result;
}

}  // namespace tarvik
