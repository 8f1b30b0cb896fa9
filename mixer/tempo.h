// TempoStage: the link between a deck and its "deck-tempo" worker, which
// time-stretches the deck's track and hands frames over a lock-free ring.
// The deck side (engine thread) never blocks.
#pragma once

#include <cstdint>
#include <memory>

#include "media/track.h"

namespace tarvik {

struct TempoStage;
struct TempoStageDeleter {
  // Ending the stage sets the worker's stop flag and gives up the ring.
  void operator()(TempoStage* s) const noexcept;
};
using TempoStagePtr = std::unique_ptr<TempoStage, TempoStageDeleter>;

// Moves the track's frames and streaming source to the worker; the deck keeps
// the artist, title and rate. Returns none when time-stretching is unavailable.
TempoStagePtr start_tempo_worker(DeckTrack& track, std::uint32_t output_rate, bool resample,
                                 double position, double percent);

FrameRead read_tempo_ring(TempoStage& s) noexcept;

// Consumes the pending frame; returns its source position.
double consume_tempo_frame(TempoStage& s) noexcept;

void tempo_seek(TempoStage& s, double target) noexcept;
void tempo_set_ratio(TempoStage& s, double ratio) noexcept;

// Track length as the worker knows it (the deck's own track is emptied).
std::uint64_t tempo_track_length(const TempoStage& s) noexcept;

}  // namespace tarvik
