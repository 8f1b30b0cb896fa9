// Track loading and the streaming decoder.
//
// load_audio_track decodes a two-second prefill. A file that ends within it
// comes back decoded whole; a longer one comes back with a StreamingSource
// whose decoder thread keeps at most four seconds ahead of the play position,
// follows seeks, and ends when the source is destroyed. A longer file that
// declares no length comes back at once with the container's guess; a thread
// counts it meanwhile, and streaming_length_known tells when that is done.
//
// load_audio_track runs on worker threads (manual loader, queue loader, cart
// loader). The source is used only by the thread that holds the track (the
// engine thread or a deck's tempo worker); none of its operations waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "mixer/track.h"
#include "util/expected.h"

namespace tarvik {

inline constexpr std::uint64_t kPrefillSeconds = 2;
inline constexpr std::uint64_t kReadAheadSeconds = 4;
inline constexpr std::size_t kStreamingWindowFrames = 2048;

// The load is cancelled as soon as *counter no longer holds expected.
struct LoadCancel {
  const std::atomic<std::uint64_t>* counter = nullptr;
  std::uint64_t expected = 0;
  bool cancelled() const noexcept { return counter && counter->load(std::memory_order_acquire) != expected; }
};

Result<DeckTrack> load_audio_track(const std::filesystem::path& path, std::optional<LoadCancel> cancel = std::nullopt);

// Decoder threads of streaming tracks that are still running (tests, benches).
std::size_t live_streaming_decoders() noexcept;

// Tests: while held, every decoder thread decodes nothing, as one that gets
// no processor would; released, they go on at once.
void hold_streaming_decoders(bool held) noexcept;

}  // namespace tarvik
