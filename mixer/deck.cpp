#include "mixer/deck.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/reclaim.h"

namespace tarvik {

namespace {

std::uint64_t to_index(double position) noexcept {
  if (!(position > 0.0)) return 0;  // negative and NaN
  if (position >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(position);
}

std::uint32_t nonzero(std::uint32_t rate) noexcept { return rate == 0 ? 1 : rate; }

}  // namespace

Deck deck_new(std::uint32_t sample_rate, bool resample) {
  Deck d;
  d.sample_rate = sample_rate;
  d.resample = resample;
  return d;
}

std::uint64_t deck_length(const Deck& d) noexcept {
  if (!d.track) return 0;
  if (d.tempo_stage) return tempo_track_length(*d.tempo_stage);
  return d.track->length();
}

double quantize_tempo(double percent) noexcept {
  const double c = std::clamp(percent, -8.0, 8.0) * 10.0;
  return std::round(c) / 10.0;  // std::round rounds halves away from zero
}

void load_deck_track(Deck& d, DeckTrack track) {
  // Old stage, resampler and track are released off this thread: the track may
  // hold minutes of audio and its streaming source stops a decoder thread.
  if (d.tempo_stage) {
    d.tempo_stage->control->stop.store(true, std::memory_order_release);  // the worker ends now
    reclaim(std::move(d.tempo_stage));
  }
  d.tempo_stage.reset();
  d.handover.active = false;
  d.tempo_percent = 0.0;
  d.cue = false;
  DeckResamplerPtr resampler;
  if (d.resample && track.sample_rate != d.sample_rate)
    resampler = build_deck_resampler(track.sample_rate, d.sample_rate);
  if (d.resampler) reclaim(std::move(d.resampler));
  d.resampler = std::move(resampler);
  if (d.track) reclaim(std::move(*d.track));
  d.track = std::move(track);
  d.failed = false;
  d.position = 0.0;
  d.playing = false;
}

namespace {

// Before the stage's frames: the frames read ahead. Then each frame blends
// the frame read ahead with the stage's frame at the same position, the
// stage's share rising by 1/240 per frame at 48 kHz, until it is the stage
// alone. A stage that is late leaves the frames read ahead playing alone.
FrameRead next_handover_frame(Deck& d) noexcept {
  TempoHandover& h = d.handover;
  h.mixing = false;
  if (h.index >= h.count) {
    h.active = false;
    return read_tempo_ring_from(*d.tempo_stage, d.position);
  }
  const Frame own = h.frames[h.index];
  if (h.index < h.start) return FrameRead::frames(own, own);
  const FrameRead r = read_tempo_ring_from(*d.tempo_stage, d.position);
  if (r.kind == FrameReadKind::Pending) return FrameRead::frames(own, own);
  if (r.kind != FrameReadKind::Frames) {
    h.active = false;
    return r;
  }
  h.mixing = true;
  const float g = std::min(h.mix + h.mix_step, 1.0f);
  const Frame m{own.left + (r.first.left - own.left) * g, own.right + (r.first.right - own.right) * g};
  return FrameRead::frames(m, m);
}

double advance_handover(Deck& d) noexcept {
  TempoHandover& h = d.handover;
  double next;
  if (h.mixing) {
    next = consume_tempo_frame(*d.tempo_stage);
    h.mix = std::min(h.mix + h.mix_step, 1.0f);
  } else {
    next = h.positions[h.index];
  }
  ++h.index;
  if (h.mix >= 1.0f || h.index >= h.count) h.active = false;
  return next;
}

// Reads up to n output frames of the deck's own path from its position, as
// the render would play them (without the fade-in), into the handover.
void read_ahead(Deck& d, std::size_t n) {
  TempoHandover& h = d.handover;
  h.frames.resize(n);
  h.positions.resize(n);
  h.count = 0;
  const double length = static_cast<double>(deck_length(d));
  double position = d.position;
  const double step = static_cast<double>(d.track->sample_rate) / static_cast<double>(nonzero(d.sample_rate));
  for (std::size_t i = 0; i < n && position < length; ++i) {
    FrameRead r;
    if (d.resampler) r = resample_deck(*d.resampler, *d.track);
    else if (d.resample && d.track->sample_rate != d.sample_rate) break;
    else if (d.track->source) r = d.track->source->streaming_read_frame(to_index(position));
    else r = read_decoded_frame(d.track->frames, to_index(position));
    if (r.kind != FrameReadKind::Frames) break;
    const float frac = static_cast<float>(position - std::floor(position));
    h.frames[i] = {r.first.left + (r.second.left - r.first.left) * frac,
                   r.first.right + (r.second.right - r.first.right) * frac};
    position = std::min(d.resampler ? consume_resampled_frame(*d.resampler) : position + step, length);
    h.positions[i] = position;
    h.count = i + 1;
  }
}

}  // namespace

FrameRead next_deck_frame(Deck& d) noexcept {
  if (!d.playing) return FrameRead::end();
  if (d.tempo_stage) return d.handover.active ? next_handover_frame(d) : read_tempo_ring(*d.tempo_stage);
  if (!d.track) return FrameRead::end();
  if (d.resampler) return resample_deck(*d.resampler, *d.track);
  if (d.resample && d.track->sample_rate != d.sample_rate) return FrameRead::failed();
  const std::uint64_t index = to_index(d.position);
  if (d.track->source) return d.track->source->streaming_read_frame(index);
  return read_decoded_frame(d.track->frames, index);
}

Frame read_deck_frame(Deck& d, const FrameRead& pair, std::uint32_t output_rate) noexcept {
  const double old = d.position;
  const double whole = std::floor(old);
  double next;
  if (d.tempo_stage) {
    next = d.handover.active ? advance_handover(d) : consume_tempo_frame(*d.tempo_stage);
  } else if (d.resampler) {
    next = consume_resampled_frame(*d.resampler);
  } else {
    const double track_rate = d.track ? static_cast<double>(d.track->sample_rate) : 1.0;
    next = old + track_rate / static_cast<double>(nonzero(d.sample_rate));
  }
  const double length = static_cast<double>(deck_length(d));
  d.position = std::min(next, length);
  if (!d.tempo_stage && d.position >= length) d.playing = false;

  const float frac = static_cast<float>(old - whole);
  Frame f{pair.first.left + (pair.second.left - pair.first.left) * frac,
          pair.first.right + (pair.second.right - pair.first.right) * frac};
  if (d.fade_gain < 1.0f) {
    const float step = 1.0f / (static_cast<float>(nonzero(d.sample_rate)) * 0.005f);
    d.fade_gain = std::min(d.fade_gain + step, 1.0f);
    f.left *= d.fade_gain;
    f.right *= d.fade_gain;
  }
  (void)output_rate;
  return f;
}

void seek_deck(Deck& d, double seconds) {
  d.failed = false;
  d.fade_gain = 0.0f;
  if (!d.track) return;
  const double track_rate = nonzero(d.track->sample_rate);
  double t = std::isfinite(seconds) ? seconds : 0.0;
  t = std::max(t, 0.0);
  const std::uint64_t length = deck_length(d);
  const double target = std::min(t * track_rate, static_cast<double>(length));
  d.position = target;
  if (d.tempo_stage) {
    d.handover.active = false;
    tempo_seek(*d.tempo_stage, target);
    return;
  }
  if (d.resampler) {
    const double out_rate = nonzero(d.sample_rate);
    std::uint64_t f;
    if (target >= static_cast<double>(length))
      f = static_cast<std::uint64_t>(std::ceil(static_cast<double>(length) * out_rate / track_rate));
    else
      f = static_cast<std::uint64_t>(std::llround(target / track_rate * out_rate));
    d.position = std::min(track_rate * static_cast<double>(f) / out_rate, static_cast<double>(length));
    reposition_deck_resampler(*d.resampler, f);
    if (d.track->source) d.track->source->streaming_set_position(resampler_next_input(*d.resampler));
    return;
  }
  if (d.track->source) d.track->source->streaming_set_position(to_index(target));
}

void cue_play_pause(Deck& d) {
  if (!d.track) return;
  const bool at_end = d.position >= static_cast<double>(deck_length(d));
  if (d.cue) {
    if (d.failed || at_end) seek_deck(d, 0.0);
    d.playing = !d.playing;
    return;
  }
  d.cue = true;
  d.playing = false;
  if (!d.failed && !at_end) {
    d.playing = true;
  } else {
    seek_deck(d, 0.0);
    d.playing = true;
  }
}

void set_deck_tempo(Deck& d, double percent) {
  if (!std::isfinite(percent) || !d.track) return;
  const double c = quantize_tempo(percent);
  if (c == d.tempo_percent) return;
  if (!d.tempo_stage) {
    // The deck keeps playing its own path while the worker starts: it reads
    // ahead, and the stage starts a little before the crossover will begin.
    const std::size_t crossover = std::max<std::size_t>(1, static_cast<std::size_t>(
                                                               std::lround(0.005 * nonzero(d.sample_rate))));
    read_ahead(d, kTempoLeadFrames + crossover);
    TempoHandover& h = d.handover;
    h.start = h.count > crossover ? h.count - crossover : h.count;
    h.index = 0;
    h.mix = 0.0f;
    h.mix_step = 1.0f / static_cast<float>(crossover);
    h.mixing = false;
    const std::size_t first = h.start > kTempoPrerollFrames ? h.start - kTempoPrerollFrames : 0;
    const double from = first == 0 ? d.position : h.positions[first - 1];
    auto stage = start_tempo_worker(*d.track, d.sample_rate, d.resample, from, c);
    if (stage) {
      d.tempo_stage = std::move(stage);
      if (d.resampler) reclaim(std::move(d.resampler));
      d.resampler.reset();
      h.active = h.count > 0;
      if (!h.active) d.fade_gain = 0.0f;
    }
  } else {
    tempo_set_ratio(*d.tempo_stage, 1.0 + c / 100.0);
  }
  d.tempo_percent = c;
}

}  // namespace tarvik
