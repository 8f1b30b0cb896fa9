// Manual deck loading: one short-lived thread per load decodes the file and
// hands the result to the engine, tagged with the deck and a generation.
//
// The loader does not know the engine's command type: it sends through a
// sink of two callables that the engine side wires to its command channel
// (DeckLoadPath and DeckLoadResult). Whether a result is still wanted is the
// engine's decision (it drops superseded generations).
//
// on_load_local_track runs on the user-interface thread; the loader thread
// body runs on its own detached thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "mixer/track.h"
#include "util/expected.h"

namespace tarvik {

struct DeckLoadSink {
  // DeckLoadPath: sent only after a successful load. Returns whether it was sent.
  std::function<bool(std::filesystem::path path, std::uint64_t deck, std::uint64_t generation)> send_path;
  // DeckLoadResult: always sent, last. A failed send releases the track.
  std::function<bool(Result<DeckTrack> result, std::uint64_t deck, std::uint64_t generation)> send_result;
};

// The thread body: load_audio_track without cancellation, then DeckLoadPath
// (on success) and DeckLoadResult. Failed sends are ignored.
void local_track_loader_thread(DeckLoadSink sink, std::filesystem::path path, std::uint64_t generation,
                               std::int32_t deck) noexcept;

// Starts local_track_loader_thread detached; fails only when no thread can be
// started.
Result<void> start_local_track_loader(DeckLoadSink sink, std::filesystem::path path, std::uint64_t generation,
                                      std::int32_t deck);

inline constexpr const char* kDecodingLocalAudio = "Decoding local audio…";
inline constexpr const char* kTextLoaderNotStarted = "The track loader could not start";

// The user interface's side of a manual load, once the file dialog has been
// answered (no path: cancelled). Draws the next generation from counter,
// sends BeginDeckLoad through send_begin and, only when that was sent, shows
// "Decoding local audio…" through set_status and starts the loader thread.
// Returns the generation used, or none when nothing was started. When the
// loader thread cannot start after the engine was told of the load,
// loader_failed hands over the error text for that deck and generation.
struct LocalLoadRequest {
  std::function<bool(std::uint64_t deck, std::uint64_t generation)> send_begin;
  std::function<void(const std::string& status)> set_status;
  DeckLoadSink sink;
  std::function<void(std::uint64_t deck, std::uint64_t generation, const std::string& error)> loader_failed;
};
std::optional<std::uint64_t> on_load_local_track(std::int32_t deck, std::optional<std::filesystem::path> chosen,
                                                 std::atomic<std::uint64_t>& counter, LocalLoadRequest request);

}  // namespace tarvik
