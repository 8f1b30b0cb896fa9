/*
 * Runs the start of a manual deck load as a chain in which a refused or failed step ends the load,
 * and returns the generation number that the begin command and the loader share.
 */
#include "controllers/deck_load.h"

#include <utility>

namespace tarvik {

std::optional<std::uint64_t> on_load_local_track(std::int32_t deck, std::optional<std::filesystem::path> chosen,
                                                 std::atomic<std::uint64_t>& counter, LocalLoadRequest request) {
  if (deck < 0 || deck > 1) return std::nullopt;
  if (!chosen) return std::nullopt;
  // fetch_add returns the old value, so a counter at 4 yields generation 5. The number stays used
  // up even if send_begin refuses.
  const std::uint64_t generation = counter.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (!request.send_begin || !request.send_begin(static_cast<std::uint64_t>(static_cast<std::int64_t>(deck)), generation))
    return std::nullopt;
  if (request.set_status) request.set_status(kDecodingLocalAudio);
  if (auto started = start_local_track_loader(std::move(request.sink), std::move(*chosen), generation, deck); !started) {
    // The engine waits for this generation: it must hear that no track comes.
    if (request.loader_failed)
      request.loader_failed(static_cast<std::uint64_t>(deck), generation,
                            std::string(kTextLoaderNotStarted) + ": " + started.error());
    return std::nullopt;
  }
  return generation;
}

}  // namespace tarvik
