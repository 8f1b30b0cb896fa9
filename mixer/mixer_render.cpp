#include "mixer/mixer_render.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvik {

namespace {

constexpr float kFlush = 1e-12f;

inline float smooth(float value, float target, float k) noexcept {
  value += (target - value) * k;
  return std::fabs(value) < kFlush ? 0.0f : value;
}

inline bool finite_frame(const Frame& f) noexcept { return std::isfinite(f.left) && std::isfinite(f.right); }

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

void mixer_render(Mixer& m, std::span<Frame> master, std::span<const Frame> mic, std::span<Frame> phones,
                  std::uint64_t preferred_deck, std::span<FrameSource> sources) noexcept {
  const std::uint32_t rate = m.sample_rate;
  const float k = m.smoothing_coef;
  Deck& deck_a = m.decks[0];
  Deck& deck_b = m.decks[1];
  Playout& q = m.playout;

  // Block start.
  limiter_begin_block(m.limiter);
  std::fill(phones.begin(), phones.end(), Frame{});
  const CrossfaderGains xf_target = crossfader_gains(m.crossfader);
  const float vol_a_target = clamp01(deck_a.volume);
  const float vol_b_target = clamp01(deck_b.volume);
  const float master_target = clamp01(m.master_volume);
  const bool master_silent = master_target <= 0.0f;
  m.microphone_peak = 0.0f;
  m.master_input_peak = 0.0f;
  refresh_ducking(m.ducking_state, m.ducking, rate);
  set_voice_processing(m.voice, m.voice_highpass_hz, m.voice_compressor);
  const float mic_target = m.microphone_muted ? 0.0f : clamp01(m.microphone_volume);
  const float cue_gain = clamp01(m.cue_volume);
  const bool duck_bypass = m.microphone_muted || !(m.microphone_volume > 0.0f) || !m.ducking.enabled;

  bool stalled = false;
  for (std::size_t i = 0; i < master.size(); ++i) {
    // 1. Queue automation.
    const float remembered_crossfader = q.queue_crossfader;
    playout_step(q, m.decks, rate);

    // 2. On-air record.
    if (i < sources.size()) {
      std::uint64_t w = preferred_deck;
      if (q.active) {
        if (q.fade && q.fade->elapsed < (q.fade->total + 1) / 2)
          w = q.fade->outgoing_deck;
        else if (q.current)
          w = q.current->deck;
      }
      const std::uint64_t chosen = w != 0 ? 1 : 0;
      const Deck& cd = m.decks[chosen];
      if (cd.cue) {
        const Deck& other = m.decks[1 - chosen];
        sources[i] = {static_cast<std::uint64_t>(other.playing && !other.cue), 1 - chosen};
      } else {
        sources[i] = {1, chosen};
      }
    }

    // 3. Crossfader gains: the queue drives them frame by frame, unsmoothed.
    bool gains_jumped = false;
    if (q.active) {
      m.crossfader = q.queue_crossfader;
      const CrossfaderGains g = crossfader_gains(m.crossfader);
      m.gain_a = g.a;
      m.gain_b = g.b;
      gains_jumped = true;
    }

    // 4-5. Fetch; a non-finite sample fails the deck.
    FrameRead ra = next_deck_frame(deck_a);
    FrameRead rb = next_deck_frame(deck_b);
    stalled = stalled || (ra.kind == FrameReadKind::Pending && deck_a.playing) ||
              (rb.kind == FrameReadKind::Pending && deck_b.playing);
    for (auto [r, d] : {std::pair<FrameRead*, Deck*>{&ra, &deck_a}, {&rb, &deck_b}}) {
      if (r->kind == FrameReadKind::Frames && !(finite_frame(r->first) && finite_frame(r->second))) {
        ++m.nonfinite_deck_frames;
        d->failed = true;
        d->playing = false;
        r->kind = FrameReadKind::Failed;
      }
    }

    // 6-7. Hold during a fade while a deck is still decoding; else produce.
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

    // 8-9. Carts, and cue routing into the headphones.
    const CartMix carts = mix_carts(m.carts, rate);
    float pre_l = carts.prelisten_left, pre_r = carts.prelisten_right;
    if (deck_a.cue) {
      pre_l += fa.left;
      pre_r += fa.right;
      fa = {};
    }
    if (deck_b.cue) {
      pre_l += fb.left;
      pre_r += fb.right;
      fb = {};
    }

    // 10. Headphones.
    if (i < phones.size())
      phones[i] = {std::clamp(pre_l * cue_gain, -1.0f, 1.0f), std::clamp(pre_r * cue_gain, -1.0f, 1.0f)};

    // 11. Smoothing.
    if (!gains_jumped) {
      m.gain_a = smooth(m.gain_a, xf_target.a, k);
      m.gain_b = smooth(m.gain_b, xf_target.b, k);
    }
    m.volume_a = smooth(m.volume_a, vol_a_target, k);
    m.volume_b = smooth(m.volume_b, vol_b_target, k);
    m.microphone_gain = smooth(m.microphone_gain, mic_target, k);
    m.master_gain = master_silent ? 0.0f : smooth(m.master_gain, master_target, k);

    // 12-14. Microphone chain and music ducking.
    const Frame mic_in = i < mic.size() ? mic[i] : Frame{};
    const VoiceOutput v = process_voice(m.voice, mic_in.left, mic_in.right);
    const float duck = step_ducking(m.ducking_state, v.detector, duck_bypass);
    Frame mic_out{};
    if (!m.microphone_muted) mic_out = {v.left * m.microphone_gain, v.right * m.microphone_gain};
    if (!std::isnan(mic_out.left)) m.microphone_peak = std::max(m.microphone_peak, std::fabs(mic_out.left));
    if (!std::isnan(mic_out.right)) m.microphone_peak = std::max(m.microphone_peak, std::fabs(mic_out.right));

    // 15-16. Music and master.
    const float ga = m.gain_a * m.volume_a, gb = m.gain_b * m.volume_b;
    const float music_duck = duck * carts.duck_gain;
    const float g = m.master_gain;
    const Frame music{(carts.master_left + (fa.left * ga + fb.left * gb) * music_duck) * g,
                      (carts.master_right + (fa.right * ga + fb.right * gb) * music_duck) * g};
    mic_out = {mic_out.left * g, mic_out.right * g};
    master[i] = master_process(m.limiter, music, mic_out, m.microphone_muted, master_silent);

    // 17. Fade progress.
    if (!held && !q.paused && q.fade) {
      if (++q.fade->elapsed >= q.fade->total) {
        m.decks[q.fade->outgoing_deck != 0 ? 1 : 0].playing = false;
        q.queue_crossfader = q.fade->to;
        q.fade.reset();
        ++q.revision;
      }
    }
  }

  // Block end.
  if (stalled) ++m.stalled_blocks;
  m.limiter.gain_reduction_db = -20.0f * std::log10(std::max(m.limiter.min_gain, 1e-12f));
  if (m.limiter.gain_reduction_db == 0.0f) m.limiter.gain_reduction_db = 0.0f;  // no -0
  m.limiter_meters = limiter_meters(m.limiter);
  m.master_input_peak = m.limiter.input_peak;
  m.limiter_events = m.limiter.safety_events;
  playout_status(q);
  m.ducking_active = m.ducking_state.holding;
}

}  // namespace tarvik
