/*
 * Runs one manual deck load on a detached thread of its own: decode the file, then report through
 * the sink. start_local_track_loader returns as soon as the thread is started, so a failure to
 * decode arrives through send_result and not through the return value.
 */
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
    // Sent before the result, and in a try block of its own, so that an exception here does not
    // keep the result from being sent.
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

}  // namespace tarvik
