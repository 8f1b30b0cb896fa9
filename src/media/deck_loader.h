// Manual deck loading: one short-lived thread per load decodes the file and
// hands the result to the engine, tagged with the deck and a generation.
//
// The loader does not know the engine's command type: it sends through a
// sink of two callables that the engine side wires to its command channel
// (DeckLoadPath and DeckLoadResult). Whether a result is still wanted is the
// engine's decision (it drops superseded generations).
//
// The user interface's side of a load (the generation, the begin, the status,
// then this thread) is the controllers' (controllers/deck_load.h). The
// loader thread body runs on its own detached thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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

}  // namespace tarvik
