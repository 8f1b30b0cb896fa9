// EngineStatus helpers; engine thread.
#include "engine/status.h"

#include <cmath>

namespace tarvik {

void raise_level(float& maximum, float reading) noexcept {
  if (std::isnan(reading)) return;
  if (reading > maximum) maximum = reading;
}

// For example, 96000 frames at 48000 per second give 2.0; counting a rate of 0 as 1 avoids a
// division by zero.
double frames_to_seconds(double frames, std::uint32_t rate) noexcept {
  return frames / static_cast<double>(rate == 0 ? 1 : rate);
}

DeckStatus deck_status(const Deck& deck, const BpmDeckState& bpm, std::int32_t tempo_match, bool loading) {
  DeckStatus s;
  s.bpm = bpm;
  s.tempo_match = tempo_match;
  s.volume = deck.volume;
  s.tempo_percent = static_cast<float>(deck.tempo_percent);
  s.playing = deck.playing;
  s.cue = deck.cue;
  s.loading = loading;
  // Without a track the title, both times and the loaded flag keep their DeckStatus defaults,
  // while volume, tempo and the playing flags still come from the deck.
  if (deck.track) {
    s.loaded = true;
    s.title = deck.track->title;
    s.position_seconds = frames_to_seconds(deck.position, deck.track->sample_rate);
    s.duration_seconds = frames_to_seconds(static_cast<double>(deck.track->length()), deck.track->sample_rate);
  }
  return s;
}

}  // namespace tarvik
