// The user interface's side of a manual deck load, once the file dialog has
// been answered, in the order the engine relies on: draw the next
// generation, tell the engine a load begins (BeginDeckLoad), show
// "Decoding local audio…", start the loader thread (media/deck_loader.h).
//
//   LocalLoadRequest request{send_begin, set_status, deck_load_sink(commands), loader_failed};
//   std::optional<std::uint64_t> generation = on_load_local_track(deck, chosen, counter, std::move(request));
//
// User-interface thread only; the loader runs on its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "media/deck_loader.h"

namespace tarvik {

inline constexpr const char* kDecodingLocalAudio = "Decoding local audio…";
inline constexpr const char* kTextLoaderNotStarted = "The track loader could not start";

// No path: the dialog was cancelled. Draws the next generation from counter,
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
