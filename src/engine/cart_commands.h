// The engine's side of the cart pads: the cart commands (set sound, pad
// settings, trigger and prelisten, stop all, ducking depth), the loads of the
// saved pads at start-up and the taking of cart loader results once per pass.
//
//   start_cart_pads(e);                     // engine start-up, after the mixer
//   handle_cart_command(e, TriggerCart{8}); // from dispatch_command
//   service_cart_loader(e);                 // once per engine pass
//
// Engine thread only; nothing here waits. A slot outside 0-15 makes a command
// do nothing.
#pragma once

#include "engine/commands.h"
#include "media/cart_loader.h"

namespace tarvik {

struct EngineState;

inline constexpr const char* kTextLoadCartFirst = "Load a sound into this cart slot first.";

void handle_cart_command(EngineState& e, const SetCartSound& c);
void handle_cart_command(EngineState& e, const UpdateCartPad& c);
void handle_cart_command(EngineState& e, const TriggerCart& c);
void handle_cart_command(EngineState& e, const StopAllCarts& c);
void handle_cart_command(EngineState& e, const SetCartDuckDb& c);

// Starts the cart loader (the program's decoder, or `loader` in tests) and
// requests a load for every configured pad that has a sound file, marking it
// as loading. Volumes and duck flags are applied by the start-up itself.
void start_cart_pads(EngineState& e);
void start_cart_pads(EngineState& e, CartLoader loader);

// Offers a pending request and takes at most one result: a sound goes to the
// mixer (admit_cart_audio); a failure or refusal becomes the pad's error and
// the status line "Could not load cart {}: {}".
void service_cart_loader(EngineState& e);

}  // namespace tarvik
