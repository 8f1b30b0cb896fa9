// The block of master frames the broadcast side takes from the engine: the
// group queues it, the shared encoders encode it.
#pragma once

#include <array>
#include <cstddef>

#include "util/engine_constants.h"

namespace tarvik {

// Blocks arrive as the engine renders them: BLOCK_FRAMES stereo frames at ENGINE_RATE.
inline constexpr std::size_t kBroadcastBlockSamples = BLOCK_FRAMES * 2;

// 256 stereo frames, interleaved left/right, 32-bit float, 48,000 Hz.
using BroadcastFrames = std::array<float, kBroadcastBlockSamples>;

}  // namespace tarvik
