#include "mixer/tempo.h"

namespace tarvik {

// Placeholder until the time-stretch worker lands: no stage is started, and a
// deck keeps playing at its natural speed.
struct TempoStage {
  double position = 0.0;
  std::uint64_t length = 0;
};

void TempoStageDeleter::operator()(TempoStage* s) const noexcept { delete s; }

TempoStagePtr start_tempo_worker(DeckTrack&, std::uint32_t, bool, double, double) { return nullptr; }

FrameRead read_tempo_ring(TempoStage&) noexcept { return FrameRead::failed(); }

double consume_tempo_frame(TempoStage& s) noexcept { return s.position; }

void tempo_seek(TempoStage& s, double target) noexcept { s.position = target; }

void tempo_set_ratio(TempoStage&, double) noexcept {}

std::uint64_t tempo_track_length(const TempoStage& s) noexcept { return s.length; }

}  // namespace tarvik
