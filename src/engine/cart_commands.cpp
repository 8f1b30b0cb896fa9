/*
 * Applies cart pad commands to the mixer's bank and keeps a status row per pad beside it. Setting
 * a sound empties the pad and asks the loader for the new one; service_cart_loader later takes the
 * result, hands the audio to the bank and records success or error. Triggering works only with
 * audio already in the bank. cart_status merges the bank's playing state into the rows and copies
 * them to the snapshot.
 */
#include "engine/cart_commands.h"

#include <cmath>

namespace tarvik {

namespace {

bool valid_slot(std::uint64_t slot) { return slot < kCartPadCount; }

// Slots count from 0 but the text counts from 1, so slot 7 reads as cart 8.
std::string cart_load_failure_text(std::uint64_t slot, const std::string& error) {
  return "Could not load cart " + std::to_string(slot + 1) + ": " + error;
}

// A pad that gets another sound (or none) no longer has the failure the
// status line may still report for it.
void drop_failure_text(const CartCommandTarget& t, std::uint64_t slot) {
  // An empty error leaves just the prefix to compare. The colon keeps pads apart: "Could not load
  // cart 1: " does not match a failure of cart 11.
  if (t.status_text.starts_with(cart_load_failure_text(slot, ""))) t.status_text.clear();
}

}  // namespace

void handle_cart_command(const CartCommandTarget& t, const SetCartSound& c) {
  if (!valid_slot(c.slot)) return;
  drop_failure_text(t, c.slot);
  // The old sound goes at once (and the prelisten player with it); the new one
  // arrives from the loader.
  clear_cart(t.bank, c.slot);
  auto& statuses = t.carts.statuses;
  // The row starts afresh, except that the load count carries over.
  if (c.slot < statuses.size())
    statuses[c.slot] = CartPadStatus{"", false, c.path.has_value(), false, false, statuses[c.slot].loads};
  if (t.carts.loader) request_cart_load(*t.carts.loader, c.slot, c.path);
}

void handle_cart_command(const CartCommandTarget& t, const UpdateCartPad& c) {
  if (!valid_slot(c.slot)) return;
  set_cart_pad(t.bank, c.slot, c.volume, c.duck);
}

void handle_cart_command(const CartCommandTarget& t, const TriggerCart& c) {
  if (!valid_slot(c.slot)) return;
  CartBank& bank = t.bank;
  if (c.prelisten && !t.headphones_open) {
    t.status_text = kTextSelectHeadphones;
    return;
  }
  if (!bank.slots[c.slot].audio) {
    // A pad whose sound failed to load says so again, not that it has none.
    const auto& statuses = t.carts.statuses;
    // A pad still loading gets the general text, as its outcome is not known yet.
    const bool failed = c.slot < statuses.size() && !statuses[c.slot].loading && !statuses[c.slot].error.empty();
    t.status_text = failed ? cart_load_failure_text(c.slot, statuses[c.slot].error) : kTextLoadCartFirst;
    return;
  }
  if (c.prelisten)
    prelisten_cart(bank, c.slot);
  else
    trigger_cart(bank, c.slot);
}

void handle_cart_command(const CartCommandTarget& t, const StopAllCarts&) { stop_all_carts(t.bank); }

void handle_cart_command(const CartCommandTarget& t, const SetCartDuckDb& c) {
  // NaN or an infinity is dropped and the earlier depth stays.
  if (std::isfinite(c.duck_db)) set_cart_duck_db(t.bank, c.duck_db);
}

void start_cart_pads(const CartCommandTarget& t, const std::array<EnginePadConfig, kCartPadCount>& pads) {
  start_cart_pads(t, pads, start_cart_loader());
}

void start_cart_pads(const CartCommandTarget& t, const std::array<EnginePadConfig, kCartPadCount>& pads,
                     CartLoader loader) {
  EngineCarts& carts = t.carts;
  carts.loader = std::move(loader);
  for (std::size_t i = 0; i < kCartPadCount; ++i) {
    const auto& path = pads[i].path;
    if (!path) continue;
    if (i < carts.statuses.size()) carts.statuses[i].loading = true;
    request_cart_load(*carts.loader, i, *path);
  }
}

void service_cart_loader(const CartCommandTarget& t) {
  EngineCarts& carts = t.carts;
  if (!carts.loader) return;
  auto result = poll_cart_loader(*carts.loader);
  if (!result) return;
  const std::uint64_t s = result->slot;  // checked by the poll
  std::string error;
  // A sound the bank refuses is treated like a failed load: both end in the same error text.
  if (result->audio) {
    auto admitted = admit_cart_audio(t.bank, s, std::move(*result->audio));
    if (!admitted) error = std::move(admitted.error());
  } else {
    error = std::move(result->audio.error());
  }
  if (s >= carts.statuses.size()) return;
  CartPadStatus& status = carts.statuses[s];
  status.loading = false;
  // Empty after a success, which wipes the pad's earlier error.
  status.error = error;
  // Failures count as well.
  ++status.loads;
  if (!error.empty()) t.status_text = cart_load_failure_text(s, error);
}

void cart_status(EngineCarts& carts, const CartBank& bank, EngineStatus& s) {
  for (std::size_t i = 0; i < carts.statuses.size() && i < bank.slots.size(); ++i) {
    auto& c = carts.statuses[i];
    c.has_audio = bank.slots[i].audio != nullptr;
    c.playing = bank.slots[i].playing;
    // One prelisten player serves the bank, so at most one pad can show this.
    c.prelistening = bank.prelisten.playing && bank.prelisten.slot == i;
  }
  s.carts = carts.statuses;
}

}  // namespace tarvik
