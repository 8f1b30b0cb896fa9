#include "mixer/deck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "util/reclaim.h"

namespace tarvik {

Deck deck_new(std::uint32_t sample_rate, bool resample) {
  Deck d;
  d.sample_rate = sample_rate;
  d.resample = resample;
  return d;
}

bool deck_length_known(const Deck& d) noexcept { return !d.track || d.track->length_known(); }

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

float frame_energy(const Frame& f) noexcept { return f.left * f.left + f.right * f.right; }

// Lines the stage's next frames up with the deck's own: of the runs that
// start up to kTempoAlignLag frames before or after the stage's frame for the
// deck's position kTempoAlignLag frames on, the one most like the deck's own
// frames from there (normalised correlation over kTempoAlignWindow frames)
// plays from then on; the stage's frames before it are dropped. Of the runs
// about as good as the best, the nearest to the position is taken, which
// keeps a pure tone from moving by whole periods. When nothing matches well
// (noise, silence), the crossover blends by power from the nominal frame.
// False while the stage has too few frames. Bounded work, once per change.
bool line_up(Deck& d) noexcept {
  constexpr std::size_t L = kTempoAlignLag, W = kTempoAlignWindow, N = 2 * L + W;
  constexpr float kGood = 0.6f, kAboutAsGood = 0.02f;
  TempoHandover& h = d.handover;
  TempoStage& s = *d.tempo_stage;
  const std::span<const TempoItem> look = tempo_look_ahead(s, N);
  if (look.size() < N || look[N - 1].kind != TempoItemKind::Frame) return false;
  std::array<Frame, N> stage;
  for (std::size_t i = 0; i < N; ++i) stage[i] = look[i].frame;
  const Frame* own = h.frames.data() + h.index + L;

  double own_energy = 0.0, stage_energy = 0.0;
  for (std::size_t m = 0; m < W; ++m) {
    own_energy += frame_energy(own[m]);
    stage_energy += frame_energy(stage[m]);
  }
  std::array<float, 2 * L + 1> score;
  float best = -1.0f;
  for (std::size_t k = 0; k <= 2 * L; ++k) {
    if (k > 0) stage_energy += frame_energy(stage[k + W - 1]) - frame_energy(stage[k - 1]);
    float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const Frame* run = stage.data() + k;
    for (std::size_t m = 0; m < W; m += 2) {
      acc[0] += own[m].left * run[m].left;
      acc[1] += own[m].right * run[m].right;
      acc[2] += own[m + 1].left * run[m + 1].left;
      acc[3] += own[m + 1].right * run[m + 1].right;
    }
    const double dot = static_cast<double>(acc[0]) + acc[1] + acc[2] + acc[3];
    const double denom = std::sqrt(own_energy * std::max(stage_energy, 0.0));
    score[k] = denom > 1e-12 ? static_cast<float>(dot / denom) : 0.0f;
    best = std::max(best, score[k]);
  }
  const bool good = own_energy > 1e-9 * W && best >= kGood;
  std::size_t lag = L;
  if (good) {
    for (std::size_t dist = 0; dist <= L; ++dist) {
      if (score[L - dist] >= best - kAboutAsGood) {
        lag = L - dist;
        break;
      }
      if (score[L + dist] >= best - kAboutAsGood) {
        lag = L + dist;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < lag; ++i) {
    read_tempo_ring(s);
    consume_tempo_frame(s);
  }
  h.lined_up = good;
  h.equal_power = !good;
  h.cross_at = h.index + L;
  h.phase = HandoverPhase::Waiting;
  return true;
}

// The frames read ahead play until the crossover; then each frame blends the
// frame read ahead with the stage's, the stage's share rising by 1/240 per
// frame at 48 kHz, until it is the stage alone. A stage too late to be lined
// up is blended from its frame at the deck's position, by power; a stage late
// for a frame leaves the frame read ahead playing alone.
FrameRead next_handover_frame(Deck& d) noexcept {
  TempoHandover& h = d.handover;
  TempoStage& s = *d.tempo_stage;
  h.mixing = false;
  if (h.index >= h.count) {
    h.active = false;
    return read_tempo_ring_from(s, d.position);
  }
  const Frame own = h.frames[h.index];
  if (h.phase == HandoverPhase::Lead) {
    if (h.index < h.start) return FrameRead::frames(own, own);
    h.phase = HandoverPhase::Aligning;
  }
  if (h.phase == HandoverPhase::Aligning) {
    const FrameRead r = read_tempo_ring_from(s, d.position);
    if (r.kind != FrameReadKind::Frames && r.kind != FrameReadKind::Pending) {
      h.active = false;
      return r;
    }
    if (h.index + h.tail <= h.count) {
      if (r.kind == FrameReadKind::Pending || !line_up(d)) return FrameRead::frames(own, own);
    } else {
      h.phase = HandoverPhase::Crossing;
      h.equal_power = true;
      h.cross_at = h.index;
    }
  }
  if (h.phase == HandoverPhase::Waiting) {
    if (h.index < h.cross_at) return FrameRead::frames(own, own);
    h.phase = HandoverPhase::Crossing;
  }
  const FrameRead r = h.lined_up ? read_tempo_ring(s) : read_tempo_ring_from(s, d.position);
  if (r.kind == FrameReadKind::Pending) return FrameRead::frames(own, own);
  if (r.kind != FrameReadKind::Frames) {
    h.active = false;
    return r;
  }
  h.mixing = true;
  const float g = std::min(h.mix + h.mix_step, 1.0f);
  const float a = h.equal_power ? std::sqrt(1.0f - g) : 1.0f - g;
  const float b = h.equal_power ? std::sqrt(g) : g;
  const Frame m{own.left * a + r.first.left * b, own.right * a + r.first.right * b};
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
  const double step = static_cast<double>(d.track->sample_rate) / static_cast<double>(deck_nonzero_rate(d.sample_rate));
  for (std::size_t i = 0; i < n && position < length; ++i) {
    FrameRead r;
    if (d.resampler) r = resample_deck(*d.resampler, *d.track);
    else if (d.resample && d.track->sample_rate != d.sample_rate) break;
    else if (d.track->source) r = d.track->source->streaming_read_frame(deck_frame_index(position));
    else r = read_decoded_frame(d.track->frames, deck_frame_index(position));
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

FrameRead next_deck_frame_rest(Deck& d) noexcept {
  if (!d.playing) return FrameRead::end();
  if (d.tempo_stage) return d.handover.active ? next_handover_frame(d) : read_tempo_ring(*d.tempo_stage);
  if (!d.track) return FrameRead::end();
  if (d.resampler) return resample_deck(*d.resampler, *d.track);
  if (d.resample && d.track->sample_rate != d.sample_rate) return FrameRead::failed();
  const std::uint64_t index = deck_frame_index(d.position);
  if (d.track->source) return d.track->source->streaming_read_frame(index);
  return read_decoded_frame(d.track->frames, index);
}

double advance_tempo_deck(Deck& d) noexcept {
  return d.handover.active ? advance_handover(d) : consume_tempo_frame(*d.tempo_stage);
}

void seek_deck(Deck& d, double seconds) {
  d.failed = false;
  d.fade_gain = 0.0f;
  if (!d.track) return;
  const double track_rate = deck_nonzero_rate(d.track->sample_rate);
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
    const double out_rate = deck_nonzero_rate(d.sample_rate);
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
  if (d.track->source) d.track->source->streaming_set_position(deck_frame_index(target));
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

namespace {

// The tempo worker's read of the track: a deck of its own, without tempo,
// playing from where the worker seeks.
class PlainDeckRead final : public TempoSourceRead {
 public:
  PlainDeckRead(DeckTrack track, std::uint32_t output_rate, bool resample)
      : deck_(deck_new(output_rate, resample)), output_rate_(output_rate) {
    load_deck_track(deck_, std::move(track));
  }
  void seek(double seconds) override {
    seek_deck(deck_, seconds);
    deck_.playing = true;
  }
  FrameRead next() noexcept override { return next_deck_frame(deck_); }
  Frame frame(const FrameRead& read) noexcept override { return read_deck_frame(deck_, read, output_rate_); }
  bool length_known() const noexcept override { return deck_length_known(deck_); }
  std::uint64_t length() const noexcept override { return deck_length(deck_); }
  std::uint64_t decoded_frames() const noexcept override {
    if (!deck_.track) return 0;
    return deck_.track->source ? deck_.track->source->streaming_decoded_frames() : deck_.track->frames.size();
  }

 private:
  Deck deck_;
  std::uint32_t output_rate_;
};

}  // namespace

bool set_deck_tempo(Deck& d, double percent, std::string* refused) {
  if (!std::isfinite(percent) || !d.track) return true;
  const double c = quantize_tempo(percent);
  if (c == d.tempo_percent) return true;
  if (!d.tempo_stage) {
    // The deck keeps playing its own path while the worker starts: it reads
    // ahead, and the stage starts a little before the crossover will begin.
    const std::size_t crossover = std::max<std::size_t>(1, static_cast<std::size_t>(
                                                               std::lround(0.005 * deck_nonzero_rate(d.sample_rate))));
    const std::size_t tail = kTempoAlignLag + std::max(kTempoAlignWindow, crossover);
    read_ahead(d, kTempoLeadFrames + kTempoAlignSlack + tail);
    TempoHandover& h = d.handover;
    h.tail = tail;
    h.start = h.count > tail + kTempoAlignSlack ? h.count - tail - kTempoAlignSlack : 0;
    h.cross_at = h.count;
    h.index = 0;
    h.mix = 0.0f;
    h.mix_step = 1.0f / static_cast<float>(crossover);
    h.phase = HandoverPhase::Lead;
    h.mixing = false;
    h.equal_power = false;
    h.lined_up = false;
    const std::size_t first = h.start > kTempoPrerollFrames ? h.start - kTempoPrerollFrames : 0;
    const double from = first == 0 ? d.position : h.positions[first - 1];
    auto stage = start_tempo_worker(*d.track, d.sample_rate, from, c,
                                    [rate = d.sample_rate, resample = d.resample](DeckTrack track) {
                                      return std::make_unique<PlainDeckRead>(std::move(track), rate, resample);
                                    }, refused);
    if (!stage) return false;
    d.tempo_stage = std::move(stage);
    if (d.resampler) reclaim(std::move(d.resampler));
    d.resampler.reset();
    h.active = h.count > 0;
    if (!h.active) d.fade_gain = 0.0f;
  } else {
    tempo_set_ratio(*d.tempo_stage, 1.0 + c / 100.0);
  }
  d.tempo_percent = c;
  return true;
}

}  // namespace tarvik
