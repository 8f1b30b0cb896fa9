#include "mixer/carts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mixer/cart_kernels.h"
#include "mixer/cpu_features.h"
#include "util/reclaim.h"

namespace tarvik {

namespace {

using namespace cart_kernels;

// Cart audio can be large: its last reference is freed off the engine thread.
void release(std::shared_ptr<const CartAudio>& audio) {
  if (audio) reclaim(std::move(audio));
  audio.reset();
}

void refresh_coefficients(CartBank& b, std::uint32_t rate) noexcept {
  const bool depth_changed = !(b.coef_duck_db == b.duck_db);  // NaN always refreshes
  if (rate == b.coef_rate && !depth_changed) return;
  b.coef_rate = rate;
  b.coef_duck_db = b.duck_db;
  const float depth = std::isfinite(b.duck_db) ? std::clamp(b.duck_db, -30.0f, 0.0f) : kDefaultCartDuckDb;
  b.duck_target = static_cast<float>(std::pow(10.0, depth / 20.0));
  const double fs = static_cast<double>(rate);
  b.duck_in_coef = static_cast<float>(1.0 - std::exp(-1.0 / (fs * kCartDuckInSeconds)));
  b.duck_out_coef = static_cast<float>(1.0 - std::exp(-1.0 / (fs * kCartDuckOutSeconds)));
}

}  // namespace

CartBank new_cart_bank() {
  CartBank b;
  b.avx = cpu_features().avx;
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

namespace {

// The playing slots of a block, slot by slot, each summed into the frames in
// slot order (as one frame at a time would): the step and the audio are
// looked up once per block. The positions are worked out ahead for a run of
// frames, several slots' at once (their sums do not wait on each other);
// each slot then reads its frames at them without waiting on its own next
// position.
struct SlotPlayers {
  struct Player {
    CartSlot* slot;
    const Frame* frames;
    std::int64_t last;  // the audio's last frame
    double end;         // its frame count
  };
  std::array<Player, kCartPadCount> players;
  std::array<double, kCartPadCount> step{}, position{};
  std::size_t count = 0;
  std::size_t ducking_frames = 0;  // frames in which a ducking slot plays
  bool avx = false;
};
static_assert(kCartPadCount % 4 == 0);
constexpr std::size_t kCartRun = 64;

using PositionRow = std::array<double, kCartRun + 2>;

// Where four players read frames 0 .. run of a run (rows[u][k]): each
// position the one before it plus the step, as the players move frame by
// frame. Two frames at a time where the processor allows: each lane adds
// the step twice to the position two frames before it, the same sums.
inline void fill_positions(const double* position, const double* step, std::size_t run, PositionRow* rows) noexcept {
#if defined(__SSE2__)
  const auto start = [&](std::size_t u) { return _mm_set_pd(position[u] + step[u], position[u]); };
  __m128d p0 = start(0), p1 = start(1), p2 = start(2), p3 = start(3);
  const __m128d d0 = _mm_set1_pd(step[0]), d1 = _mm_set1_pd(step[1]), d2 = _mm_set1_pd(step[2]),
                d3 = _mm_set1_pd(step[3]);
  for (std::size_t k = 0; k <= run; k += 2) {
    _mm_store_pd(rows[0].data() + k, p0);
    _mm_store_pd(rows[1].data() + k, p1);
    _mm_store_pd(rows[2].data() + k, p2);
    _mm_store_pd(rows[3].data() + k, p3);
    p0 = _mm_add_pd(_mm_add_pd(p0, d0), d0);
    p1 = _mm_add_pd(_mm_add_pd(p1, d1), d1);
    p2 = _mm_add_pd(_mm_add_pd(p2, d2), d2);
    p3 = _mm_add_pd(_mm_add_pd(p3, d3), d3);
  }
#else
  double p0 = position[0], p1 = position[1], p2 = position[2], p3 = position[3];
  const double d0 = step[0], d1 = step[1], d2 = step[2], d3 = step[3];
  for (std::size_t k = 0; k <= run; ++k) {
    rows[0][k] = p0;
    rows[1][k] = p1;
    rows[2][k] = p2;
    rows[3][k] = p3;
    p0 += d0;
    p1 += d1;
    p2 += d2;
    p3 += d3;
  }
#endif
}

// The bank's playing slots; a slot with nothing left stops, after one silent
// frame, as one frame at a time would give.
void gather_players(CartBank& bank, double out_rate, std::span<CartMix> out, SlotPlayers& p) noexcept {
  for (CartSlot& s : bank.slots) {
    if (!s.playing || !s.audio) continue;
    const CartAudio& a = *s.audio;
    const double end = static_cast<double>(a.frames.size());
    const double slot_step = static_cast<double>(s.rate) / out_rate;
    if (!(s.position < end)) {
      out[0].master_left += 0.0f * s.volume;
      out[0].master_right += 0.0f * s.volume;
      s.position += slot_step;
      s.playing = false;
      if (s.duck && s.volume > 0.0f) p.ducking_frames = std::max<std::size_t>(p.ducking_frames, 1);
      continue;
    }
    p.players[p.count] = {&s, a.frames.data(), static_cast<std::int64_t>(a.frames.size()) - 1, end};
    p.step[p.count] = slot_step;
    p.position[p.count] = s.position;
    ++p.count;
  }
}

// Frames first..first+run-1 of the players into `out`; the players move on,
// and those that reached their end stop and leave the list.
void mix_slot_run(SlotPlayers& p, std::size_t first, std::size_t run, std::span<CartMix> out) noexcept {
  auto& players = p.players;
  // at[j][k]: where player j reads frame k of the run (and, at run, after its
  // last frame).
  alignas(16) std::array<PositionRow, kCartPadCount> at;
  // The run's sum, apart from the output so that it is not read and written
  // across cache lines.
  alignas(32) std::array<Frame, kCartRun> sum;
  sum.fill(Frame{});
  // Four players at a time, each position in a register (the rows past count
  // are spare).
  for (std::size_t j = 0; j < p.count; j += 4) fill_positions(&p.position[j], &p.step[j], run, &at[j]);

  // Positions only grow: the frames before the end are a prefix.
  std::array<std::size_t, kCartPadCount> before_end;
  for (std::size_t j = 0; j < p.count; ++j) {
    const double* row = at[j].data();
    std::size_t k = run;
    if (!(row[run - 1] < players[j].end)) {
      k = 0;
      while (row[k] < players[j].end) ++k;
    }
    before_end[j] = k;
  }
  std::size_t j = 0;
  for (; j + 4 <= p.count; j += 4) {
    const Frame* f[4];
    std::int64_t last[4];
    const double* rows[4];
    float volume[4];
    for (std::size_t u = 0; u < 4; ++u) {
      f[u] = players[j + u].frames;
      last[u] = players[j + u].last;
      rows[u] = at[j + u].data();
      volume[u] = players[j + u].slot->volume;
    }
#if TARVIK_CARTS_X86
    if (p.avx) {
      add_four_slot_runs_avx(f, last, rows, before_end.data() + j, volume, sum.data());
      continue;
    }
#endif
    add_four_slot_runs(f, last, rows, before_end.data() + j, volume, sum.data());
  }
  for (; j < p.count; ++j)
    add_slot_run(players[j].frames, players[j].last, at[j].data(), before_end[j], players[j].slot->volume,
                 sum.data());

  std::size_t kept = 0;
  for (std::size_t j = 0; j < p.count; ++j) {
    const SlotPlayers::Player& pl = players[j];
    const float volume = pl.slot->volume;
    const double* row = at[j].data();
    const std::size_t k = before_end[j];
    const double after = row[k];
    pl.slot->position = after;
    const bool ended = k < run || !(after < pl.end);
    if (pl.slot->duck && volume > 0.0f) p.ducking_frames = std::max(p.ducking_frames, first + k);
    if (ended) {
      pl.slot->playing = false;
      continue;
    }
    players[kept] = pl;
    p.step[kept] = p.step[j];
    p.position[kept] = after;
    ++kept;
  }
  p.count = kept;
  for (std::size_t k = 0; k < run; ++k) {
    out[first + k].master_left = sum[k].left;
    out[first + k].master_right = sum[k].right;
  }
}

// The prelisten player: its slot's audio, at the slot's volume, into the
// headphone side of `out`; it stops at the audio's end, or when its slot has
// no audio.
void play_prelisten(CartBank& bank, double out_rate, std::span<CartMix> out) noexcept {
  PrelistenPlayer& pre = bank.prelisten;
  if (!pre.playing) return;
  const CartSlot* s = pre.slot < kCartPadCount ? &bank.slots[pre.slot] : nullptr;
  if (!s || !s->audio) {
    pre.playing = false;
    return;
  }
  const CartAudio& a = *s->audio;
  const double step = static_cast<double>(s->rate) / out_rate;
  const double end = static_cast<double>(a.frames.size());
  const float volume = s->volume;
  const Frame* f = a.frames.data();
  const auto last = static_cast<std::int64_t>(a.frames.size()) - 1;
  double p = pre.position;
  std::size_t k = 0;
#if defined(__SSE2__)
  // Two frames at a time while the position after them is still before the
  // end (so neither stops the player); the rest frame by frame.
  if (last < 0x7fffffff) {
    const __m128 gain = _mm_set1_ps(volume);
    alignas(16) double at[2];
    for (; k + 2 <= out.size(); k += 2) {
      at[0] = p;
      at[1] = p + step;
      const double after = at[1] + step;
      if (!(after < end)) break;
      alignas(16) float v[4];
      _mm_store_ps(v, _mm_mul_ps(interpolate_pair(f, static_cast<int>(last), at), gain));
      out[k].prelisten_left = v[0];
      out[k].prelisten_right = v[1];
      out[k + 1].prelisten_left = v[2];
      out[k + 1].prelisten_right = v[3];
      p = after;
    }
  }
#endif
  for (; k < out.size(); ++k) {
    const Frame v = p < end ? interpolate_within(f, last, p) : Frame{};
    p += step;
    out[k].prelisten_left = v.left * volume;
    out[k].prelisten_right = v.right * volume;
    if (p >= end) {
      pre.playing = false;
      break;
    }
  }
  pre.position = p;
}

// The decks' ducking gain: it moves towards the ducking depth over the
// first `ducked` frames (while a ducking slot plays), then back towards 1.
// Once a step leaves it exactly as it is, it stays so for the rest of that
// stretch, which is then filled without the recursion.
void follow_duck_gain(CartBank& bank, std::size_t ducked, std::span<CartMix> out) noexcept {
  float duck_gain = bank.cart_duck_gain;
  const auto follow = [&](std::size_t from, std::size_t to, float target, float c) {
    for (std::size_t k = from; k < to; ++k) {
      const float next = duck_gain + c * (target - duck_gain);
      if (std::bit_cast<std::uint32_t>(next) == std::bit_cast<std::uint32_t>(duck_gain)) {
        for (; k < to; ++k) out[k].duck_gain = duck_gain;
        return;
      }
      duck_gain = next;
      out[k].duck_gain = duck_gain;
    }
  };
  follow(0, ducked, bank.duck_target, bank.duck_in_coef);
  follow(ducked, out.size(), 1.0f, bank.duck_out_coef);
  bank.cart_duck_gain = duck_gain;
}

}  // namespace

void mix_carts_block(CartBank& bank, std::uint32_t output_rate, std::span<CartMix> out) noexcept {
  const std::size_t n = out.size();
  if (n == 0) return;
  const std::uint32_t rate = std::max<std::uint32_t>(output_rate, 1);
  const double out_rate = static_cast<double>(rate);
  std::fill(out.begin(), out.end(), CartMix{});

  SlotPlayers players;
  players.avx = bank.avx;
  gather_players(bank, out_rate, out, players);
  for (std::size_t first = 0; first < n && players.count > 0; first += kCartRun)
    mix_slot_run(players, first, std::min(kCartRun, n - first), out);
  play_prelisten(bank, out_rate, out);
  refresh_coefficients(bank, rate);
  follow_duck_gain(bank, std::min(players.ducking_frames, n), out);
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
