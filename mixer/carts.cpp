#include "mixer/carts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARVIK_CARTS_AVX 1
#endif

#include "util/reclaim.h"

namespace tarvik {

namespace {

// Cart audio can be large: its last reference is freed off the engine thread.
void release(std::shared_ptr<const CartAudio>& audio) {
  if (audio) reclaim(std::move(audio));
  audio.reset();
}

// The frame at position p of audio whose last frame is f[last], for a p that
// is never negative and below last + 1: its whole part is the index.
inline Frame interpolate_within(const Frame* f, std::int64_t last, double p) noexcept {
  const auto i = static_cast<std::int64_t>(p);
  const Frame f0 = f[i];
  const Frame f1 = f[i < last ? i + 1 : last];
  const float t = static_cast<float>(p - static_cast<double>(i));
  return {f0.left + (f1.left - f0.left) * t, f0.right + (f1.right - f0.right) * t};
}

#if defined(__SSE2__)
// Frames k and k + 1 of a slot read at positions p[0] and p[1] (each below
// the end, p 16-byte aligned), interpolated as interpolate_within does. A slot
// holds at most kCartSlotMaxFrames, well within 32 bits, so the two positions
// convert to whole frames at once.
inline __m128 interpolate_pair(const Frame* f, int top, const double* p) noexcept {
  const __m128d at = _mm_load_pd(p);
  const __m128i whole = _mm_cvttpd_epi32(at);
  const __m128 t = _mm_cvtpd_ps(_mm_sub_pd(at, _mm_cvtepi32_pd(whole)));
  const __m128 tt = _mm_unpacklo_ps(t, t);  // t0 t0 t1 t1
  const int i0 = _mm_cvtsi128_si32(whole);
  const int i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1));
  __m128 a, b;  // the frames at i0 and i1, and those after them
  if (i1 < top) {  // i0 <= i1: both frames after them are in the audio
    const __m128 x0 = _mm_loadu_ps(&f[i0].left);
    const __m128 x1 = _mm_loadu_ps(&f[i1].left);
    a = _mm_movelh_ps(x0, x1);
    b = _mm_movehl_ps(x1, x0);
  } else {
    const int j0 = i0 < top ? i0 + 1 : top;
    a = _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f + i0))),
                     reinterpret_cast<const __m64*>(f + i1));
    b = _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f + j0))),
                     reinterpret_cast<const __m64*>(f + top));
  }
  return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), tt));
}
#endif

// Adds frames 0..count-1 of one slot, read at the positions `at` (each below
// the end), at `volume` into `sum`: the same sums as interpolate_within frame
// by frame, two frames at a time where the processor allows. `at` and `sum`
// are 16-byte aligned.
inline void add_slot_run(const Frame* f, std::int64_t last, const double* at, std::size_t count, float volume,
                         Frame* sum) noexcept {
  std::size_t k = 0;
#if defined(__SSE2__)
  if (last < 0x7fffffff) {
    const auto top = static_cast<int>(last);
    const __m128 gain = _mm_set1_ps(volume);
    for (; k + 2 <= count; k += 2) {
      float* out = &sum[k].left;
      _mm_store_ps(out, _mm_add_ps(_mm_load_ps(out), _mm_mul_ps(interpolate_pair(f, top, at + k), gain)));
    }
  }
#endif
  for (; k < count; ++k) {
    const Frame v = interpolate_within(f, last, at[k]);
    sum[k].left += v.left * volume;
    sum[k].right += v.right * volume;
  }
}

// Four slots added as add_slot_run would add them one after the other: frame
// by frame each sum takes the four in order, held in a register between
// them. Each slot's frames 0..count[j]-1 are added.
inline void add_four_slot_runs(const Frame* const* f, const std::int64_t* last, const double* const* at,
                               const std::size_t* count, const float* volume, Frame* sum) noexcept {
  std::size_t k = 0;
#if defined(__SSE2__)
  if (last[0] < 0x7fffffff && last[1] < 0x7fffffff && last[2] < 0x7fffffff && last[3] < 0x7fffffff) {
    const std::size_t both = std::min(std::min(count[0], count[1]), std::min(count[2], count[3])) & ~std::size_t{1};
    const int t0 = static_cast<int>(last[0]), t1 = static_cast<int>(last[1]), t2 = static_cast<int>(last[2]),
              t3 = static_cast<int>(last[3]);
    const __m128 g0 = _mm_set1_ps(volume[0]), g1 = _mm_set1_ps(volume[1]), g2 = _mm_set1_ps(volume[2]),
                 g3 = _mm_set1_ps(volume[3]);
    for (; k < both; k += 2) {
      float* out = &sum[k].left;
      __m128 s = _mm_load_ps(out);
      s = _mm_add_ps(s, _mm_mul_ps(interpolate_pair(f[0], t0, at[0] + k), g0));
      s = _mm_add_ps(s, _mm_mul_ps(interpolate_pair(f[1], t1, at[1] + k), g1));
      s = _mm_add_ps(s, _mm_mul_ps(interpolate_pair(f[2], t2, at[2] + k), g2));
      s = _mm_add_ps(s, _mm_mul_ps(interpolate_pair(f[3], t3, at[3] + k), g3));
      _mm_store_ps(out, s);
    }
  }
#endif
  for (std::size_t j = 0; j < 4; ++j)
    add_slot_run(f[j], last[j], at[j] + k, count[j] - k, volume[j], sum + k);
}

#if TARVIK_CARTS_AVX
#define TARVIK_AVX __attribute__((always_inline, target("avx"))) inline

// Frames lo, lo + 1 in the low half and hi, hi + 1 in the high half.
TARVIK_AVX __m256d frame_pairs(const Frame* f, unsigned lo, unsigned hi) noexcept {
  const __m256 low = _mm256_castps128_ps256(_mm_loadu_ps(&f[lo].left));
  return _mm256_castps_pd(_mm256_insertf128_ps(low, _mm_loadu_ps(&f[hi].left), 1));
}

// Frames k .. k + 3 of a slot read at positions p[0..3] (each below the end),
// interpolated as interpolate_within does: interpolate_pair for four frames.
// The whole parts are unsigned (a position is never negative), so that they
// index without a sign extension.
TARVIK_AVX __m256 interpolate_four(const Frame* f, unsigned top, const double* p) noexcept {
  const __m256d at = _mm256_loadu_pd(p);
  const __m128i whole = _mm256_cvttpd_epi32(at);
  const __m128 t = _mm256_cvtpd_ps(_mm256_sub_pd(at, _mm256_cvtepi32_pd(whole)));
  const __m256 tt = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_unpacklo_ps(t, t)), _mm_unpackhi_ps(t, t), 1);
  const auto i0 = static_cast<unsigned>(_mm_cvtsi128_si32(whole));
  const auto i1 = static_cast<unsigned>(_mm_extract_epi32(whole, 1));
  const auto i2 = static_cast<unsigned>(_mm_extract_epi32(whole, 2));
  const auto i3 = static_cast<unsigned>(_mm_extract_epi32(whole, 3));
  __m256 a, b;  // the frames at i0 .. i3, and those after them
  if (i3 < top) {  // the positions only grow: every frame after them is in the audio
    const __m256d x02 = frame_pairs(f, i0, i2), x13 = frame_pairs(f, i1, i3);
    a = _mm256_castpd_ps(_mm256_unpacklo_pd(x02, x13));
    b = _mm256_castpd_ps(_mm256_unpackhi_pd(x02, x13));
  } else {
    const auto next = [top](unsigned i) { return i < top ? i + 1 : top; };
    const Frame fa[4] = {f[i0], f[i1], f[i2], f[i3]};
    const Frame fb[4] = {f[next(i0)], f[next(i1)], f[next(i2)], f[next(i3)]};
    a = _mm256_loadu_ps(&fa[0].left);
    b = _mm256_loadu_ps(&fb[0].left);
  }
  return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), tt));
}

// add_four_slot_runs four frames at a time: the same sums in the same order.
__attribute__((target("avx"))) void add_four_slot_runs_avx(const Frame* const* f, const std::int64_t* last,
                                                             const double* const* at, const std::size_t* count,
                                                             const float* volume, Frame* sum) noexcept {
  std::size_t k = 0;
  if (last[0] < 0x7fffffff && last[1] < 0x7fffffff && last[2] < 0x7fffffff && last[3] < 0x7fffffff) {
    const std::size_t all = std::min(std::min(count[0], count[1]), std::min(count[2], count[3])) & ~std::size_t{3};
    const auto t0 = static_cast<unsigned>(last[0]), t1 = static_cast<unsigned>(last[1]),
               t2 = static_cast<unsigned>(last[2]), t3 = static_cast<unsigned>(last[3]);
    const __m256 g0 = _mm256_set1_ps(volume[0]), g1 = _mm256_set1_ps(volume[1]), g2 = _mm256_set1_ps(volume[2]),
                 g3 = _mm256_set1_ps(volume[3]);
    for (; k < all; k += 4) {
      float* out = &sum[k].left;
      __m256 s = _mm256_load_ps(out);
      s = _mm256_add_ps(s, _mm256_mul_ps(interpolate_four(f[0], t0, at[0] + k), g0));
      s = _mm256_add_ps(s, _mm256_mul_ps(interpolate_four(f[1], t1, at[1] + k), g1));
      s = _mm256_add_ps(s, _mm256_mul_ps(interpolate_four(f[2], t2, at[2] + k), g2));
      s = _mm256_add_ps(s, _mm256_mul_ps(interpolate_four(f[3], t3, at[3] + k), g3));
      _mm256_store_ps(out, s);
    }
  }
  for (std::size_t j = 0; j < 4; ++j)
    add_slot_run(f[j], last[j], at[j] + k, count[j] - k, volume[j], sum + k);
}
#endif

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
#if TARVIK_CARTS_AVX
  __builtin_cpu_init();
  b.avx = __builtin_cpu_supports("avx");
#endif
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
#if TARVIK_CARTS_AVX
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
