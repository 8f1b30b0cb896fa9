#include "engine/cart_commands.h"

#include <cmath>

#include "engine/engine_loop.h"

namespace tarvik {

namespace {

bool valid_slot(std::uint64_t slot) { return slot < kCartSlots; }

}  // namespace

void handle_cart_command(EngineState& e, const SetCartSound& c) {
  if (!valid_slot(c.slot)) return;
  // The old sound goes at once (and the prelisten player with it); the new one
  // arrives from the loader.
  clear_cart(e.mixer.carts, c.slot);
  if (c.slot < e.cart_statuses.size()) e.cart_statuses[c.slot] = CartPadStatus{"", false, c.path.has_value(), false, false};
  if (e.cart_loader) request_cart_load(*e.cart_loader, c.slot, c.path);
}

void handle_cart_command(EngineState& e, const UpdateCartPad& c) {
  if (!valid_slot(c.slot)) return;
  set_cart_pad(e.mixer.carts, c.slot, c.volume, c.duck);
}

void handle_cart_command(EngineState& e, const TriggerCart& c) {
  if (!valid_slot(c.slot)) return;
  CartBank& bank = e.mixer.carts;
  if (c.prelisten && !e.headphone_output) {
    e.status_text = kTextSelectHeadphones;
    return;
  }
  if (!bank.slots[c.slot].audio) {
    e.status_text = kTextLoadCartFirst;
    return;
  }
  if (c.prelisten)
    prelisten_cart(bank, c.slot);
  else
    trigger_cart(bank, c.slot);
}

void handle_cart_command(EngineState& e, const StopAllCarts&) { stop_all_carts(e.mixer.carts); }

void handle_cart_command(EngineState& e, const SetCartDuckDb& c) {
  if (std::isfinite(c.duck_db)) set_cart_duck_db(e.mixer.carts, c.duck_db);
}

void start_cart_pads(EngineState& e) { start_cart_pads(e, start_cart_loader()); }

void start_cart_pads(EngineState& e, CartLoader loader) {
  e.cart_loader = std::move(loader);
  for (std::size_t i = 0; i < kCartSlots && i < e.config.pads.size(); ++i) {
    const auto& path = e.config.pads[i].path;
    if (!path) continue;
    if (i < e.cart_statuses.size()) e.cart_statuses[i].loading = true;
    request_cart_load(*e.cart_loader, i, *path);
  }
}

void service_cart_loader(EngineState& e) {
  if (!e.cart_loader) return;
  auto result = poll_cart_loader(*e.cart_loader);
  if (!result) return;
  const std::uint64_t s = result->slot;  // checked by the poll
  std::string error;
  if (result->audio) {
    auto admitted = admit_cart_audio(e.mixer.carts, s, std::move(*result->audio));
    if (!admitted) error = std::move(admitted.error());
  } else {
    error = std::move(result->audio.error());
  }
  if (s >= e.cart_statuses.size()) return;
  CartPadStatus& status = e.cart_statuses[s];
  status.loading = false;
  status.error = error;
  if (!error.empty()) e.status_text = "Could not load cart " + std::to_string(s + 1) + ": " + error;
}

}  // namespace tarvik
