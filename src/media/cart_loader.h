// Cart loader: decodes a cart pad's sound file into memory (CartAudio) on the
// "cart-loader" worker thread. Every pad has a generation that grows with each
// request for it; a request, a load in progress or a finished result whose
// generation is no longer the pad's is dropped, so only the newest request of
// a pad ever reaches the engine, and clearing a pad only supersedes.
//
//   CartLoader loader = start_cart_loader();            // engine start
//   request_cart_load(loader, 3, path);                  // SetCartSound
//   if (auto r = poll_cart_loader(loader)) { ... }       // once per engine pass
//
// request_cart_load and poll_cart_loader run on the engine thread and never
// wait. The worker lives until the loader is dropped (its request channel
// closes) and is never joined.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "mixer/track.h"
#include "mixer/carts.h"
#include "util/channel.h"
#include "util/expected.h"

namespace tarvik {

inline constexpr const char* kTextCartLoadCancelled = "Loading cancelled";
inline constexpr const char* kTextCartTooLong = "Cart audio exceeds the 32 MiB limit";
inline constexpr const char* kTextCartStalled = "Cart audio decoding stalled";
// How long the copy of a streaming track waits for its decoder without progress.
inline constexpr std::chrono::milliseconds kCartStallTimeout{10'000};

// The failure of a load the loader's worker can no longer take.
inline constexpr const char* kTextCartLoaderGone = "Cart loader stopped";

struct CartLoadRequest {
  std::filesystem::path path;
  std::uint64_t slot = 0;
  std::uint64_t generation = 0;
};

struct CartLoadResult {
  Result<std::shared_ptr<const CartAudio>> audio;  // the decoded sound, or why it failed
  std::uint64_t slot = 0;
  std::uint64_t generation = 0;
};

// The 16 pad generations, shared by the engine side and the worker.
using CartGenerations = std::shared_ptr<std::array<std::atomic<std::uint64_t>, kCartPadCount>>;

// Decodes one file; must give up with an error as soon as `generation` no
// longer holds `wanted` ("Loading cancelled").
using CartDecodeFn = std::function<Result<DeckTrack>(
    const std::filesystem::path& path, const std::atomic<std::uint64_t>& generation, std::uint64_t wanted)>;

struct CartLoader {
  Sender<CartLoadRequest> requests;   // capacity 1, to the worker
  Receiver<CartLoadResult> results;   // capacity 1, from the worker
  std::deque<CartLoadRequest> pending;  // oldest first, not yet taken by the channel
  CartGenerations generations;
};

// Starts the worker with the program's track decoder. Failing to start the
// thread is fatal.
CartLoader start_cart_loader();
// The same with another decoder and stall time-out (tests).
CartLoader start_cart_loader(CartDecodeFn decode, std::chrono::milliseconds stall_timeout = kCartStallTimeout);

// Supersedes every earlier request of the slot; with a path, queues a load of
// it. A slot above 15 does nothing.
void request_cart_load(CartLoader& loader, std::uint64_t slot, std::optional<std::filesystem::path> path);

// Offers at most one pending request to the worker and takes at most one
// result; a result of an old generation is dropped (answer none).
std::optional<CartLoadResult> poll_cart_loader(CartLoader& loader);

// Decodes a file into CartAudio (worker thread). A streaming track is copied
// frame by frame; `stall_timeout` without a new frame answers
// "Cart audio decoding stalled".
Result<std::shared_ptr<const CartAudio>> load_cart_audio(const std::filesystem::path& path,
                                                        const std::atomic<std::uint64_t>& generation,
                                                        std::uint64_t wanted, const CartDecodeFn& decode,
                                                        std::chrono::milliseconds stall_timeout = kCartStallTimeout);

// The worker's body.
void cart_loader_worker(Receiver<CartLoadRequest> requests, Sender<CartLoadResult> results,
                        CartGenerations generations, CartDecodeFn decode,
                        std::chrono::milliseconds stall_timeout) noexcept;

}  // namespace tarvik
