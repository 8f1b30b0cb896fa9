// CartBank: the 16 cart players (slots 0-7 "Effects", 8-15 "Liners"), the
// prelisten player and the cart ducking of the music. Engine thread only;
// mix_carts runs once per frame inside the block render.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/track.h"

namespace tarvik {

inline constexpr std::size_t kCartSlots = 16;

// The decoded sound of one pad, shared read-only.
struct CartAudio {
  std::vector<Frame> frames;
  std::uint32_t sample_rate = 48000;
};

struct CartSlot {
  std::shared_ptr<const CartAudio> audio;
  std::uint32_t rate = 48000;
  double position = 0.0;
  float volume = 1.0f;
  bool playing = false;
  bool duck = false;
};

struct PrelistenPlayer {
  bool playing = false;
  std::size_t slot = 0;
  double position = 0.0;
};

struct CartBank {
  std::array<CartSlot, kCartSlots> slots{};
  PrelistenPlayer prelisten{};
  float duck_db = -12.0f;
  float duck_gain = 1.0f;  // smoothed cart ducking gain
};

struct CartMix {
  float master_left = 0.0f;
  float master_right = 0.0f;
  float prelisten_left = 0.0f;
  float prelisten_right = 0.0f;
  float duck_gain = 1.0f;
};

CartBank new_cart_bank();
CartMix mix_carts(CartBank& bank, std::uint32_t output_rate) noexcept;

}  // namespace tarvik
