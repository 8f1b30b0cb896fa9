// CartBank: the 16 cart players (slots 0-7 "Effects", 8-15 "Liners") that
// play into the master, the prelisten player that plays one slot into the
// headphones, and the cart ducking of the decks while a ducking cart plays.
//
// Engine thread only. mix_carts_block runs inside the block render, a few
// dozen frames at a time (no allocation, no locks); the other operations are
// the engine's and may hand released audio to the reclaim thread.
//
//   admit_cart_audio(bank, 8, audio);   // from the cart loader's result
//   trigger_cart(bank, 8);
//   CartMix m = mix_carts(bank, 48000); // one frame
//   mix_carts_block(bank, 48000, mixes); // the next mixes.size() frames
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "mixer/track.h"
#include "util/engine_constants.h"
#include "util/expected.h"

namespace tarvik {

// 32 MiB of stereo 32-bit frames per slot, 128 MiB for the whole bank.
inline constexpr std::uint64_t kCartSlotMaxFrames = 4'194'304;
inline constexpr std::uint64_t kCartBankMaxFrames = 16'777'216;
inline constexpr float kCartDuckInSeconds = 0.02f;
inline constexpr float kCartDuckOutSeconds = 0.25f;

// The decoded sound of one pad, shared read-only between the loader's result
// and the slot that plays it.
struct CartAudio {
  std::vector<Frame> frames;
  std::uint32_t sample_rate = 48000;

  std::uint64_t frame_count() const noexcept { return frames.size(); }
};

struct CartSlot {
  bool playing = false;
  double position = 0.0;  // in frames of the cart audio
  std::shared_ptr<const CartAudio> audio;
  std::uint32_t rate = 0;  // sample rate of `audio`
  float volume = kDefaultCartVolume;  // 0 to 1
  bool duck = false;       // lowers the decks while the slot plays
};

struct PrelistenPlayer {
  bool playing = false;
  std::uint64_t slot = 0;
  double position = 0.0;
};

struct CartBank {
  std::array<CartSlot, kCartPadCount> slots{};
  PrelistenPlayer prelisten{};
  float duck_db = kDefaultCartDuckDb;  // ducking depth
  float cart_duck_gain = 1.0f;   // current ducking gain of the decks
  // Smoothing constants for the rate and depth last seen (kept out of the
  // per-frame path).
  std::uint32_t coef_rate = 0;
  float coef_duck_db = 0.0f;
  float duck_target = 1.0f;
  float duck_in_coef = 0.0f;
  float duck_out_coef = 0.0f;
  // Whether the block render uses AVX, which new_cart_bank sets where the
  // processor has it; the sums are the same bit for bit either way.
  bool avx = false;
};

struct CartMix {
  float master_left = 0.0f;
  float master_right = 0.0f;
  float prelisten_left = 0.0f;
  float prelisten_right = 0.0f;
  float duck_gain = 1.0f;
};

// All slots empty and idle; Liners slots (8-15) duck, Effects slots do not.
CartBank new_cart_bank();

// Admits decoded audio into a slot, within the per-slot and per-bank limits.
// Errors: "Invalid cart audio", "Cart audio exceeds the 32 MiB limit",
// "Cart audio exceeds the 128 MiB bank limit. Clear another slot first."
// On success the slot stops and holds the new audio (position, volume and
// duck kept); on an error the bank is unchanged.
Result<void> admit_cart_audio(CartBank& bank, std::uint64_t slot, std::shared_ptr<const CartAudio> audio);

// One frame of the carts: their sum for the master, the prelisten sample
// and the cart ducking gain (which the render applies to the decks only).
CartMix mix_carts(CartBank& bank, std::uint32_t output_rate) noexcept;
// The next out.size() frames, exactly as that many mix_carts calls would give
// them, with each slot's work done once per call (the block render's way).
void mix_carts_block(CartBank& bank, std::uint32_t output_rate, std::span<CartMix> out) noexcept;

// ---- engine operations (the caller has checked the slot is 0-15) ----

// Starts the slot from the beginning (a playing slot restarts).
void trigger_cart(CartBank& bank, std::uint64_t slot) noexcept;
// The prelisten player plays the slot from the beginning.
void prelisten_cart(CartBank& bank, std::uint64_t slot) noexcept;
// Every slot and the prelisten player stop; positions stay.
void stop_all_carts(CartBank& bank) noexcept;
// volume clamped to 0-1 (not finite: 1.0); duck only for Liners slots.
void set_cart_pad(CartBank& bank, std::uint64_t slot, float volume, bool duck) noexcept;
// Depth clamped to -30-0 dB; NaN leaves it unchanged.
void set_cart_duck_db(CartBank& bank, float duck_db) noexcept;
// The slot loses its audio and stops; so does the prelisten player on it.
void clear_cart(CartBank& bank, std::uint64_t slot);

// Total frames held by the bank.
std::uint64_t cart_bank_frames(const CartBank& bank) noexcept;

}  // namespace tarvik
