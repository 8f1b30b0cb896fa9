// The play queue's automation: it plays the queue on the two decks, asks for
// the next track to be decoded, starts it when the current one nears its end
// and crossfades between them. Engine thread only; playout_step runs once per
// frame inside the block render and allocates nothing on its ordinary path.
//
//   playout_start(queue, decks);                    // command
//   playout_step(queue, decks, rate);               // every rendered frame
//   playout_status(queue);                          // at the end of each block
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "mixer/deck.h"
#include "mixer/playout.h"
#include "util/expected.h"

namespace tarvik {

// Start, or pause/resume when already active.
void playout_start(Playout& p, std::array<Deck, 2>& decks);
// Leaves automation; an interrupted current track goes back to the front.
void playout_stop(Playout& p, std::array<Deck, 2>& decks);
void playout_set_stop_after(Playout& p, bool flag);
// A fade to the next track, accepted only while a track plays with another
// upcoming, unpaused, no fade running and no stop-after request.
void playout_request_fade(Playout& p) noexcept;

// Once per output frame, from the block render: inline while idle, paused
// or fading (a fade only moves the crossfader), the rest in playout_step_rest.
void playout_step_rest(Playout& p, std::array<Deck, 2>& decks, std::uint32_t sample_rate) noexcept;
inline void playout_step(Playout& p, std::array<Deck, 2>& decks, std::uint32_t sample_rate) noexcept {
  if (!p.active || p.paused) return;
  if (p.fade) {
    const Crossfade& f = *p.fade;
    p.queue_crossfader = f.from + (f.to - f.from) * static_cast<float>(f.elapsed) / static_cast<float>(f.total);
    return;
  }
  playout_step_rest(p, decks, sample_rate);
}
// Starts the prepared track, fading over fade_seconds when a track plays.
void playout_take_next(Playout& p, std::array<Deck, 2>& decks, std::uint32_t sample_rate,
                       double fade_seconds) noexcept;
// Once per block, at its end: moves parked texts and announcements into the notice.
void playout_status(Playout& p) noexcept;
// Leaves automation: decks stop, outstanding loads become worthless.
void playout_reset(Playout& p, std::array<Deck, 2>& decks) noexcept;

// The next track the automation wants decoded, if any (remembered as in_flight).
std::optional<QueueLoadRequest> playout_next_load(Playout& p);
// Hands back the answer to a request: a decoded track or the error text.
// Stale answers (old generation, another front entry, not in flight) are dropped.
void playout_accept_loaded(Playout& p, const QueueLoadRequest& request, Result<DeckTrack> result,
                           std::array<Deck, 2>& decks);

// Seconds left at the deck's tempo (0 without a track or after a failure),
// and half the track's length in seconds (tempo not applied).
double deck_time_left(const Deck& d) noexcept;
double deck_half_length(const Deck& d) noexcept;

}  // namespace tarvik
