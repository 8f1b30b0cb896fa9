#include "mixer/carts.h"

#include <algorithm>
#include <cmath>

#include "util/reclaim.h"

namespace tarvik {

namespace {

// Cart audio can be large: its last reference is freed off the engine thread.
void release(std::shared_ptr<const CartAudio>& audio) {
  if (audio) reclaim(std::move(audio));
  audio.reset();
}

// p is never negative (and below 2^63): its whole part is the index.
inline Frame interpolate(const CartAudio& a, double p) noexcept {
  const auto n = static_cast<std::int64_t>(a.frames.size());
  const auto i = static_cast<std::int64_t>(p);
  if (i >= n) return {};
  const Frame* f = a.frames.data();
  const Frame f0 = f[i];
  const Frame f1 = f[i + 1 < n ? i + 1 : n - 1];
  const float t = static_cast<float>(p - static_cast<double>(i));
  return {f0.left + (f1.left - f0.left) * t, f0.right + (f1.right - f0.right) * t};
}

void refresh_coefficients(CartBank& b, std::uint32_t rate) noexcept {
  const bool depth_changed = !(b.coef_duck_db == b.duck_db);  // NaN always refreshes
  if (rate == b.coef_rate && !depth_changed) return;
  b.coef_rate = rate;
  b.coef_duck_db = b.duck_db;
  const float depth = std::isfinite(b.duck_db) ? std::clamp(b.duck_db, -30.0f, 0.0f) : -12.0f;
  b.duck_target = static_cast<float>(std::pow(10.0, depth / 20.0));
  const double fs = static_cast<double>(rate);
  b.duck_in_coef = static_cast<float>(1.0 - std::exp(-1.0 / (fs * kCartDuckInSeconds)));
  b.duck_out_coef = static_cast<float>(1.0 - std::exp(-1.0 / (fs * kCartDuckOutSeconds)));
}

}  // namespace

CartBank new_cart_bank() {
  CartBank b;
  for (std::size_t i = 0; i < kCartPadCount; ++i) b.slots[i].duck = i >= kEffectsPadCount;
  return b;
}

std::uint64_t cart_bank_frames(const CartBank& bank) noexcept {
  std::uint64_t total = 0;
  for (const auto& s : bank.slots)
    if (s.audio) total += s.audio->frame_count();
  return total;
}

Result<void> admit_cart_audio(CartBank& bank, std::uint64_t slot, std::shared_ptr<const CartAudio> audio) {
  auto refuse = [&](const char* text) {
    release(audio);
    return fail(text);
  };
  if (slot >= kCartPadCount || !audio || audio->sample_rate == 0 || audio->frames.empty())
    return refuse("Invalid cart audio");
  const std::uint64_t frames = audio->frame_count();
  if (frames > kCartSlotMaxFrames) return refuse("Cart audio exceeds the 32 MiB limit");
  std::uint64_t total = frames;
  for (std::size_t i = 0; i < kCartPadCount; ++i)
    if (i != slot && bank.slots[i].audio) total += bank.slots[i].audio->frame_count();
  if (total > kCartBankMaxFrames) return refuse("Cart audio exceeds the 128 MiB bank limit. Clear another slot first.");

  CartSlot& s = bank.slots[slot];
  release(s.audio);
  s.playing = false;
  if (bank.prelisten.playing && bank.prelisten.slot == slot) bank.prelisten.playing = false;
  s.rate = audio->sample_rate;
  s.audio = std::move(audio);
  return {};
}

void mix_carts_block(CartBank& bank, std::uint32_t output_rate, std::span<CartMix> out) noexcept {
  const std::size_t n = out.size();
  if (n == 0) return;
  const std::uint32_t rate = std::max<std::uint32_t>(output_rate, 1);
  const double out_rate = static_cast<double>(rate);
  std::fill(out.begin(), out.end(), CartMix{});

  // Slot by slot, each summed into the frames in slot order (as one frame at
  // a time would): the step and the audio are looked up once per block.
  std::size_t ducking_frames = 0;  // frames in which a ducking slot plays
  for (CartSlot& s : bank.slots) {
    if (!s.playing || !s.audio) continue;
    const CartAudio& a = *s.audio;
    const double step = static_cast<double>(s.rate) / out_rate;
    const double end = static_cast<double>(a.frames.size());
    const float volume = s.volume;
    double p = s.position;
    std::size_t k = 0;
    while (k < n) {
      const Frame v = interpolate(a, p);
      p += step;
      out[k].master_left += v.left * volume;
      out[k].master_right += v.right * volume;
      ++k;
      if (p >= end) {
        s.playing = false;
        break;
      }
    }
    s.position = p;
    if (s.duck && volume > 0.0f) ducking_frames = std::max(ducking_frames, k);
  }

  PrelistenPlayer& pre = bank.prelisten;
  if (pre.playing) {
    const CartSlot* s = pre.slot < kCartPadCount ? &bank.slots[pre.slot] : nullptr;
    if (s && s->audio) {
      const CartAudio& a = *s->audio;
      const double step = static_cast<double>(s->rate) / out_rate;
      const double end = static_cast<double>(a.frames.size());
      for (std::size_t k = 0; k < n; ++k) {
        const Frame v = interpolate(a, pre.position);
        pre.position += step;
        out[k].prelisten_left = v.left * s->volume;
        out[k].prelisten_right = v.right * s->volume;
        if (pre.position >= end) {
          pre.playing = false;
          break;
        }
      }
    } else {
      pre.playing = false;
    }
  }

  refresh_coefficients(bank, rate);
  for (std::size_t k = 0; k < n; ++k) {
    const bool ducking = k < ducking_frames;
    const float target = ducking ? bank.duck_target : 1.0f;
    const float c = ducking ? bank.duck_in_coef : bank.duck_out_coef;
    bank.cart_duck_gain += c * (target - bank.cart_duck_gain);
    out[k].duck_gain = bank.cart_duck_gain;
  }
}

CartMix mix_carts(CartBank& bank, std::uint32_t output_rate) noexcept {
  CartMix m;
  mix_carts_block(bank, output_rate, std::span<CartMix>(&m, 1));
  return m;
}

void trigger_cart(CartBank& bank, std::uint64_t slot) noexcept {
  if (slot >= kCartPadCount) return;
  bank.slots[slot].playing = true;
  bank.slots[slot].position = 0.0;
}

void prelisten_cart(CartBank& bank, std::uint64_t slot) noexcept {
  if (slot >= kCartPadCount) return;
  bank.prelisten = {true, slot, 0.0};
}

void stop_all_carts(CartBank& bank) noexcept {
  for (auto& s : bank.slots) s.playing = false;
  bank.prelisten.playing = false;
}

void set_cart_pad(CartBank& bank, std::uint64_t slot, float volume, bool duck) noexcept {
  if (slot >= kCartPadCount) return;
  CartSlot& s = bank.slots[slot];
  s.volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
  s.duck = slot >= kEffectsPadCount && duck;
}

void set_cart_duck_db(CartBank& bank, float duck_db) noexcept {
  if (std::isnan(duck_db)) return;
  bank.duck_db = std::clamp(duck_db, -30.0f, 0.0f);
}

void clear_cart(CartBank& bank, std::uint64_t slot) {
  if (slot >= kCartPadCount) return;
  CartSlot& s = bank.slots[slot];
  release(s.audio);
  s.playing = false;
  if (bank.prelisten.playing && bank.prelisten.slot == slot) bank.prelisten.playing = false;
}

}  // namespace tarvik
