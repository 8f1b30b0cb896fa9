/*
 * Computes the tempo change that brings one deck to the beat rate the other deck currently plays
 * at, and applies it through set_deck_tempo. The checks come first, so a refusal leaves the deck's
 * tempo as it was. The answer tells whether the grid step hits the rate exactly.
 */
#include "engine/tempo_match.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

TempoMatch match_deck_tempo(Mixer& m, const std::array<bool, 2>& deck_loading,
                            const std::array<BpmDeckState, 2>& bpm, std::uint64_t deck, std::string* refused) {
  if (deck > 1 || m.playout.active || deck_loading[0] || deck_loading[1] || !m.decks[0].track ||
      !m.decks[1].track)
    return TempoMatch::Unavailable;
  const std::uint64_t other = 1 - deck;
  auto usable = [](const std::optional<float>& v) { return v && std::isfinite(*v) && *v >= 20.0f && *v <= 400.0f; };
  const auto own_bpm = bpm[deck].effective(), other_bpm = bpm[other].effective();
  if (!usable(own_bpm) || !usable(other_bpm)) return TempoMatch::MissingBpm;
  const double t = m.decks[other].tempo_percent;
  if (!std::isfinite(t) || std::fabs(t) > 8.0) return TempoMatch::MissingBpm;
  const double b = *own_bpm, o = *other_bpm;
  const double p = o * (1.0 + t / 100.0);
  const double required = (p / b - 1.0) * 100.0;
  // For example, 120 against 125 at 0 % needs 4.1667, which becomes 4.2 and is Approximate;
  // against 123 it needs 2.5 and is Exact.
  if (std::fabs(required) > 8.00002) return TempoMatch::OutOfRange;
  double s = std::clamp(std::round(required * 10.0) / 10.0, -8.0, 8.0);
  if (s == 0.0) s = 0.0;  // no -0
  if (!set_deck_tempo(m.decks[deck], s, refused)) return TempoMatch::Unavailable;
  const double tolerance = 2.0 * std::ldexp(1.0, -23) * std::max(b, p);
  return std::fabs((1.0 + s / 100.0) * b - p) <= tolerance ? TempoMatch::Exact : TempoMatch::Approximate;
}

}  // namespace tarvik
