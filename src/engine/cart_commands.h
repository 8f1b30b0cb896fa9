// The engine's side of the cart pads: the cart commands (set sound, pad
// settings, trigger and prelisten, stop all, ducking depth), the loads of the
// saved pads at start-up and the taking of cart loader results once per pass.
//
//   start_cart_pads(cart_target(e), config.pads);             // start-up, after the mixer
//   handle_cart_command(cart_target(e), TriggerCart{8});      // dispatch
//   service_cart_loader(cart_target(e));                      // once per engine pass
//
// Engine thread only; nothing here waits. A slot outside 0-15 makes a command
// do nothing.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/commands.h"
#include "engine/start_config.h"
#include "engine/status.h"
#include "media/cart_loader.h"
#include "mixer/carts.h"

namespace tarvik {

inline constexpr const char* kTextLoadCartFirst = "Load a sound into this cart slot first.";

struct EngineCarts {
  std::vector<CartPadStatus> statuses = std::vector<CartPadStatus>(kCartPadCount);
  std::optional<CartLoader> loader;  // started with the engine
};

// What the cart commands read or change.
struct CartCommandTarget {
  EngineCarts& carts;
  CartBank& bank;
  std::string& status_text;
  bool headphones_open = false;  // prelistening needs them
};

void handle_cart_command(const CartCommandTarget& t, const SetCartSound& c);
void handle_cart_command(const CartCommandTarget& t, const UpdateCartPad& c);
void handle_cart_command(const CartCommandTarget& t, const TriggerCart& c);
void handle_cart_command(const CartCommandTarget& t, const StopAllCarts& c);
void handle_cart_command(const CartCommandTarget& t, const SetCartDuckDb& c);

template <typename C>
concept CartCommand = requires(const CartCommandTarget& t, C& c) { handle_cart_command(t, c); };

// Starts the cart loader (the program's decoder, or `loader` in tests) and
// requests a load for every configured pad that has a sound file, marking it
// as loading. Volumes and duck flags are applied by the start-up itself.
void start_cart_pads(const CartCommandTarget& t, const std::array<EnginePadConfig, kCartPadCount>& pads);
void start_cart_pads(const CartCommandTarget& t, const std::array<EnginePadConfig, kCartPadCount>& pads,
                     CartLoader loader);

// Offers a pending request and takes at most one result: a sound goes to the
// mixer (admit_cart_audio); a failure or refusal becomes the pad's error and
// the status line "Could not load cart {}: {}".
void service_cart_loader(const CartCommandTarget& t);

// The pads' rows of a snapshot.
void cart_status(EngineCarts& carts, const CartBank& bank, EngineStatus& s);

}  // namespace tarvik
