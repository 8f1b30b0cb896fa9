// The windowed-sinc converter's inner loops, shared by the portable build
// and the x86 one (sinc_kernels_x86.cpp): the chunk state, the loop that
// every instruction set fills with its own dot products, and the table of
// loops per instruction set. Private to the converter; render path only, so
// nothing here allocates, locks or calls out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mixer/sinc_converter.h"

#if defined(__x86_64__) || defined(__i386__)
#define TARVIK_SINC_X86 1
#endif

namespace tarvik::sinc_kernels {

constexpr std::size_t kTaps = SincConverter::kSincLength;
constexpr std::size_t kHalf = kTaps / 2;                   // 128 input frames each side
constexpr std::size_t kOver = SincConverter::kOversampling;
constexpr std::size_t kRows = kOver + 3;                   // offsets -1 .. 129 for the cubic's neighbours
constexpr std::int64_t kGridEnd = static_cast<std::int64_t>(kHalf * kOver);  // |m| >= this is outside the window
constexpr std::size_t kLanes = SincConverter::kBlockFrames;

// Lagrange weights of the four table points around fraction b (between the
// second and third point).
inline void cubic_weights(double b, double w[4]) noexcept {
  w[0] = -b * (b - 1.0) * (b - 2.0) / 6.0;
  w[1] = (b + 1.0) * (b - 1.0) * (b - 2.0) / 2.0;
  w[2] = -(b + 1.0) * b * (b - 2.0) / 2.0;
  w[3] = (b + 1.0) * b * (b - 1.0) / 6.0;
}

// ---- the chunk loop: 128 outputs, each 256 taps against both channel planes ----

// Everything one chunk needs, copied into locals so that the loop keeps its
// position in registers.
struct Chunk {
  const float* phases;  // cached kernels, or null
  const float* table;   // oversampled rows when not cached
  const float* hl;
  const float* hr;
  float* out;
  std::int64_t pos;  // relative to the history's first frame
  std::uint64_t rem;
  std::uint64_t q, step_whole, step_rem;
  double phase_scale;
  std::size_t first_wanted;
};

// Weights of output frame at phase rem, interpolating between table rows.
inline std::size_t interp_row(const Chunk& c, float w[4]) noexcept {
  const double x = static_cast<double>(c.rem) * c.phase_scale;
  std::size_t a = static_cast<std::size_t>(x);
  if (a > kOver - 1) a = kOver - 1;
  double wd[4];
  cubic_weights(x - static_cast<double>(a), wd);
  for (int i = 0; i < 4; ++i) w[i] = static_cast<float>(wd[i]);
  return a;
}

inline void advance(Chunk& c) noexcept {
  c.pos += static_cast<std::int64_t>(c.step_whole);
  c.rem += c.step_rem;
  if (c.rem >= c.q) {
    c.rem -= c.q;
    ++c.pos;
  }
}

// The loop itself, shared by every instruction set: DOT(kernel, xl, xr, out)
// and DOT_INTERP(rows, w, xl, xr, out) write one interleaved frame.
#define TARVIK_SINC_CHUNK_LOOP(DOT, DOT_INTERP)                                                   \
  for (std::size_t k = 0; k < SincConverter::kChunkFrames; ++k) {                                 \
    float* o = c.out + 2 * k;                                                                     \
    if (k >= c.first_wanted) {                                                                    \
      const std::size_t off = static_cast<std::size_t>(c.pos) - (kHalf - 1);                     \
      if (c.phases) {                                                                             \
        DOT(c.phases + static_cast<std::size_t>(c.rem) * kTaps, c.hl + off, c.hr + off, o);       \
      } else {                                                                                    \
        float w[4];                                                                               \
        const std::size_t a = interp_row(c, w);                                                   \
        DOT_INTERP(c.table + a * kTaps, w, c.hl + off, c.hr + off, o);                            \
      }                                                                                           \
    } else {                                                                                      \
      o[0] = 0.0f;                                                                                \
      o[1] = 0.0f;                                                                                \
    }                                                                                             \
    advance(c);                                                                                   \
  }

using ChunkFn = void (*)(Chunk&) noexcept;
// band[16 c + t] is the tap output t applies to input frame xl[c x stride]
// (stride 2 when every other column is zero, as in a half-band filter); the
// 16 outputs are written interleaved to o[0 .. 31].
using BlockFn = void (*)(const float*, std::size_t, std::size_t, const float*, const float*, float*) noexcept;
// Two consecutive blocks of the same shape, the second `step` input frames
// after the first: each column of the band is loaded once for both. The 32
// outputs go to o[0 .. 63], each block's the same as BlockFn gives.
using BlockPairFn = void (*)(const float*, std::size_t, std::size_t, std::size_t, const float*, const float*,
                            float*) noexcept;

// The inner loops of one instruction set: one output at a time, blocks and
// pairs of blocks.
struct Loops {
  ChunkFn chunk;
  BlockFn block;
  BlockPairFn block_pair;
};

#if TARVIK_SINC_X86
void chunk_sse2(Chunk& c) noexcept;
void block_sse2(const float* band, std::size_t width, std::size_t stride, const float* xl, const float* xr,
                float* o) noexcept;
void chunk_avx2(Chunk& c) noexcept;
void block_avx2(const float* band, std::size_t width, std::size_t stride, const float* xl, const float* xr,
                float* o) noexcept;
void chunk_avx512(Chunk& c) noexcept;
void block_avx512(const float* band, std::size_t width, std::size_t stride, const float* xl, const float* xr,
                  float* o) noexcept;
void block_pair_avx512(const float* band, std::size_t width, std::size_t stride, std::size_t step, const float* xl,
                       const float* xr, float* o) noexcept;
// Splits whole groups of four interleaved frames into the two planes;
// returns the frames done (the caller does the rest).
std::size_t split_channels_sse2(const float* in, std::size_t frames, float* l, float* r) noexcept;
#endif

}  // namespace tarvik::sinc_kernels
