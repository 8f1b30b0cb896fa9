// Deck: plays one DeckTrack at the mixer's output rate, through a resampler
// when the rates differ or through a tempo worker when the tempo is changed.
// Engine thread only; next_deck_frame and read_deck_frame run per frame inside
// the block render (noexcept, no allocation, no lock).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "mixer/track.h"
#include "mixer/resampling.h"
#include "mixer/tempo.h"
#include "util/engine_constants.h"

namespace tarvik {

// Output frames a deck reads ahead on its own path when its first tempo
// change starts the tempo stage: it plays them while the stage fills, so the
// change leaves no gap (85 ms at 48 kHz; the stage takes over after them).
inline constexpr std::size_t kTempoLeadFrames = 4096;
// The stage starts this many frames before it takes over: time-stretching
// opens with a short rise from silence, which the deck skips.
inline constexpr std::size_t kTempoPrerollFrames = 1024;

// Before the crossover the stage's frames are lined up with the deck's own:
// of the stage's frames up to kTempoAlignLag before or after the position,
// the run that best matches the deck's next kTempoAlignWindow frames plays
// first (time-stretching keeps the pitch but not the exact phase, and two
// paths out of phase would cancel in the crossover).
inline constexpr std::size_t kTempoAlignLag = 256;
inline constexpr std::size_t kTempoAlignWindow = 256;
// Frames read ahead beyond the lead, so that a stage a little late can still
// be lined up.
inline constexpr std::size_t kTempoAlignSlack = 1024;

enum class HandoverPhase : std::uint8_t {
  Lead,      // the deck's own frames while the stage fills
  Aligning,  // own frames; the stage's are lined up as soon as enough are there
  Waiting,   // own frames until the crossover begins
  Crossing,  // the 5 ms crossover
};

// The deck's own frames from before its tempo stage took over, and the 5 ms
// crossover from them into the stage. The buffers keep their capacity.
struct TempoHandover {
  std::vector<Frame> frames;
  std::vector<double> positions;  // the deck's position after each frame
  std::size_t count = 0;          // frames read ahead
  std::size_t start = 0;          // the stage's frames are looked at from this one
  std::size_t cross_at = 0;       // the crossover begins at this one
  std::size_t tail = 0;           // own frames a lining up needs from its frame on
  std::size_t index = 0;          // the next frame to play
  float mix = 0.0f;               // the stage's share in the crossover
  float mix_step = 0.0f;          // 1 / (5 ms of frames)
  HandoverPhase phase = HandoverPhase::Lead;
  bool active = false;
  bool mixing = false;       // the last answer blended in a frame of the stage
  bool equal_power = false;  // the paths did not line up: blend by power
  bool lined_up = false;     // the stage's frames were lined up with the deck's
};

struct Deck {
  std::optional<DeckTrack> track;
  TempoStagePtr tempo_stage;
  TempoHandover handover;
  double position = 0.0;  // in source frames, fractional
  DeckResamplerPtr resampler;
  double tempo_percent = 0.0;
  float volume = kDefaultDeckVolume;
  float fade_gain = 1.0f;
  std::uint32_t sample_rate = 48000;
  bool playing = false;
  bool cue = false;
  bool failed = false;
  bool resample = true;
};

Deck deck_new(std::uint32_t sample_rate, bool resample);

// The track's length in frames (0 without a track).
inline std::uint64_t deck_length(const Deck& d) noexcept {
  if (!d.track) return 0;
  if (d.tempo_stage) return tempo_track_length(*d.tempo_stage);
  return d.track->length();
}
// False while the track's length is still being counted.
bool deck_length_known(const Deck& d) noexcept;

void load_deck_track(Deck& d, DeckTrack track);

// The frame a position falls in: 0 for a negative or NaN position, the
// largest index for one beyond it.
inline std::uint64_t deck_frame_index(double position) noexcept {
  if (!(position > 0.0)) return 0;  // negative and NaN
  if (position >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(position);
}
inline std::uint32_t deck_nonzero_rate(std::uint32_t rate) noexcept { return rate == 0 ? 1 : rate; }

// next_deck_frame and read_deck_frame run twice a frame in the block render:
// a playing deck without a tempo stage, on decoded frames or through its
// resampler, is read inline; the rest goes to these.
FrameRead next_deck_frame_rest(Deck& d) noexcept;
// A deck with a tempo stage: consumes the frame last answered (from the
// handover while it lasts) and returns the new position.
double advance_tempo_deck(Deck& d) noexcept;

inline FrameRead next_deck_frame(Deck& d) noexcept {
  if (d.playing && !d.tempo_stage && d.track) {
    if (d.resampler) return resample_deck(*d.resampler, *d.track);
    if (!d.track->source && !(d.resample && d.track->sample_rate != d.sample_rate))
      return read_decoded_frame(d.track->frames, deck_frame_index(d.position));
  }
  return next_deck_frame_rest(d);
}

// Advances by one output frame and returns the interpolated, faded frame.
// Inlined where it is called: the render calls it twice a frame.
[[gnu::always_inline]] inline Frame read_deck_frame(Deck& d, const FrameRead& pair,
                                                    std::uint32_t output_rate) noexcept {
  const double old = d.position;
  // The whole part of the position: above 0 a conversion to an integer
  // gives the floor, at a fraction of its cost (0 itself keeps its sign).
  const double whole = old > 0.0 && old < 9007199254740992.0 ? static_cast<double>(static_cast<std::int64_t>(old))
                                                               : std::floor(old);
  if (d.tempo_stage) [[unlikely]] {
    const double next = advance_tempo_deck(d);
    const double length = static_cast<double>(deck_length(d));
    d.position = std::min(next, length);
    if (!d.tempo_stage && d.position >= length) d.playing = false;
  } else {
    double next;
    if (d.resampler) {
      next = consume_resampled_frame(*d.resampler);
    } else {
      const double track_rate = d.track ? static_cast<double>(d.track->sample_rate) : 1.0;
      next = old + track_rate / static_cast<double>(deck_nonzero_rate(d.sample_rate));
    }
    const double length = d.track ? static_cast<double>(d.track->length()) : 0.0;
    d.position = std::min(next, length);
    if (d.position >= length) d.playing = false;
  }

  const float frac = static_cast<float>(old - whole);
  Frame f{pair.first.left + (pair.second.left - pair.first.left) * frac,
          pair.first.right + (pair.second.right - pair.first.right) * frac};
  if (d.fade_gain < 1.0f) {
    const float step = 1.0f / (static_cast<float>(deck_nonzero_rate(d.sample_rate)) * 0.005f);
    d.fade_gain = std::min(d.fade_gain + step, 1.0f);
    f.left *= d.fade_gain;
    f.right *= d.fade_gain;
  }
  (void)output_rate;
  return f;
}
void seek_deck(Deck& d, double seconds);
void cue_play_pause(Deck& d);
// False only when the system refused the deck's first tempo worker: the deck
// then plays on as it was, at its old tempo, and `refused` (when given) says
// why ("start tempo worker: {reason}").
bool set_deck_tempo(Deck& d, double percent, std::string* refused = nullptr);

// The tempo grid: clamp to +/-8 % in steps of 0.1 %, halves away from zero.
double quantize_tempo(double percent) noexcept;

}  // namespace tarvik
