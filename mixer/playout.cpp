#include "mixer/playout.h"

namespace tarvik {

Playout playout_new() { return Playout{}; }

// The automation is added with the queue; until then an inactive queue never
// touches the decks.
void playout_step(Playout&, std::array<Deck, 2>&, std::uint32_t) noexcept {}

void playout_status(Playout&) noexcept {}

}  // namespace tarvik
