#include "mixer/resampling.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <numeric>

namespace tarvik {

namespace {

using u128 = unsigned __int128;

std::uint64_t saturate(u128 v) noexcept {
  return v > static_cast<u128>(UINT64_MAX) ? UINT64_MAX : static_cast<std::uint64_t>(v);
}

// One source frame for the converter, or a Pending/Failed answer to pass on.
// Beyond the track's length the converter is fed silence.
inline bool read_source_frame(DeckTrack& track, std::uint64_t index, std::uint64_t length, Frame& out,
                              FrameReadKind& stop) noexcept {
  if (index >= length) {
    out = {};
    return true;
  }
  if (track.source) {
    const FrameRead r = track.source->streaming_read_frame(index);
    switch (r.kind) {
      case FrameReadKind::Frames:
        out = r.first;
        return true;
      case FrameReadKind::End:
        out = {};
        return true;
      case FrameReadKind::Pending:
      case FrameReadKind::Failed:
        stop = r.kind;
        return false;
    }
    stop = FrameReadKind::Failed;
    return false;
  }
  out = index < track.frames.size() ? track.frames[static_cast<std::size_t>(index)] : Frame{};
  return true;
}

// A processed chunk becomes the one frames are answered from, past the
// frames still to skip. False when processing failed.
inline bool take_chunk(DeckResampler& r, const expected<std::size_t, ConvertError>& produced) noexcept {
  if (!produced) return false;
  r.chunk_length = *produced;
  r.chunk_index = std::min(r.skip, r.chunk_length);
  r.skip -= r.chunk_index;
  return true;
}

// Answers frame chunk_index (which is before End) and sets how far the
// frames after it can be answered without a refill.
inline FrameRead answer_chunk_frame(DeckResampler& r) noexcept {
  r.chunk_stop = r.chunk_index + std::min(r.chunk_length - r.chunk_index, r.end_frames - r.output_counter);
  return resampler_chunk_frame(r);
}

}  // namespace

void DeckResamplerDeleter::operator()(DeckResampler* r) const noexcept { delete r; }

std::uint64_t resampled_length(std::uint64_t length, std::uint32_t input_rate, std::uint32_t output_rate) noexcept {
  const std::uint64_t in = input_rate == 0 ? 1 : input_rate;
  return saturate((static_cast<u128>(length) * output_rate + in - 1) / in);
}

DeckResamplerPtr build_deck_resampler(std::uint32_t input_rate, std::uint32_t output_rate) {
  auto converter = SincConverter::create(input_rate, output_rate);
  if (!converter) return nullptr;
  DeckResamplerPtr r(new DeckResampler(std::move(*converter)));
  // The most one chunk can take: 128 + ceil(128 / ratio) + 2 frames.
  const std::uint64_t per_chunk = (static_cast<std::uint64_t>(SincConverter::kChunkFrames) * input_rate +
                                   output_rate - 1) / output_rate;
  const std::size_t capacity = std::max<std::size_t>(SincConverter::kChunkFrames + per_chunk + 2,
                                                     r->resampler.input_frames_max());
  r->input.assign(capacity * 2, 0.0f);
  r->output.assign(SincConverter::kChunkFrames * 2, 0.0f);
  r->delay = r->resampler.output_delay();
  r->skip = r->delay;
  r->input_rate = input_rate;
  r->output_rate = output_rate;
  return r;
}

FrameRead resample_deck_refill(DeckResampler& r, DeckTrack& track) noexcept {
  const std::uint64_t length = track.length();
  if (length != r.end_for_length) {  // the division once per length, not per frame
    r.end_for_length = length;
    r.end_frames = resampled_length(length, r.input_rate, r.output_rate);
  }
  if (r.output_counter >= r.end_frames) return FrameRead::end();
  if (r.chunk_index < r.chunk_length) return answer_chunk_frame(r);

  const std::uint64_t held = std::min<std::uint64_t>(length, track.frames.size());  // decoded frames in the track
  for (int call = 0; call < RESAMPLER_MAX_CALLS; ++call) {
    const std::uint64_t needed = r.resampler.input_frames_next();
    // Frames that are skipped whole are not worth computing.
    const std::size_t first_wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(r.skip, SincConverter::kChunkFrames));
    if (!track.source && r.input_fill == 0 && r.next_input <= held && needed <= held - r.next_input) {
      // All of it is in the decoded track: the converter reads it from there.
      const auto produced = r.resampler.process(
          std::span<const Frame>(track.frames).subspan(static_cast<std::size_t>(r.next_input),
                                                       static_cast<std::size_t>(needed)),
          r.output, first_wanted);
      r.next_input += needed;
      if (!take_chunk(r, produced)) return FrameRead::failed();
      if (r.chunk_index < r.chunk_length) return answer_chunk_frame(r);
      continue;
    }
    if (!track.source && r.input_fill < needed) {
      // Decoded frames: copy the run at once, silence past the end.
      const std::uint64_t want = needed - r.input_fill;
      const std::uint64_t have = r.next_input < held ? std::min(want, held - r.next_input) : 0;
      float* dst = &r.input[static_cast<std::size_t>(r.input_fill) * 2];
      const Frame* src = track.frames.data() + static_cast<std::size_t>(have > 0 ? r.next_input : 0);
      static_assert(sizeof(Frame) == 2 * sizeof(float) && std::is_trivially_copyable_v<Frame>);
      if (have > 0) std::memcpy(dst, src, static_cast<std::size_t>(have) * sizeof(Frame));
      std::fill(dst + 2 * have, dst + 2 * want, 0.0f);
      r.input_fill = needed;
      r.next_input += want;
    }
    while (r.input_fill < needed) {
      Frame f;
      FrameReadKind stop = FrameReadKind::Failed;
      if (!read_source_frame(track, r.next_input, length, f, stop))
        return stop == FrameReadKind::Pending ? FrameRead::pending() : FrameRead::failed();
      const std::size_t i = static_cast<std::size_t>(r.input_fill) * 2;
      r.input[i] = f.left;
      r.input[i + 1] = f.right;
      ++r.input_fill;
      ++r.next_input;
    }
    const auto produced = r.resampler.process(
        std::span<const float>(r.input.data(), static_cast<std::size_t>(r.input_fill) * 2), r.output, first_wanted);
    r.input_fill = 0;
    if (!take_chunk(r, produced)) return FrameRead::failed();
    if (r.chunk_index < r.chunk_length) return answer_chunk_frame(r);
  }
  return FrameRead::pending();
}

void reposition_deck_resampler(DeckResampler& r, std::uint64_t f) noexcept {
  r.resampler.reset();
  std::fill(r.input.begin(), r.input.end(), 0.0f);
  std::fill(r.output.begin(), r.output.end(), 0.0f);
  r.output_counter = f;
  const std::uint64_t in = r.input_rate == 0 ? 1 : r.input_rate;
  const std::uint64_t out = r.output_rate == 0 ? 1 : r.output_rate;
  const std::uint64_t g = std::gcd(in, out);
  const std::uint64_t step = in / g;  // h x out / in is whole for multiples of this
  const std::uint64_t target = saturate(static_cast<u128>(f) * in / out);
  std::uint64_t h = target > RESAMPLER_PREROLL_FRAMES ? target - RESAMPLER_PREROLL_FRAMES : 0;
  h -= h % step;
  r.next_input = h;
  r.skip = saturate(static_cast<u128>(f) + r.delay - static_cast<u128>(h / step) * (out / g));
  r.input_fill = 0;
  r.chunk_index = 0;
  r.chunk_length = 0;
  r.chunk_stop = 0;
}

std::uint64_t resampler_next_input(const DeckResampler& r) noexcept { return r.next_input; }

}  // namespace tarvik
