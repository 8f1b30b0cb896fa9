#include "media/deck_loader.h"

#include <exception>
#include <system_error>
#include <thread>

#include "media/streaming.h"
#include "util/thread.h"

namespace tarvik {

void local_track_loader_thread(DeckLoadSink sink, std::filesystem::path path, std::uint64_t generation,
                               std::int32_t deck) noexcept {
  // The commands carry the deck as the engine's unsigned index; the engine
  // tests it.
  const auto deck_index = static_cast<std::uint64_t>(static_cast<std::int64_t>(deck));
  Result<DeckTrack> result = fail("Cannot open file: unknown error");
  try {
    result = load_audio_track(path);
  } catch (const std::exception& e) {
    result = fail(std::string("Cannot decode audio: ") + e.what());
  } catch (...) {
  }
  try {
    if (result && sink.send_path) sink.send_path(std::move(path), deck_index, generation);
  } catch (...) {
  }
  try {
    if (sink.send_result) sink.send_result(std::move(result), deck_index, generation);
  } catch (...) {
  }
}

Result<void> start_local_track_loader(DeckLoadSink sink, std::filesystem::path path, std::uint64_t generation,
                                      std::int32_t deck) {
  try {
    start_detached_thread("deck-loader", [sink = std::move(sink), path = std::move(path), generation, deck]() mutable {
      local_track_loader_thread(std::move(sink), std::move(path), generation, deck);
    });
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  return {};
}

std::optional<std::uint64_t> on_load_local_track(std::int32_t deck, std::optional<std::filesystem::path> chosen,
                                                 std::atomic<std::uint64_t>& counter, LocalLoadRequest request) {
  if (deck < 0 || deck > 1) return std::nullopt;
  if (!chosen) return std::nullopt;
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
