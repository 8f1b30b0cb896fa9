// DeckResampler: converts a deck's track from its own rate to the mixer's rate
// with our SincConverter. It feeds the converter frame by frame from the
// track, discards the converter's delay so that delivered output frame n is
// source time n / output rate, and restarts on a seek with a pre-roll of 512
// source frames before the target.
//
// Engine thread only (or a tempo worker's private deck). Everything is
// allocated by build_deck_resampler; the other functions are noexcept and
// never allocate.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mixer/track.h"
#include "mixer/sinc_converter.h"

namespace tarvik {

// Source frames a repositioning restarts before its target.
inline constexpr std::uint64_t RESAMPLER_PREROLL_FRAMES = 512;
// Processing calls one frame request may make before it answers Pending.
inline constexpr int RESAMPLER_MAX_CALLS = 8;

struct DeckResampler {
  explicit DeckResampler(SincConverter c) : resampler(std::move(c)) {}

  SincConverter resampler;
  std::vector<float> input;   // interleaved stereo, frames collected for the next call
  std::vector<float> output;  // interleaved stereo, the last produced chunk
  std::uint64_t input_fill = 0;
  std::uint64_t next_input = 0;      // next source frame to read
  std::uint64_t output_counter = 0;  // output frames delivered, counted from a repositioning's frame
  std::uint64_t skip = 0;            // output frames still to discard
  std::uint64_t chunk_index = 0;
  std::uint64_t chunk_length = 0;
  // Frames of the chunk answered without a refill: up to its end or End,
  // whichever comes first (one comparison per frame instead of two).
  std::uint64_t chunk_stop = 0;
  std::uint64_t delay = 0;  // the converter's delay in output frames
  std::uint32_t input_rate = 1;
  std::uint32_t output_rate = 1;
  // The output frame count at which End comes, for the track length it was computed for.
  std::uint64_t end_for_length = UINT64_MAX;
  std::uint64_t end_frames = 0;
};

struct DeckResamplerDeleter {
  void operator()(DeckResampler* r) const noexcept;
};
using DeckResamplerPtr = std::unique_ptr<DeckResampler, DeckResamplerDeleter>;

// None when either rate is 0 or the ratio is outside 1/256 .. 256.
DeckResamplerPtr build_deck_resampler(std::uint32_t input_rate, std::uint32_t output_rate);

// The next output frame, given twice as the pair. End once the output count
// reaches ceil(length x output rate / input rate).
inline FrameRead resample_deck(DeckResampler& r, DeckTrack& track) noexcept;

// The part of resample_deck past a frame of the current chunk: a new length,
// End, or refilling the chunk.
FrameRead resample_deck_refill(DeckResampler& r, DeckTrack& track) noexcept;

// Consumes the frame last answered; returns the deck's new position in source
// frames (output counter x input rate / output rate).
inline double consume_resampled_frame(DeckResampler& r) noexcept {
  ++r.chunk_index;
  ++r.output_counter;
  return static_cast<double>(r.output_counter) * static_cast<double>(r.input_rate) /
         static_cast<double>(r.output_rate == 0 ? 1 : r.output_rate);
}

// Restarts so that the next delivered frame is output frame f.
void reposition_deck_resampler(DeckResampler& r, std::uint64_t f) noexcept;

// The source frame the resampler reads next (where a streaming source should be).
std::uint64_t resampler_next_input(const DeckResampler& r) noexcept;

// Output frames a track of `length` source frames lasts: ceil(length x out / in).
std::uint64_t resampled_length(std::uint64_t length, std::uint32_t input_rate, std::uint32_t output_rate) noexcept;

// Frame chunk_index of the current chunk, given twice.
inline FrameRead resampler_chunk_frame(const DeckResampler& r) noexcept {
  const std::size_t i = static_cast<std::size_t>(r.chunk_index) * 2;
  const Frame f{r.output[i], r.output[i + 1]};
  return FrameRead::frames(f, f);
}

// Every frame of a chunk but the first comes from here, so it stays small.
inline FrameRead resample_deck(DeckResampler& r, DeckTrack& track) noexcept {
  if (r.chunk_index < r.chunk_stop && track.length() == r.end_for_length)
    return resampler_chunk_frame(r);
  return resample_deck_refill(r, track);
}

}  // namespace tarvik
