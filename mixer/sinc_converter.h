// SincConverter: our band-limited sample-rate converter for stereo frames at a
// fixed ratio (output rate / input rate, 1/256 to 256).
//
// Every process() call produces exactly 128 output frames and takes exactly
// input_frames_next() input frames. The kernel is a windowed sinc (squared
// Blackman-Harris) of 256 points, or 128 when upsampling from 44.1 kHz or
// more (see create()), tabulated at 128 points per input frame; the taps
// between table points are found by cubic (Lagrange) interpolation. When
// downsampling, the cutoff is scaled by the ratio; at exactly 2:1 (96 k ->
// 48 k) it is half the input band, a half-band filter whose every other tap
// is zero and skipped (flat to 22 kHz, 140 dB down from 26.5 kHz, so
// aliases fall only above 21.5 kHz).
//
//   auto c = SincConverter::create(44100, 48000);
//   c->process(in.first(2 * c->input_frames_next()), out);  // out: 256 floats
//
// Output frame k of a fresh (or reset) converter is the input signal at time
// (k - output_delay()) x input_rate / output_rate input frames, computed with
// exact rational positions, so the output does not depend on where it started
// (a restart at a suitably aligned input frame gives the same samples).
//
// Threads: built anywhere; then used by the one thread that owns its deck (the
// engine thread, or a tempo worker for its private deck). process() and reset()
// are noexcept and never allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "mixer/track.h"
#include "util/aligned_vector.h"
#include "util/expected.h"

namespace tarvik {

enum class ConvertError : std::uint8_t {
  WrongInputLength,   // the input was not input_frames_next() frames
  OutputTooSmall,     // fewer than 128 frames of room
};

class SincConverter {
 public:
  static constexpr std::size_t kChannels = 2;
  static constexpr std::size_t kChunkFrames = 128;
  static constexpr std::size_t kSincLength = 256;
  // The kernel's length where the band allows a shorter one (see create());
  // it sits in the middle of the 256, whose outer taps are then zero.
  static constexpr std::size_t kShortTaps = 128;
  static constexpr std::size_t kOversampling = 128;
  // Phase counts up to this get their interpolated kernels computed once at
  // build time (44.1 k -> 48 k has 160); others interpolate per output frame.
  static constexpr std::uint64_t kMaxCachedPhases = 1024;
  // Outputs computed together by the block plan.
  static constexpr std::size_t kBlockFrames = 16;
  // The block plan is used when a run of 16 outputs can start at no more than
  // this many different phases (44.1 k -> 48 k: 10, 96 k -> 48 k: 1).
  static constexpr std::size_t kMaxBlockShapes = 40;

  // How the kernel is applied, from the slowest to the fastest:
  //  - Interpolated: the taps of each output are interpolated from the table;
  //  - Phases: one precomputed row of 256 taps per phase, one output at a time;
  //  - Blocks: 16 outputs at a time against a precomputed band of taps (their
  //    rows side by side at their input offsets), each input frame multiplied
  //    into all 16 outputs it reaches.
  // All three compute the same sums (in a different order, so they agree to
  // float rounding).
  enum class Plan : std::uint8_t { Interpolated, Phases, Blocks };

  // None when a rate is 0 or output / input is outside 1/256 .. 256.
  static std::optional<SincConverter> create(std::uint32_t input_rate, std::uint32_t output_rate);
  // Same, using at most the given plan (benchmarks and tests).
  static std::optional<SincConverter> create(std::uint32_t input_rate, std::uint32_t output_rate,
                                             Plan best_plan);

  // Input frames the next process() call takes.
  std::size_t input_frames_next() const noexcept { return needed_; }
  // The most any process() call can take.
  std::size_t input_frames_max() const noexcept { return max_input_; }
  // Output frames between an input frame going in and its time coming out:
  // 256 / 2 x ratio, truncated.
  std::size_t output_delay() const noexcept { return delay_; }
  // Cutoff as a fraction of the input Nyquist frequency (already scaled when downsampling).
  double cutoff() const noexcept { return cutoff_; }
  // The kernel's own length: 256, or kShortTaps.
  std::size_t taps() const noexcept { return taps_; }
  double ratio() const noexcept { return static_cast<double>(q_) / static_cast<double>(p_); }
  Plan plan() const noexcept {
    return !block_shapes_.empty() ? Plan::Blocks : !phases_.empty() ? Plan::Phases : Plan::Interpolated;
  }
  // "blocks", "cached phases" or "interpolated".
  const char* plan_name() const noexcept;

  // Takes input_frames_next() interleaved stereo frames from `in` (exactly that
  // many: in.size() == 2 x input_frames_next()) and writes 128 interleaved
  // frames to `out`. Output frames before `first_wanted` are not computed
  // (written as zero): the caller discards them anyway. Returns 128.
  expected<std::size_t, ConvertError> process(std::span<const float> in, std::span<float> out,
                                              std::size_t first_wanted = 0) noexcept;
  // The same with the input as frames (a decoded track's own, without a copy).
  expected<std::size_t, ConvertError> process(std::span<const Frame> in, std::span<float> out,
                                              std::size_t first_wanted = 0) noexcept;

  // Back to the state after creation: empty history (silence before the next input).
  void reset() noexcept;

  // The automatic cutoff of a squared Blackman-Harris sinc of `length` points,
  // relative to the Nyquist frequency, before any downsampling scale.
  static double automatic_cutoff(std::size_t length) noexcept;

  // The inner loop in use; best available by default. set_kernel refuses one
  // this processor cannot run (tests compare the loops against each other).
  enum class Kernel : std::uint8_t { Scalar, Sse2, Avx2, Avx512 };
  Kernel kernel() const noexcept { return kernel_; }
  bool set_kernel(Kernel k) noexcept;
  // Which inner loop runs: "avx512", "avx2+fma", "sse2" or "scalar".
  const char* kernel_name() const noexcept;

 private:
  SincConverter() = default;
  void update_needed() noexcept;
  void build_blocks();
  void process_blocks(float* out, std::size_t first_wanted) noexcept;
  void process_rows(float* out, std::size_t first_wanted) noexcept;
  expected<std::size_t, ConvertError> process_split(const float* in, std::size_t frames, std::span<float> out,
                                                    std::size_t first_wanted) noexcept;

  std::uint64_t p_ = 1;  // input rate / gcd
  std::uint64_t q_ = 1;  // output rate / gcd
  std::uint64_t step_whole_ = 1;  // p_ / q_
  std::uint64_t step_rem_ = 0;    // p_ % q_
  double phase_scale_ = 0.0;      // kOversampling / q_
  std::size_t delay_ = 0;
  std::size_t max_input_ = 0;
  std::size_t needed_ = 0;
  double cutoff_ = 0.0;
  std::size_t taps_ = kSincLength;
  bool half_band_ = false;
  Kernel kernel_ = Kernel::Scalar;

  // Start position for output frame 0: floor and remainder of -delay x p / q.
  std::int64_t start_pos_ = 0;
  std::uint64_t start_rem_ = 0;

  // Current output frame's input position: pos_ + rem_ / q_.
  std::int64_t pos_ = 0;
  std::uint64_t rem_ = 0;

  // History, one plane per channel; hist_[c][i] is input frame base_ + i.
  aligned_vector<float> hist_l_;
  aligned_vector<float> hist_r_;
  std::int64_t base_ = 0;
  std::size_t fill_ = 0;

  // Tabulated kernel, row r (r = 0 .. 130) holds the taps at table offset
  // r - 1: table_[r * 256 + j] = s((127 - j) + (r - 1) / 128). Empty when cached.
  aligned_vector<float> table_;
  // Interpolated kernels, one row of 256 taps per phase rem (0 .. q - 1).
  aligned_vector<float> phases_;

  // The block plan. A shape is a run of 16 outputs starting at a given phase:
  // its band has `width` columns of 16 taps, column c holding what input frame
  // (first output's offset + c) contributes to each of the 16 outputs.
  struct BlockShape {
    std::size_t band = 0;         // index of its first column's first tap in block_bands_
    std::uint32_t width = 0;      // columns: the last output's offset from the first + 256
    std::uint32_t pos_step = 0;   // input frames from this run's first output to the next run's
    std::uint32_t next = 0;       // the next run's shape
    std::uint64_t rem = 0;        // the phase its first output is at
    // Half band (exactly 2:1 down): every other tap of a row is zero, so the
    // band holds only the other columns (stride 2) and each output's own
    // input frame, which sits at the run's position + 2 t, is weighted by
    // `centre` after the band.
    std::uint32_t stride = 1;
    float centre = 0.0f;
    // Columns before this one are zero for all 16 outputs (a short kernel's
    // edges) and left out: the band starts at input frame first x stride.
    std::uint32_t first = 0;
  };
  std::vector<BlockShape> block_shapes_;
  std::vector<std::int32_t> block_of_rem_;  // phase -> shape starting there, or -1
  aligned_vector<float> block_bands_;
};

}  // namespace tarvik
