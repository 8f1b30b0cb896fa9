#include "mixer/sinc_converter.h"

#include "mixer/cpu_features.h"
#include "mixer/sinc_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <numeric>

namespace tarvik {

using namespace sinc_kernels;

namespace {

// Squared 4-term Blackman-Harris window at x input frames from the centre
// (|x| <= half). With c = cos(pi x / half) the cosines of the usual form
// become polynomials in c.
double window_bh2(double x, double half) noexcept {
  constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  const double c = std::cos(std::numbers::pi * x / half);
  const double w = a0 + a1 * c + a2 * (2.0 * c * c - 1.0) + a3 * (4.0 * c * c * c - 3.0 * c);
  return w * w;
}

// The kernel on the oversampled grid, g[m] = s(m / 128) for m = 0 .. kGridEnd + 1,
// normalised so that the taps of a phase sum to 1 on average (unity DC gain).
// A kernel of fewer than 256 taps is zero outside its own length.
std::vector<double> kernel_grid(double cutoff, std::size_t taps) {
  std::vector<double> g(static_cast<std::size_t>(kGridEnd) + 2, 0.0);
  const std::int64_t end = static_cast<std::int64_t>(taps / 2 * kOver);
  for (std::int64_t m = 0; m < end; ++m) {
    const double x = static_cast<double>(m) / static_cast<double>(kOver);
    const double a = std::numbers::pi * cutoff * x;
    const double sinc = m == 0 ? 1.0 : std::sin(a) / a;
    g[static_cast<std::size_t>(m)] = cutoff * sinc * window_bh2(x, static_cast<double>(taps / 2));
  }
  double sum = g[0];
  for (std::int64_t m = 1; m < kGridEnd; ++m) sum += 2.0 * g[static_cast<std::size_t>(m)];
  const double scale = static_cast<double>(kOver) / sum;
  for (double& v : g) v *= scale;
  return g;
}

inline double grid_at(const std::vector<double>& g, std::int64_t m) noexcept {
  const std::int64_t a = m < 0 ? -m : m;
  return a >= kGridEnd ? 0.0 : g[static_cast<std::size_t>(a)];
}

inline void dot_scalar(const float* k, const float* xl, const float* xr, float* o) noexcept {
  float l[4] = {}, r[4] = {};
  for (std::size_t j = 0; j < kTaps; j += 4)
    for (std::size_t u = 0; u < 4; ++u) {
      l[u] += k[j + u] * xl[j + u];
      r[u] += k[j + u] * xr[j + u];
    }
  o[0] = (l[0] + l[1]) + (l[2] + l[3]);
  o[1] = (r[0] + r[1]) + (r[2] + r[3]);
}

inline void dot_interp_scalar(const float* rows, const float* w, const float* xl, const float* xr,
                              float* o) noexcept {
  float l[4] = {}, r[4] = {};
  for (std::size_t j = 0; j < kTaps; j += 4)
    for (std::size_t u = 0; u < 4; ++u) {
      const std::size_t i = j + u;
      const float k = w[0] * rows[i] + w[1] * rows[kTaps + i] + w[2] * rows[2 * kTaps + i] +
                      w[3] * rows[3 * kTaps + i];
      l[u] += k * xl[i];
      r[u] += k * xr[i];
    }
  o[0] = (l[0] + l[1]) + (l[2] + l[3]);
  o[1] = (r[0] + r[1]) + (r[2] + r[3]);
}

void chunk_scalar(Chunk& c) noexcept { TARVIK_SINC_CHUNK_LOOP(dot_scalar, dot_interp_scalar) }

// ---- the block plan: 16 outputs against a band of `width` columns ----
//
// band[16 c + t] is the tap output t applies to input frame xl[c]; the 16
// outputs are written interleaved to o[0 .. 31].

void block_scalar(const float* band, std::size_t width, std::size_t stride, const float* xl, const float* xr,
                  float* o) noexcept {
  // From both edges of the band towards the middle, where the large taps are:
  // added last, they do not swamp the small ones.
  float la[kLanes] = {}, ra[kLanes] = {}, lb[kLanes] = {}, rb[kLanes] = {};
  const std::size_t half = width / 2;
  for (std::size_t c = 0; c < half; ++c) {
    const float* m = band + c * kLanes;
    for (std::size_t t = 0; t < kLanes; ++t) {
      la[t] += m[t] * xl[c * stride];
      ra[t] += m[t] * xr[c * stride];
    }
  }
  for (std::size_t c = width; c-- > half;) {
    const float* m = band + c * kLanes;
    for (std::size_t t = 0; t < kLanes; ++t) {
      lb[t] += m[t] * xl[c * stride];
      rb[t] += m[t] * xr[c * stride];
    }
  }
  for (std::size_t t = 0; t < kLanes; ++t) {
    o[2 * t] = la[t] + lb[t];
    o[2 * t + 1] = ra[t] + rb[t];
  }
}

// A half band's centre taps, after the band's sums (the largest terms last):
// output t's own input frame is x[2 t].
void add_centres(float centre, const float* xl, const float* xr, std::size_t frames, float* o) noexcept {
  for (std::size_t t = 0; t < frames; ++t) {
    o[2 * t] += centre * xl[2 * t];
    o[2 * t + 1] += centre * xr[2 * t];
  }
}

// Interleaved stereo into one plane per channel.
void split_channels(const float* in, std::size_t frames, float* l, float* r) noexcept {
  std::size_t i = 0;
#if TARVIK_SINC_X86
  i = split_channels_sse2(in, frames, l, r);
#endif
  for (; i < frames; ++i) {
    l[i] = in[2 * i];
    r[i] = in[2 * i + 1];
  }
}

// Two blocks one after the other, where a set has no loop of its own for them.
template <BlockFn Block>
void block_pair_of(const float* band, std::size_t width, std::size_t stride, std::size_t step, const float* xl,
                   const float* xr, float* o) noexcept {
  Block(band, width, stride, xl, xr, o);
  Block(band, width, stride, xl + step, xr + step, o + 2 * kLanes);
}

Loops loops_for(SincConverter::Kernel k) noexcept {
#if TARVIK_SINC_X86
  if (k == SincConverter::Kernel::Avx512) return {chunk_avx512, block_avx512, block_pair_avx512};
  if (k == SincConverter::Kernel::Avx2) return {chunk_avx2, block_avx2, block_pair_of<block_avx2>};
  if (k == SincConverter::Kernel::Sse2) return {chunk_sse2, block_sse2, block_pair_of<block_sse2>};
#endif
  return {chunk_scalar, block_scalar, block_pair_of<block_scalar>};
}

SincConverter::Kernel best_kernel() noexcept {
#if TARVIK_SINC_X86
  const CpuFeatures& cpu = cpu_features();
  return cpu.avx512     ? SincConverter::Kernel::Avx512
         : cpu.avx2_fma ? SincConverter::Kernel::Avx2
                        : SincConverter::Kernel::Sse2;
#else
  return SincConverter::Kernel::Scalar;
#endif
}

}  // namespace

double SincConverter::automatic_cutoff(std::size_t length) noexcept {
  // The squared Blackman-Harris kernel falls from its -3 dB point to below
  // -140 dB over about 15.4 / length of the Nyquist band; this cutoff puts that
  // point at the Nyquist frequency, so images and aliases stay 140 dB down.
  return 1.0 - 15.36 / static_cast<double>(length == 0 ? 1 : length);
}

std::optional<SincConverter> SincConverter::create(std::uint32_t input_rate, std::uint32_t output_rate) {
  return create(input_rate, output_rate, Plan::Blocks);
}

std::optional<SincConverter> SincConverter::create(std::uint32_t input_rate, std::uint32_t output_rate,
                                                   Plan best_plan) {
  if (input_rate == 0 || output_rate == 0) return std::nullopt;
  const std::uint64_t in = input_rate, out = output_rate;
  if (out * 256 < in || out > in * 256) return std::nullopt;

  SincConverter c;
  const std::uint64_t g = std::gcd(in, out);
  c.p_ = in / g;
  c.q_ = out / g;
  c.step_whole_ = c.p_ / c.q_;
  c.step_rem_ = c.p_ % c.q_;
  c.phase_scale_ = static_cast<double>(kOver) / static_cast<double>(c.q_);
  c.delay_ = static_cast<std::size_t>(kHalf * c.q_ / c.p_);
  // -delay x p / q as floor and remainder.
  const std::uint64_t back = c.delay_ * c.p_;
  const std::uint64_t whole = (back + c.q_ - 1) / c.q_;
  c.start_pos_ = -static_cast<std::int64_t>(whole);
  c.start_rem_ = whole * c.q_ - back;
  c.max_input_ = static_cast<std::size_t>((kChunkFrames * c.p_ + c.q_ - 1) / c.q_) + 2;
  c.kernel_ = best_kernel();

  c.cutoff_ = automatic_cutoff(kTaps);
  if (c.q_ < c.p_) c.cutoff_ *= static_cast<double>(c.q_) / static_cast<double>(c.p_);
  if (c.q_ > c.p_) {
    // Up: images must be 140 dB down where they would fold back (above the
    // output's Nyquist) or land on audible sound (below the input rate less
    // 20 kHz); between the input's Nyquist and there, images of what lies
    // above 20 kHz may stand. From 44.1 k that edge is 24 kHz, which a kernel
    // of half the length reaches with a passband at least as wide.
    const double nyquist = static_cast<double>(in) / 2.0;
    const double edge =
        std::max(nyquist, std::min(static_cast<double>(out) / 2.0, static_cast<double>(in) - 20000.0)) / nyquist;
    const double shorter = std::min(1.0, automatic_cutoff(kShortTaps) - 1.0 + edge);
    if (shorter >= c.cutoff_) {
      c.taps_ = kShortTaps;
      c.cutoff_ = shorter;
    }
  }
  // At 2:1 down, a cutoff of half the input band puts the sinc's zeros on
  // every other tap: half the work, for a passband that reaches further.
  c.half_band_ = c.p_ == 2 * c.q_;
  if (c.half_band_) c.cutoff_ = 0.5;
  const std::vector<double> grid = kernel_grid(c.cutoff_, c.taps_);

  if (best_plan != Plan::Interpolated && c.q_ <= kMaxCachedPhases) {
    c.phases_.resize(static_cast<std::size_t>(c.q_) * kTaps);
    for (std::uint64_t rem = 0; rem < c.q_; ++rem) {
      const std::int64_t a = static_cast<std::int64_t>(rem * kOver / c.q_);
      double w[4];
      cubic_weights(static_cast<double>(rem * kOver % c.q_) / static_cast<double>(c.q_), w);
      float* row = &c.phases_[static_cast<std::size_t>(rem) * kTaps];
      for (std::size_t j = 0; j < kTaps; ++j) {
        const std::int64_t m = (static_cast<std::int64_t>(kHalf) - 1 - static_cast<std::int64_t>(j)) *
                                   static_cast<std::int64_t>(kOver) + a;
        double v = 0.0;
        for (int i = 0; i < 4; ++i) v += w[i] * grid_at(grid, m + i - 1);
        // The half band's zeros exactly (the sine leaves about 1e-17 there).
        const std::int64_t distance = static_cast<std::int64_t>(kHalf) - 1 - static_cast<std::int64_t>(j);
        if (c.half_band_ && distance != 0 && distance % 2 == 0) v = 0.0;
        row[j] = static_cast<float>(v);
      }
    }
  } else {
    c.table_.resize(kRows * kTaps);
    for (std::size_t r = 0; r < kRows; ++r)
      for (std::size_t j = 0; j < kTaps; ++j) {
        const std::int64_t m = (static_cast<std::int64_t>(kHalf) - 1 - static_cast<std::int64_t>(j)) *
                                   static_cast<std::int64_t>(kOver) +
                               static_cast<std::int64_t>(r) - 1;
        c.table_[r * kTaps + j] = static_cast<float>(grid_at(grid, m));
      }
  }

  if (best_plan == Plan::Blocks && !c.phases_.empty()) c.build_blocks();

  // History: 256 taps of look-back plus room for several chunks' input, so
  // that what the taps no longer reach is moved out only every few chunks.
  const std::size_t capacity = kTaps + 4 * c.max_input_ + 8;
  c.hist_l_.assign(capacity, 0.0f);
  c.hist_r_.assign(capacity, 0.0f);
  c.reset();
  return c;
}

void SincConverter::build_blocks() {
  // The phases runs of 16 outputs start at, beginning with the one after a reset.
  struct Run {
    std::uint64_t rem;
    std::uint32_t offset[kLanes];  // each output's first input frame, from the run's first
    std::uint64_t rem_of[kLanes];
    std::uint32_t pos_step;
    std::uint64_t next_rem;
  };
  std::vector<Run> runs;
  std::uint64_t rem = start_rem_;
  do {
    if (runs.size() == kMaxBlockShapes) return;  // too many shapes: one output at a time
    Run run{};
    run.rem = rem;
    std::uint64_t pos = 0;
    for (std::size_t t = 0; t < kLanes; ++t) {
      run.offset[t] = static_cast<std::uint32_t>(pos);
      run.rem_of[t] = rem;
      pos += step_whole_;
      rem += step_rem_;
      if (rem >= q_) {
        rem -= q_;
        ++pos;
      }
    }
    run.pos_step = static_cast<std::uint32_t>(pos);
    run.next_rem = rem;
    runs.push_back(run);
  } while (rem != start_rem_);

  // A half band's outputs are two input frames apart (one run), so its odd
  // columns hold only the centre taps, which stay out of the band.
  const std::uint32_t stride = half_band_ ? 2 : 1;
  block_of_rem_.assign(static_cast<std::size_t>(q_), -1);
  std::size_t total = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    block_of_rem_[static_cast<std::size_t>(runs[i].rem)] = static_cast<std::int32_t>(i);
    total += (runs[i].offset[kLanes - 1] + kTaps + stride - 1) / stride * kLanes;
  }
  block_bands_.assign(total, 0.0f);
  block_shapes_.resize(runs.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Run& run = runs[i];
    BlockShape& shape = block_shapes_[i];
    shape.band = at;
    shape.width = static_cast<std::uint32_t>((run.offset[kLanes - 1] + kTaps + stride - 1) / stride);
    shape.pos_step = run.pos_step;
    shape.rem = run.rem;
    shape.next = static_cast<std::uint32_t>(block_of_rem_[static_cast<std::size_t>(run.next_rem)]);
    shape.stride = stride;
    for (std::size_t t = 0; t < kLanes; ++t) {
      const float* row = &phases_[static_cast<std::size_t>(run.rem_of[t]) * kTaps];
      for (std::size_t j = 0; j < kTaps; ++j) {
        const std::size_t column = run.offset[t] + j;
        if (column % stride != 0) {
          if (j == kHalf - 1) shape.centre = row[j];  // the others there are zero
          continue;
        }
        block_bands_[at + column / stride * kLanes + t] = row[j];
      }
    }
    at += shape.width * kLanes;
  }
  // The rows are all in the bands now.
  aligned_vector<float>().swap(phases_);

  // Columns zero for all 16 outputs (a short kernel's edges) are left out.
  auto column_is_zero = [this](const BlockShape& s, std::size_t c) {
    const float* m = &block_bands_[s.band + c * kLanes];
    return std::all_of(m, m + kLanes, [](float v) { return v == 0.0f; });
  };
  std::size_t kept = 0;
  for (BlockShape& s : block_shapes_) {
    std::size_t first = 0, end = s.width;
    while (first < end && column_is_zero(s, first)) ++first;
    while (end > first && column_is_zero(s, end - 1)) --end;
    s.first = static_cast<std::uint32_t>(first);
    kept += (end - first) * kLanes;
  }
  aligned_vector<float> trimmed;
  trimmed.assign(kept, 0.0f);
  at = 0;
  for (BlockShape& s : block_shapes_) {
    std::size_t end = s.width;
    while (end > s.first && column_is_zero(s, end - 1)) --end;
    const float* from = &block_bands_[s.band + std::size_t{s.first} * kLanes];
    std::copy(from, from + (end - s.first) * kLanes, &trimmed[at]);
    s.band = at;
    s.width = static_cast<std::uint32_t>(end - s.first);
    at += s.width * kLanes;
  }
  block_bands_.swap(trimmed);
}

const char* SincConverter::plan_name() const noexcept {
  switch (plan()) {
    case Plan::Blocks: return "blocks";
    case Plan::Phases: return "cached phases";
    case Plan::Interpolated: return "interpolated";
  }
  return "interpolated";
}

const char* SincConverter::kernel_name() const noexcept {
  switch (kernel_) {
    case Kernel::Avx512: return "avx512";
    case Kernel::Avx2: return "avx2+fma";
    case Kernel::Sse2: return "sse2";
    case Kernel::Scalar: return "scalar";
  }
  return "scalar";
}

bool SincConverter::set_kernel(Kernel k) noexcept {
#if TARVIK_SINC_X86
  if (k == Kernel::Avx512 && !cpu_features().avx512) return false;
  if (k == Kernel::Avx2 && !cpu_features().avx2_fma) return false;
#else
  if (k != Kernel::Scalar) return false;
#endif
  kernel_ = k;
  return true;
}

void SincConverter::reset() noexcept {
  pos_ = start_pos_;
  rem_ = start_rem_;
  // The history starts 127 frames before the first output's position; frames
  // before input 0 are silence.
  base_ = start_pos_ - static_cast<std::int64_t>(kHalf - 1);
  fill_ = static_cast<std::size_t>(-base_);
  std::fill(hist_l_.begin(), hist_l_.end(), 0.0f);
  std::fill(hist_r_.begin(), hist_r_.end(), 0.0f);
  update_needed();
}

void SincConverter::update_needed() noexcept {
  // The chunk's last output sits at pos + (rem + 127 p) / q and reads 128
  // frames past it.
  const std::int64_t last = pos_ + static_cast<std::int64_t>((rem_ + (kChunkFrames - 1) * p_) / q_);
  const std::int64_t need = last + static_cast<std::int64_t>(kHalf) + 1 - (base_ + static_cast<std::int64_t>(fill_));
  needed_ = need > 0 ? static_cast<std::size_t>(need) : 0;
}

expected<std::size_t, ConvertError> SincConverter::process(std::span<const float> in, std::span<float> out,
                                                           std::size_t first_wanted) noexcept {
  if (in.size() != needed_ * kChannels) return unexpected(ConvertError::WrongInputLength);
  return process_split(in.data(), needed_, out, first_wanted);
}

expected<std::size_t, ConvertError> SincConverter::process(std::span<const Frame> in, std::span<float> out,
                                                           std::size_t first_wanted) noexcept {
  static_assert(sizeof(Frame) == kChannels * sizeof(float) && offsetof(Frame, right) == sizeof(float));
  if (in.size() != needed_) return unexpected(ConvertError::WrongInputLength);
  return process_split(in.empty() ? nullptr : &in.data()->left, needed_, out, first_wanted);
}

expected<std::size_t, ConvertError> SincConverter::process_split(const float* in, std::size_t frames,
                                                                 std::span<float> out,
                                                                 std::size_t first_wanted) noexcept {
  if (out.size() < kChunkFrames * kChannels) return unexpected(ConvertError::OutputTooSmall);
  if (fill_ + frames > hist_l_.size()) return unexpected(ConvertError::WrongInputLength);  // cannot happen

  float* hl = hist_l_.data();
  float* hr = hist_r_.data();
  split_channels(in, frames, hl + fill_, hr + fill_);
  fill_ += frames;

  if (!block_shapes_.empty()) {
    process_blocks(out.data(), first_wanted);
  } else {
    process_rows(out.data(), first_wanted);
  }

  // Drop what the next chunk's first tap no longer reaches, once the next
  // chunk's input might not fit behind it.
  const std::int64_t fed = base_ + static_cast<std::int64_t>(fill_);
  const std::int64_t new_base = std::min(pos_ - static_cast<std::int64_t>(kHalf - 1), fed);
  const std::size_t drop = static_cast<std::size_t>(new_base - base_);
  if (drop > 0 && fill_ + max_input_ > hist_l_.size()) {
    const std::size_t keep = fill_ - drop;
    std::memmove(hl, hl + drop, keep * sizeof(float));
    std::memmove(hr, hr + drop, keep * sizeof(float));
    fill_ = keep;
    base_ = new_base;
  }
  update_needed();
  return kChunkFrames;
}

void SincConverter::process_blocks(float* out, std::size_t first_wanted) noexcept {
  const Loops loops = loops_for(kernel_);
  const float* hl = hist_l_.data();
  const float* hr = hist_r_.data();
  std::int64_t pos = pos_ - base_;
  std::uint32_t shape = static_cast<std::uint32_t>(block_of_rem_[static_cast<std::size_t>(rem_)]);
  for (std::size_t k = 0; k < kChunkFrames;) {
    const BlockShape& s = block_shapes_[shape];
    float* o = out + 2 * k;
    // A run that repeats its own shape (one phase, as 96 k -> 48 k) is done
    // two blocks at a time.
    const bool pair = s.next == shape && k + 2 * kBlockFrames <= kChunkFrames;
    const std::size_t frames = pair ? 2 * kBlockFrames : kBlockFrames;
    if (k + frames <= first_wanted) {
      std::fill(o, o + 2 * frames, 0.0f);
    } else {
      const std::size_t off = static_cast<std::size_t>(pos) - (kHalf - 1) + std::size_t{s.first} * s.stride;
      if (pair)
        loops.block_pair(block_bands_.data() + s.band, s.width, s.stride, s.pos_step, hl + off, hr + off, o);
      else
        loops.block(block_bands_.data() + s.band, s.width, s.stride, hl + off, hr + off, o);
      if (s.centre != 0.0f) add_centres(s.centre, hl + pos, hr + pos, frames, o);
      if (k < first_wanted) std::fill(o, o + 2 * (first_wanted - k), 0.0f);
    }
    pos += pair ? 2 * static_cast<std::int64_t>(s.pos_step) : s.pos_step;
    shape = s.next;
    k += frames;
  }
  pos_ = pos + base_;
  rem_ = block_shapes_[shape].rem;
}

void SincConverter::process_rows(float* out, std::size_t first_wanted) noexcept {
  Chunk c{phases_.empty() ? nullptr : phases_.data(),
          table_.data(),
          hist_l_.data(),
          hist_r_.data(),
          out,
          pos_ - base_,
          rem_,
          q_,
          step_whole_,
          step_rem_,
          phase_scale_,
          first_wanted};
  loops_for(kernel_).chunk(c);
  pos_ = c.pos + base_;
  rem_ = c.rem;
}

}  // namespace tarvik
