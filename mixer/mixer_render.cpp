#include "mixer/mixer_render.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace tarvik {

namespace {

constexpr float kFlush = 1e-12f;

inline float smooth(float value, float target, float k) noexcept {
  value += (target - value) * k;
  return std::fabs(value) < kFlush ? 0.0f : value;
}

// A gain that follows its target by one smoothing step a frame (a one-pole
// low pass with coefficient `k`), held in a register while a run is made and
// written back to the mixer after it.
struct SmoothedGain {
  float value;
  float target;
  float k;

  float step() noexcept { return value = smooth(value, target, k); }
  // Whether a step leaves the value exactly as it is: it then stays so,
  // frame after frame, and a run need not work it out again.
  bool settled() const noexcept {
    return std::bit_cast<std::uint32_t>(smooth(value, target, k)) == std::bit_cast<std::uint32_t>(value);
  }
};

// Whether both frames of a pair are finite: the four samples lie side by
// side, so one comparison of their magnitudes with infinity (false for a
// NaN) tests them all where the processor allows.
inline bool finite_pair(const FrameRead& r) noexcept {
#if defined(__SSE2__)
  static_assert(offsetof(FrameRead, second) == 2 * sizeof(float) && sizeof(Frame) == 2 * sizeof(float));
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_loadu_ps(&r.first.left));
  return _mm_movemask_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::infinity()))) == 0xf;
#else
  return std::isfinite(r.first.left) && std::isfinite(r.first.right) && std::isfinite(r.second.left) &&
         std::isfinite(r.second.right);
#endif
}

// What one deck contributes to this frame.
inline Frame produce(Deck& d, const FrameRead& r, std::uint32_t rate) noexcept {
  switch (r.kind) {
    case FrameReadKind::Frames:
      return read_deck_frame(d, r, rate);
    case FrameReadKind::Pending:
      if (d.playing) d.fade_gain = 0.0f;
      return {};
    case FrameReadKind::End:
      if (d.playing) {
        d.position = static_cast<double>(deck_length(d));
        d.playing = false;
      }
      return {};
    case FrameReadKind::Failed:
      if (d.playing) {
        d.failed = true;
        d.playing = false;
      }
      return {};
  }
  return {};
}

// Why a playing deck answered Pending.
enum class Wait : std::uint8_t { None, Held, Undecoded, Tempo };

inline Wait pending_cause(const Deck& d) noexcept {
  if (d.tempo_stage) return Wait::Tempo;
  if (!d.track || !d.track->source) return Wait::Held;  // decoded whole: nothing to wait for
  const double p = d.position > 0.0 ? d.position : 0.0;
  const std::uint64_t needed = d.resampler ? resampler_next_input(*d.resampler) : static_cast<std::uint64_t>(p);
  return d.track->source->streaming_holds(needed) ? Wait::Held : Wait::Undecoded;
}

// A playing deck that answered Pending because it has played every frame its
// decoder had ready.
inline bool ran_dry(const Deck& d) noexcept {
  if (d.tempo_stage || !d.track || !d.track->source) return false;
  const double p = d.position > 0.0 ? d.position : 0.0;
  const std::uint64_t needed = d.resampler ? resampler_next_input(*d.resampler) : static_cast<std::uint64_t>(p);
  return d.track->source->streaming_ran_dry(needed);
}

inline Wait worst_wait(Wait a, Wait b) noexcept { return a == Wait::Held || b == Wait::Held ? Wait::Held : std::max(a, b); }

}  // namespace

CrossfaderGains crossfader_gains(float position) noexcept {
  const float x = std::isnan(position) ? 0.0f : std::clamp(position, -1.0f, 1.0f);
  const float theta = (x + 1.0f) * 0.5f * (std::numbers::pi_v<float> / 2.0f);
  return {std::cos(theta), std::sin(theta)};
}

Mixer mixer_new(std::uint32_t sample_rate, bool resample_decks, bool limiter_enabled) {
  Mixer m;
  m.sample_rate = sample_rate == 0 ? 1 : sample_rate;
  m.limiter = limiter_new(m.sample_rate, limiter_enabled, LimiterSettings{5.0, 100.0, -1.0});
  m.decks = {deck_new(m.sample_rate, resample_decks), deck_new(m.sample_rate, resample_decks)};
  m.carts = new_cart_bank();
  m.playout = playout_new();
  m.voice = voice_new(m.sample_rate);
  m.ducking_state = ducking_new(m.sample_rate);
  m.smoothing_coef = static_cast<float>(1.0 - std::exp(-1.0 / (0.005 * m.sample_rate)));
  return m;
}

namespace {

// The block is made a run of frames at a time, each part over the whole run:
// the carts and the microphone (they depend on nothing else in the frame),
// then the decks and the queue frame by frame, then the crossfader's gains,
// the music and master mix, and the limiter.
constexpr std::size_t kRun = 64;

// The block's targets, worked out once at the block start.
struct BlockTargets {
  CrossfaderGains crossfader;
  float volume_a;
  float volume_b;
  float master;
  float microphone;
  float cue;
  bool master_silent;
  bool duck_bypass;
};

BlockTargets block_targets(const Mixer& m) noexcept {
  BlockTargets t{};
  t.crossfader = crossfader_gains(m.crossfader);
  t.volume_a = clamp01(m.decks[0].volume);
  t.volume_b = clamp01(m.decks[1].volume);
  t.master = clamp01(m.master_volume);
  t.master_silent = t.master <= 0.0f;
  t.microphone = m.microphone_muted ? 0.0f : clamp01(m.microphone_volume);
  t.cue = clamp01(m.cue_volume);
  t.duck_bypass = m.microphone_muted || !(m.microphone_volume > 0.0f) || !m.ducking.enabled;
  return t;
}

// Whether a deck reaches the master mix: it plays, is not cued, and neither
// its volume nor the crossfader's far end shuts it out.
inline bool deck_audible(const Mixer& m, std::size_t d, float crossfader) noexcept {
  const Deck& deck = m.decks[d];
  // clamp01(volume) > 0 exactly when volume > 0 (NaN neither).
  if (!deck.playing || deck.cue || !(deck.volume > 0.0f)) return false;
  // A NaN crossfader stands in the middle, where both decks are heard.
  return d == 0 ? !(crossfader >= 1.0f) : !(crossfader <= -1.0f);
}

// Which deck is on air: the queue's (the outgoing one during the first half
// of a fade) or the preferred one, as long as it is heard; otherwise the
// other deck if that one is heard, else none, so the title never names a
// paused, stopped, cued or faded-out deck while something else or silence
// goes out.
inline FrameSource on_air_source(const Mixer& m, std::uint64_t preferred_deck) noexcept {
  const Playout& q = m.playout;
  std::uint64_t w = preferred_deck;
  if (q.active) {
    if (q.fade && q.fade->elapsed < (q.fade->total + 1) / 2)
      w = q.fade->outgoing_deck;
    else if (q.current)
      w = q.current->deck;
  }
  const std::uint64_t chosen = w != 0 ? 1 : 0;
  const float crossfader = q.active ? q.queue_crossfader : m.crossfader;
  if (deck_audible(m, chosen, crossfader)) return {1, chosen};
  if (deck_audible(m, 1 - chosen, crossfader)) return {1, 1 - chosen};
  return {0, chosen};
}

// The next frame pair of a deck; a non-finite sample fails the deck.
inline FrameRead fetch_finite(Mixer& m, Deck& d) noexcept {
  FrameRead r = next_deck_frame(d);
  if (r.kind == FrameReadKind::Frames && !finite_pair(r)) {
    ++m.nonfinite_deck_frames;
    d.failed = true;
    d.playing = false;
    r.kind = FrameReadKind::Failed;
  }
  return r;
}

// Moves a cued deck's frame from the music to the headphones.
inline void route_cue(const Deck& d, Frame& music, float& pre_l, float& pre_r) noexcept {
  if (!d.cue) return;
  pre_l += music.left;
  pre_r += music.right;
  music = {};
}

// The next frames of the microphone chain: the processed frames at their
// (smoothed) gain and the ducking gains they give the music; raises the
// microphone peak. `in` past its end is silence.
inline void microphone_run(Mixer& m, const BlockTargets& t, std::span<const Frame> in, std::span<Frame> out,
                           std::span<float> duck) noexcept {
  std::array<VoiceOutput, kRun> voice;
  const std::span<VoiceOutput> v = std::span(voice).first(out.size());
  process_voice_block(m.voice, in, v);
  step_ducking_block(m.ducking_state, v, t.duck_bypass, duck);
  SmoothedGain gain{m.microphone_gain, t.microphone, m.smoothing_coef};
  if (m.microphone_muted) {
    std::fill(out.begin(), out.end(), Frame{});
    for (std::size_t i = 0; i < out.size(); ++i) gain.step();
  } else if (gain.settled()) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = {v[i].left * gain.value, v[i].right * gain.value};
  } else {
    for (std::size_t i = 0; i < out.size(); ++i) {
      const float g = gain.step();
      out[i] = {v[i].left * g, v[i].right * g};
    }
  }
  m.microphone_gain = gain.value;
  // The largest magnitude, NaN left out (std::max keeps the peak against a
  // NaN); the order does not change a maximum, so each side has its own.
  float peak_l = m.microphone_peak, peak_r = 0.0f;
  for (const Frame& o : out) {
    peak_l = std::max(peak_l, std::fabs(o.left));
    peak_r = std::max(peak_r, std::fabs(o.right));
  }
  m.microphone_peak = std::max(peak_l, peak_r);
}

// Counts a frame of the queue's fade; at its end the outgoing deck stops.
inline void advance_fade(Mixer& m) noexcept {
  Playout& q = m.playout;
  if (q.paused || !q.fade) return;
  if (++q.fade->elapsed < q.fade->total) return;
  m.decks[q.fade->outgoing_deck != 0 ? 1 : 0].playing = false;
  q.queue_crossfader = q.fade->to;
  q.fade.reset();
  q.fade_ended = true;
  ++q.revision;
}

// The buffers of one run of frames, each part's output the next part's input.
struct RunBuffers {
  std::array<CartMix, kRun> carts;
  std::array<Frame, kRun> mic;  // processed, then at the master gain
  std::array<float, kRun> duck;
  std::array<Frame, kRun> deck_a, deck_b;  // each deck's frame, cued frames taken out
  std::array<float, kRun> queue_position;  // the queue's crossfader, where it drives the gains
  std::array<CrossfaderGains, kRun> queue_gains;
  std::array<bool, kRun> jumped;  // the queue set the crossfader at this frame
  std::array<Frame, kRun> music;
};

// What the frames of one block share beyond a run: where the queue's
// crossfader gains were last worked out, and the first cause of a stall.
struct BlockPass {
  const BlockTargets& targets;
  std::uint64_t preferred_deck;
  std::span<Frame> phones;
  std::span<FrameSource> sources;
  float queue_gains_at = std::numeric_limits<float>::quiet_NaN();
  CrossfaderGains queue_gains{};
  Wait stalled = Wait::None;
};

// The decks and the queue, frame by frame: the queue's automation, the
// on-air record, each deck's frame (held during a fade while a deck still
// decodes), and the cued frames into the headphones.
void deck_pass(Mixer& m, BlockPass& block, RunBuffers& r, std::size_t first, std::size_t run) noexcept {
  const std::uint32_t rate = m.sample_rate;
  Deck& deck_a = m.decks[0];
  Deck& deck_b = m.decks[1];
  Playout& q = m.playout;
  for (std::size_t k = 0; k < run; ++k) {
    const std::size_t i = first + k;
    const float remembered_crossfader = q.queue_crossfader;
    playout_step(q, m.decks, rate);
    if (i < block.sources.size()) block.sources[i] = on_air_source(m, block.preferred_deck);

    // The queue drives the crossfader frame by frame, unsmoothed.
    r.jumped[k] = q.active;
    if (q.active) {
      m.crossfader = q.queue_crossfader;
      r.queue_position[k] = m.crossfader;
    }

    const FrameRead ra = fetch_finite(m, deck_a);
    const FrameRead rb = fetch_finite(m, deck_b);
    if (ra.kind == FrameReadKind::Pending && deck_a.playing && ran_dry(deck_a)) ++m.dry_frames[0];
    if (rb.kind == FrameReadKind::Pending && deck_b.playing && ran_dry(deck_b)) ++m.dry_frames[1];
    // A block already counted as a stall needs no further cause.
    if (block.stalled != Wait::Held) {
      if (ra.kind == FrameReadKind::Pending && deck_a.playing)
        block.stalled = worst_wait(block.stalled, pending_cause(deck_a));
      if (rb.kind == FrameReadKind::Pending && deck_b.playing)
        block.stalled = worst_wait(block.stalled, pending_cause(deck_b));
    }
    Frame fa{}, fb{};
    const bool held = q.fade && (ra.kind == FrameReadKind::Pending || rb.kind == FrameReadKind::Pending);
    if (held) {
      q.queue_crossfader = remembered_crossfader;
      deck_a.fade_gain = 0.0f;
      deck_b.fade_gain = 0.0f;
    } else {
      fa = produce(deck_a, ra, rate);
      fb = produce(deck_b, rb, rate);
    }

    const CartMix& carts = r.carts[k];
    float pre_l = carts.prelisten_left, pre_r = carts.prelisten_right;
    route_cue(deck_a, fa, pre_l, pre_r);
    route_cue(deck_b, fb, pre_l, pre_r);
    if (i < block.phones.size()) {
      const float cue = block.targets.cue;
      block.phones[i] = {std::clamp(pre_l * cue, -1.0f, 1.0f), std::clamp(pre_r * cue, -1.0f, 1.0f)};
    }
    r.deck_a[k] = fa;
    r.deck_b[k] = fb;

    if (!held) advance_fade(m);
  }

  // The queue's crossfader gains (outside a fade the position stays put).
  for (std::size_t k = 0; k < run; ++k) {
    if (!r.jumped[k]) continue;
    if (!(r.queue_position[k] == block.queue_gains_at)) {
      block.queue_gains_at = r.queue_position[k];
      block.queue_gains = crossfader_gains(block.queue_gains_at);
    }
    r.queue_gains[k] = block.queue_gains;
  }
}

// The music and the microphone at the decks' gains and the master gain: the
// crossfader's gains (the queue's where it drives them), the decks' volumes,
// the ducking and the master volume, each smoothed gain in a register for
// the run.
void gain_and_mix_pass(Mixer& m, const BlockTargets& t, RunBuffers& r, std::size_t run) noexcept {
  const float kc = m.smoothing_coef;
  SmoothedGain gain_a{m.gain_a, t.crossfader.a, kc}, gain_b{m.gain_b, t.crossfader.b, kc};
  SmoothedGain volume_a{m.volume_a, t.volume_a, kc}, volume_b{m.volume_b, t.volume_b, kc};
  SmoothedGain master{m.master_gain, t.master, kc};
  const std::size_t jumps = static_cast<std::size_t>(std::count(r.jumped.begin(), r.jumped.begin() + run, true));
  // Gains that smoothing no longer changes (the usual case) are taken as
  // they stand, frame after frame.
  const bool steady = (jumps == run || (jumps == 0 && gain_a.settled() && gain_b.settled())) &&
                      volume_a.settled() && volume_b.settled() &&
                      (t.master_silent ? std::bit_cast<std::uint32_t>(master.value) == 0u : master.settled());
  const auto mix = [&r](std::size_t k, float ga, float gb, float g) {
    const CartMix& carts = r.carts[k];
    const Frame fa = r.deck_a[k], fb = r.deck_b[k];
    const float music_duck = r.duck[k] * carts.duck_gain;
    r.music[k] = {(carts.master_left + (fa.left * ga + fb.left * gb) * music_duck) * g,
                  (carts.master_right + (fa.right * ga + fb.right * gb) * music_duck) * g};
    r.mic[k] = {r.mic[k].left * g, r.mic[k].right * g};
  };
  for (std::size_t k = 0; steady && k < run; ++k) {
    if (jumps != 0) {
      gain_a.value = r.queue_gains[k].a;
      gain_b.value = r.queue_gains[k].b;
    }
    mix(k, gain_a.value * volume_a.value, gain_b.value * volume_b.value, master.value);
  }
  for (std::size_t k = 0; !steady && k < run; ++k) {
    if (r.jumped[k]) {
      gain_a.value = r.queue_gains[k].a;
      gain_b.value = r.queue_gains[k].b;
    } else {
      gain_a.step();
      gain_b.step();
    }
    volume_a.step();
    volume_b.step();
    if (t.master_silent)
      master.value = 0.0f;
    else
      master.step();
    mix(k, gain_a.value * volume_a.value, gain_b.value * volume_b.value, master.value);
  }
  m.gain_a = gain_a.value;
  m.gain_b = gain_b.value;
  m.volume_a = volume_a.value;
  m.volume_b = volume_b.value;
  m.master_gain = master.value;
}

}  // namespace

void mixer_render(Mixer& m, std::span<Frame> master, std::span<const Frame> mic, std::span<Frame> phones,
                  std::uint64_t preferred_deck, std::span<FrameSource> sources) noexcept {
  // Block start.
  limiter_begin_block(m.limiter);
  std::fill(phones.begin(), phones.end(), Frame{});
  const BlockTargets targets = block_targets(m);
  m.microphone_peak = 0.0f;
  m.master_input_peak = 0.0f;
  refresh_ducking(m.ducking_state, m.ducking, m.sample_rate);
  set_voice_processing(m.voice, m.voice_highpass_hz, m.voice_compressor);

  RunBuffers r;
  BlockPass block{targets, preferred_deck, phones, sources};
  for (std::size_t first = 0; first < master.size(); first += kRun) {
    const std::size_t run = std::min(kRun, master.size() - first);
    mix_carts_block(m.carts, m.sample_rate, std::span(r.carts).first(run));
    const std::span<const Frame> mic_in =
        first < mic.size() ? mic.subspan(first, std::min(run, mic.size() - first)) : std::span<const Frame>{};
    microphone_run(m, targets, mic_in, std::span(r.mic).first(run), std::span(r.duck).first(run));
    deck_pass(m, block, r, first, run);
    gain_and_mix_pass(m, targets, r, run);
    master_process_block(m.limiter, std::span(r.music).first(run), std::span(r.mic).first(run),
                         master.subspan(first, run), m.microphone_muted, targets.master_silent);
  }

  // Block end.
  switch (block.stalled) {
    case Wait::Held: ++m.stalled_blocks; break;
    case Wait::Undecoded: ++m.undecoded_blocks; break;
    case Wait::Tempo: ++m.tempo_wait_blocks; break;
    case Wait::None: break;
  }
  m.limiter.gain_reduction_db = -20.0f * std::log10(std::max(m.limiter.min_gain, 1e-12f));
  if (m.limiter.gain_reduction_db == 0.0f) m.limiter.gain_reduction_db = 0.0f;  // no -0
  m.limiter_meters = limiter_meters(m.limiter);
  m.master_input_peak = m.limiter.input_peak;
  m.limiter_events = m.limiter.safety_events;
  playout_status(m.playout);
  m.ducking_active = m.ducking_state.holding;
}

}  // namespace tarvik
