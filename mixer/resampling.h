// DeckResampler: converts a deck's track from its own rate to the mixer's rate.
// Engine thread only (or a tempo worker's private deck). No allocation after
// build_deck_resampler.
#pragma once

#include <cstdint>
#include <memory>

#include "media/track.h"

namespace tarvik {

struct DeckResampler;
struct DeckResamplerDeleter {
  void operator()(DeckResampler* r) const noexcept;
};
using DeckResamplerPtr = std::unique_ptr<DeckResampler, DeckResamplerDeleter>;

// None when either rate is 0 or the ratio is outside 1/256 .. 256.
DeckResamplerPtr build_deck_resampler(std::uint32_t input_rate, std::uint32_t output_rate);

// The next output frame, given twice as the pair.
FrameRead resample_deck(DeckResampler& r, DeckTrack& track) noexcept;

// Consumes the frame last answered; returns the deck's new position in source
// frames (output counter x input rate / output rate).
double consume_resampled_frame(DeckResampler& r) noexcept;

// Restarts so that the next delivered frame is output frame f.
void reposition_deck_resampler(DeckResampler& r, std::uint64_t f) noexcept;

// The source frame the resampler reads next (where a streaming source should be).
std::uint64_t resampler_next_input(const DeckResampler& r) noexcept;


}  // namespace tarvik
