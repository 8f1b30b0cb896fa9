// Tempo matching: sets one deck's tempo so that its beat runs at the other
// deck's current beat rate, within the +/-8 % grid of 0.1 % steps. Engine
// thread, between blocks.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "media/bpm.h"
#include "mixer/mixer_render.h"
#include "util/shared_codes.h"

namespace tarvik {

// Unavailable too when the system refused the deck's tempo worker; `refused`
// (when given) then says why.
TempoMatch match_deck_tempo(Mixer& m, const std::array<bool, 2>& deck_loading,
                            const std::array<BpmDeckState, 2>& bpm, std::uint64_t deck,
                            std::string* refused = nullptr);

}  // namespace tarvik
