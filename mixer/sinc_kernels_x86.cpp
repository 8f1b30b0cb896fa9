// The SSE2, AVX2 and AVX-512 inner loops of the converter. Each set's
// functions carry their own target attribute, so the file builds for any x86
// machine and the converter picks the set the processor has at run time.
#include "mixer/sinc_kernels.h"

#if TARVIK_SINC_X86

// GCC 12's AVX-512 header trips -Wuninitialized in its own "undefined" helpers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

namespace tarvik::sinc_kernels {

// These helpers have no target attribute, so SSE2 must be in the build's baseline. An
// always_inline helper can go only into a function whose own target covers the helper's, so each
// exported function must carry at least the features of the helpers it calls.
#define TARVIK_SSE2 __attribute__((always_inline)) inline
#define TARVIK_AVX2 __attribute__((always_inline, target("avx2,fma"))) inline
// The list names avx2 and fma as well because the 512-bit helpers finish in store_sums256, which
// is an AVX2 helper and could not be inlined without them.
#define TARVIK_AVX512 __attribute__((always_inline, target("avx512f,avx2,fma"))) inline

// Sums of l and r stored as the interleaved frame (left, right).
TARVIK_SSE2 void store_sums128(__m128 l, __m128 r, float* o) noexcept {
  const __m128 t = _mm_add_ps(_mm_unpacklo_ps(l, r), _mm_unpackhi_ps(l, r));  // l0+l2 r0+r2 l1+l3 r1+r3
  // movehl brings lanes 2 and 3 down to 0 and 1, so lane 0 becomes the whole sum of l and lane 1
  // the whole sum of r. The upper two lanes are leftovers.
  const __m128 s = _mm_add_ps(t, _mm_movehl_ps(t, t));
  // Stores the low two floats, one frame, so the next frame in the output is not touched.
  _mm_storel_pi(reinterpret_cast<__m64*>(o), s);
}

// One output frame from a ready kernel: k, xl and xr are read at the same index over all kTaps
// taps. Nothing here needs alignment, as the start of the window moves by single input frames.
TARVIK_SSE2 void dot_sse2(const float* k, const float* xl, const float* xr, float* o) noexcept {
  // Four running sums per channel, so that an addition need not wait for the one just before it.
  // With the four kernel vectors that makes 12 registers, which fits the 16 of 64-bit mode.
  __m128 l0 = _mm_setzero_ps(), l1 = l0, l2 = l0, l3 = l0, r0 = l0, r1 = l0, r2 = l0, r3 = l0;
  // Each pass takes 16 taps, so kTaps has to be a multiple of 16; 256 taps make 16 passes.
  for (std::size_t j = 0; j < kTaps; j += 16) {
    const __m128 k0 = _mm_loadu_ps(k + j), k1 = _mm_loadu_ps(k + j + 4), k2 = _mm_loadu_ps(k + j + 8),
                 k3 = _mm_loadu_ps(k + j + 12);
    l0 = _mm_add_ps(l0, _mm_mul_ps(k0, _mm_loadu_ps(xl + j)));
    r0 = _mm_add_ps(r0, _mm_mul_ps(k0, _mm_loadu_ps(xr + j)));
    l1 = _mm_add_ps(l1, _mm_mul_ps(k1, _mm_loadu_ps(xl + j + 4)));
    r1 = _mm_add_ps(r1, _mm_mul_ps(k1, _mm_loadu_ps(xr + j + 4)));
    l2 = _mm_add_ps(l2, _mm_mul_ps(k2, _mm_loadu_ps(xl + j + 8)));
    r2 = _mm_add_ps(r2, _mm_mul_ps(k2, _mm_loadu_ps(xr + j + 8)));
    l3 = _mm_add_ps(l3, _mm_mul_ps(k3, _mm_loadu_ps(xl + j + 12)));
    r3 = _mm_add_ps(r3, _mm_mul_ps(k3, _mm_loadu_ps(xr + j + 12)));
  }
  // Adds the partial sums in pairs. Floating-point addition is not associative, so another
  // grouping could change the last bits of the output.
  store_sums128(_mm_add_ps(_mm_add_ps(l0, l1), _mm_add_ps(l2, l3)),
                _mm_add_ps(_mm_add_ps(r0, r1), _mm_add_ps(r2, r3)), o);
}

// Like dot_sse2, but the kernel is mixed on the way from four neighbouring table rows, each kTaps
// floats long, starting at rows. With the weights of cubic_weights, fraction 0 gives 0, 1, 0, 0
// and so the second row alone; fraction 0.5 gives -0.0625, 0.5625, 0.5625, -0.0625, which add up
// to 1.
TARVIK_SSE2 void dot_interp_sse2(const float* rows, const float* w, const float* xl, const float* xr,
                                 float* o) noexcept {
  const __m128 w0 = _mm_set1_ps(w[0]), w1 = _mm_set1_ps(w[1]), w2 = _mm_set1_ps(w[2]), w3 = _mm_set1_ps(w[3]);
  // Two sums per channel instead of four, because the four weights and the two mixed kernel
  // vectors need registers too.
  __m128 l0 = _mm_setzero_ps(), l1 = l0, r0 = l0, r1 = l0;
  for (std::size_t j = 0; j < kTaps; j += 8) {
    // The mixed taps are made once and then used for both channels, so left and right get exactly
    // the same kernel.
    __m128 k0 = _mm_mul_ps(w0, _mm_loadu_ps(rows + j));
    __m128 k1 = _mm_mul_ps(w0, _mm_loadu_ps(rows + j + 4));
    k0 = _mm_add_ps(k0, _mm_mul_ps(w1, _mm_loadu_ps(rows + kTaps + j)));
    k1 = _mm_add_ps(k1, _mm_mul_ps(w1, _mm_loadu_ps(rows + kTaps + j + 4)));
    k0 = _mm_add_ps(k0, _mm_mul_ps(w2, _mm_loadu_ps(rows + 2 * kTaps + j)));
    k1 = _mm_add_ps(k1, _mm_mul_ps(w2, _mm_loadu_ps(rows + 2 * kTaps + j + 4)));
    k0 = _mm_add_ps(k0, _mm_mul_ps(w3, _mm_loadu_ps(rows + 3 * kTaps + j)));
    k1 = _mm_add_ps(k1, _mm_mul_ps(w3, _mm_loadu_ps(rows + 3 * kTaps + j + 4)));
    l0 = _mm_add_ps(l0, _mm_mul_ps(k0, _mm_loadu_ps(xl + j)));
    r0 = _mm_add_ps(r0, _mm_mul_ps(k0, _mm_loadu_ps(xr + j)));
    l1 = _mm_add_ps(l1, _mm_mul_ps(k1, _mm_loadu_ps(xl + j + 4)));
    r1 = _mm_add_ps(r1, _mm_mul_ps(k1, _mm_loadu_ps(xr + j + 4)));
  }
  store_sums128(_mm_add_ps(l0, l1), _mm_add_ps(r0, r1), o);
}

// The macro refers to its chunk as c, so the parameter must keep that name. Frames before
// first_wanted are written as silence but still move pos and rem on, so the position after the
// chunk does not depend on first_wanted.
void chunk_sse2(Chunk& c) noexcept { TARVIK_SINC_CHUNK_LOOP(dot_sse2, dot_interp_sse2) }

// Two passes of eight outputs (SSE2 has 16 registers), each from both edges
// of the band towards its middle.
// One column's eight taps (of this pass) into eight outputs' sums.
inline void column_sse2(const float* m, float xl, float xr, __m128& l0, __m128& l1, __m128& r0, __m128& r1) noexcept {
  // m points at the first tap of this pass within the column, so the two loads cover eight of the
  // column's 16 outputs; the other pass covers the rest.
  const __m128 m0 = _mm_loadu_ps(m), m1 = _mm_loadu_ps(m + 4);
  const __m128 x = _mm_set1_ps(xl), y = _mm_set1_ps(xr);
  l0 = _mm_add_ps(l0, _mm_mul_ps(m0, x));
  l1 = _mm_add_ps(l1, _mm_mul_ps(m1, x));
  r0 = _mm_add_ps(r0, _mm_mul_ps(m0, y));
  r1 = _mm_add_ps(r1, _mm_mul_ps(m1, y));
}

// Output t is the sum over columns c of band[16 c + t] times the input at c x stride. The input is
// read up to frame (width - 1) x stride, and a width of 0 gives 16 silent frames.
void block_sse2(const float* band, std::size_t width, std::size_t stride, const float* xl, const float* xr,
                float* o) noexcept {
  for (std::size_t pass = 0; pass < 2; ++pass) {
    // Pass 0 makes outputs 0 to 7 and pass 1 outputs 8 to 15; the offset moves within each 16-tap
    // column, not to another column.
    const float* mp = band + 8 * pass;
    __m128 la0 = _mm_setzero_ps(), la1 = la0, ra0 = la0, ra1 = la0, lb0 = la0, lb1 = la0, rb0 = la0, rb1 = la0;
    std::size_t a = 0, b = width;
    // One column from each edge per turn, for as long as two are left. With width 5 the pairs are
    // columns 0 and 4, then 1 and 3; column 2 remains for the line after the loop.
    for (; a + 2 <= b; ++a, --b) {
      column_sse2(mp + a * kLanes, xl[a * stride], xr[a * stride], la0, la1, ra0, ra1);
      column_sse2(mp + (b - 1) * kLanes, xl[(b - 1) * stride], xr[(b - 1) * stride], lb0, lb1, rb0, rb1);
    }
    // An odd width leaves the middle column, which must be added to one side only or it would
    // count twice.
    if (a < b) column_sse2(mp + a * kLanes, xl[a * stride], xr[a * stride], la0, la1, ra0, ra1);
    const __m128 l0 = _mm_add_ps(la0, lb0), l1 = _mm_add_ps(la1, lb1);
    const __m128 r0 = _mm_add_ps(ra0, rb0), r1 = _mm_add_ps(ra1, rb1);
    // Eight stereo outputs take 16 floats, so the second pass starts there.
    float* op = o + 16 * pass;
    // Unpacking the low halves gives l0 r0 l1 r1 and the high halves l2 r2 l3 r3, which is already
    // the interleaved order.
    _mm_storeu_ps(op, _mm_unpacklo_ps(l0, r0));
    _mm_storeu_ps(op + 4, _mm_unpackhi_ps(l0, r0));
    _mm_storeu_ps(op + 8, _mm_unpacklo_ps(l1, r1));
    _mm_storeu_ps(op + 12, _mm_unpackhi_ps(l1, r1));
  }
}

TARVIK_AVX2 void store_sums256(__m256 l, __m256 r, float* o) noexcept {
  const __m256 h = _mm256_hadd_ps(l, r);  // l01 l23 r01 r23 | l45 l67 r45 r67
  // hadd works within each 128-bit half, so the halves still have to be added: s then holds
  // l0+l1+l4+l5, l2+l3+l6+l7 and the same two for r. One more hadd completes both sums.
  __m128 s = _mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
  s = _mm_hadd_ps(s, s);  // left right left right
  _mm_storel_pi(reinterpret_cast<__m64*>(o), s);
}

// The same sum as dot_sse2 in lanes of eight. fmadd rounds once where a separate multiply and add
// round twice, so the outputs of the two sets can differ in the last bits.
TARVIK_AVX2 void dot_avx2(const float* k, const float* xl, const float* xr, float* o) noexcept {
  __m256 l0 = _mm256_setzero_ps(), l1 = l0, l2 = l0, l3 = l0, r0 = l0, r1 = l0, r2 = l0, r3 = l0;
  // 32 taps per pass, eight passes for 256 taps; kTaps must be a multiple of 32.
  for (std::size_t j = 0; j < kTaps; j += 32) {
    const __m256 k0 = _mm256_loadu_ps(k + j), k1 = _mm256_loadu_ps(k + j + 8), k2 = _mm256_loadu_ps(k + j + 16),
                 k3 = _mm256_loadu_ps(k + j + 24);
    l0 = _mm256_fmadd_ps(k0, _mm256_loadu_ps(xl + j), l0);
    r0 = _mm256_fmadd_ps(k0, _mm256_loadu_ps(xr + j), r0);
    l1 = _mm256_fmadd_ps(k1, _mm256_loadu_ps(xl + j + 8), l1);
    r1 = _mm256_fmadd_ps(k1, _mm256_loadu_ps(xr + j + 8), r1);
    l2 = _mm256_fmadd_ps(k2, _mm256_loadu_ps(xl + j + 16), l2);
    r2 = _mm256_fmadd_ps(k2, _mm256_loadu_ps(xr + j + 16), r2);
    l3 = _mm256_fmadd_ps(k3, _mm256_loadu_ps(xl + j + 24), l3);
    r3 = _mm256_fmadd_ps(k3, _mm256_loadu_ps(xr + j + 24), r3);
  }
  store_sums256(_mm256_add_ps(_mm256_add_ps(l0, l1), _mm256_add_ps(l2, l3)),
                _mm256_add_ps(_mm256_add_ps(r0, r1), _mm256_add_ps(r2, r3)), o);
}

// The AVX2 form of dot_interp_sse2, with the same layout of rows and weights, 16 taps per pass.
TARVIK_AVX2 void dot_interp_avx2(const float* rows, const float* w, const float* xl, const float* xr,
                                 float* o) noexcept {
  const __m256 w0 = _mm256_set1_ps(w[0]), w1 = _mm256_set1_ps(w[1]), w2 = _mm256_set1_ps(w[2]),
               w3 = _mm256_set1_ps(w[3]);
  __m256 l0 = _mm256_setzero_ps(), l1 = l0, r0 = l0, r1 = l0;
  for (std::size_t j = 0; j < kTaps; j += 16) {
    // The first row is a plain multiply because it starts the mixed kernel; the other three rows
    // are added onto it.
    __m256 k0 = _mm256_mul_ps(w0, _mm256_loadu_ps(rows + j));
    __m256 k1 = _mm256_mul_ps(w0, _mm256_loadu_ps(rows + j + 8));
    k0 = _mm256_fmadd_ps(w1, _mm256_loadu_ps(rows + kTaps + j), k0);
    k1 = _mm256_fmadd_ps(w1, _mm256_loadu_ps(rows + kTaps + j + 8), k1);
    k0 = _mm256_fmadd_ps(w2, _mm256_loadu_ps(rows + 2 * kTaps + j), k0);
    k1 = _mm256_fmadd_ps(w2, _mm256_loadu_ps(rows + 2 * kTaps + j + 8), k1);
    k0 = _mm256_fmadd_ps(w3, _mm256_loadu_ps(rows + 3 * kTaps + j), k0);
    k1 = _mm256_fmadd_ps(w3, _mm256_loadu_ps(rows + 3 * kTaps + j + 8), k1);
    l0 = _mm256_fmadd_ps(k0, _mm256_loadu_ps(xl + j), l0);
    r0 = _mm256_fmadd_ps(k0, _mm256_loadu_ps(xr + j), r0);
    l1 = _mm256_fmadd_ps(k1, _mm256_loadu_ps(xl + j + 8), l1);
    r1 = _mm256_fmadd_ps(k1, _mm256_loadu_ps(xr + j + 8), r1);
  }
  store_sums256(_mm256_add_ps(l0, l1), _mm256_add_ps(r0, r1), o);
}

// The attribute stands on the function itself because the helpers are inlined into it. The caller
// must have made sure that the processor has both AVX2 and FMA before calling it, as nothing here
// checks.
__attribute__((target("avx2,fma"))) void chunk_avx2(Chunk& c) noexcept {
  TARVIK_SINC_CHUNK_LOOP(dot_avx2, dot_interp_avx2)
}

// Eight outputs' left and right sums as four interleaved frames each way.
TARVIK_AVX2 void store_frames256(__m256 l, __m256 r, float* o) noexcept {
  const __m256 lo = _mm256_unpacklo_ps(l, r);  // l0 r0 l1 r1 | l4 r4 l5 r5
  const __m256 hi = _mm256_unpackhi_ps(l, r);  // l2 r2 l3 r3 | l6 r6 l7 r7
  // unpack also works per 128-bit half, so frames 0, 1 and 2, 3 lie in the low halves of lo and
  // hi. Selector 0x20 joins the two low halves into frames 0 to 3, and 0x31 the two high halves
  // into frames 4 to 7.
  _mm256_storeu_ps(o, _mm256_permute2f128_ps(lo, hi, 0x20));
  _mm256_storeu_ps(o + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

// One column of the band into the 16 outputs' sums (lanes 0-7 and 8-15).
TARVIK_AVX2 void column_avx2(const float* m, const float* xl, const float* xr, __m256& l0, __m256& l1, __m256& r0,
                             __m256& r1) noexcept {
  // A whole column of 16 taps fits two registers, so this set needs no second pass over the band
  // as block_sse2 does.
  const __m256 m0 = _mm256_loadu_ps(m), m1 = _mm256_loadu_ps(m + 8);
  const __m256 x = _mm256_broadcast_ss(xl), y = _mm256_broadcast_ss(xr);
  l0 = _mm256_fmadd_ps(m0, x, l0);
  l1 = _mm256_fmadd_ps(m1, x, l1);
  r0 = _mm256_fmadd_ps(m0, y, r0);
  r1 = _mm256_fmadd_ps(m1, y, r1);
}

// From both edges of the band towards its middle (see block_avx512).
__attribute__((target("avx2,fma"))) void block_avx2(const float* band, std::size_t width, std::size_t stride,
                                                     const float* xl, const float* xr, float* o) noexcept {
  __m256 la0 = _mm256_setzero_ps(), la1 = la0, ra0 = la0, ra1 = la0;  // from the left
  __m256 lb0 = la0, lb1 = la0, rb0 = la0, rb1 = la0;                  // from the right
  std::size_t a = 0, b = width;
  // The same walk as in block_sse2: one column from each edge per turn, and an odd middle column
  // goes to the left sums afterwards.
  for (; a + 2 <= b; ++a, --b) {
    column_avx2(band + a * kLanes, xl + a * stride, xr + a * stride, la0, la1, ra0, ra1);
    column_avx2(band + (b - 1) * kLanes, xl + (b - 1) * stride, xr + (b - 1) * stride, lb0, lb1, rb0, rb1);
  }
  if (a < b) column_avx2(band + a * kLanes, xl + a * stride, xr + a * stride, la0, la1, ra0, ra1);
  // The left-edge and right-edge sums meet only here. Outputs 0 to 7 fill o[0 .. 15] and outputs 8
  // to 15 the 16 floats after them.
  store_frames256(_mm256_add_ps(la0, lb0), _mm256_add_ps(ra0, rb0), o);
  store_frames256(_mm256_add_ps(la1, lb1), _mm256_add_ps(ra1, rb1), o + 16);
}

TARVIK_AVX512 void store_sums512(__m512 l, __m512 r, float* o) noexcept {
  // Folds the upper eight lanes onto the lower eight and leaves the rest to store_sums256. The
  // detour through the double type is there because extracting eight floats directly needs
  // AVX512DQ, while extractf64x4 is part of AVX512F; the casts change no bits.
  const __m256 l8 = _mm256_add_ps(_mm512_castps512_ps256(l),
                                  _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(l), 1)));
  const __m256 r8 = _mm256_add_ps(_mm512_castps512_ps256(r),
                                  _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(r), 1)));
  store_sums256(l8, r8, o);
}

TARVIK_AVX512 void dot_avx512(const float* k, const float* xl, const float* xr, float* o) noexcept {
  __m512 l0 = _mm512_setzero_ps(), l1 = l0, l2 = l0, l3 = l0, r0 = l0, r1 = l0, r2 = l0, r3 = l0;
  // 64 taps per pass, so four passes for 256 taps. This is the largest step of the three sets and
  // asks that kTaps be a multiple of 64.
  for (std::size_t j = 0; j < kTaps; j += 64) {
    const __m512 k0 = _mm512_loadu_ps(k + j), k1 = _mm512_loadu_ps(k + j + 16), k2 = _mm512_loadu_ps(k + j + 32),
                 k3 = _mm512_loadu_ps(k + j + 48);
    l0 = _mm512_fmadd_ps(k0, _mm512_loadu_ps(xl + j), l0);
    r0 = _mm512_fmadd_ps(k0, _mm512_loadu_ps(xr + j), r0);
    l1 = _mm512_fmadd_ps(k1, _mm512_loadu_ps(xl + j + 16), l1);
    r1 = _mm512_fmadd_ps(k1, _mm512_loadu_ps(xr + j + 16), r1);
    l2 = _mm512_fmadd_ps(k2, _mm512_loadu_ps(xl + j + 32), l2);
    r2 = _mm512_fmadd_ps(k2, _mm512_loadu_ps(xr + j + 32), r2);
    l3 = _mm512_fmadd_ps(k3, _mm512_loadu_ps(xl + j + 48), l3);
    r3 = _mm512_fmadd_ps(k3, _mm512_loadu_ps(xr + j + 48), r3);
  }
  store_sums512(_mm512_add_ps(_mm512_add_ps(l0, l1), _mm512_add_ps(l2, l3)),
                _mm512_add_ps(_mm512_add_ps(r0, r1), _mm512_add_ps(r2, r3)), o);
}

// The AVX-512 form of the interpolating product, 32 taps per pass, with the four rows still kTaps
// floats apart.
TARVIK_AVX512 void dot_interp_avx512(const float* rows, const float* w, const float* xl, const float* xr,
                                     float* o) noexcept {
  const __m512 w0 = _mm512_set1_ps(w[0]), w1 = _mm512_set1_ps(w[1]), w2 = _mm512_set1_ps(w[2]),
               w3 = _mm512_set1_ps(w[3]);
  __m512 l0 = _mm512_setzero_ps(), l1 = l0, r0 = l0, r1 = l0;
  for (std::size_t j = 0; j < kTaps; j += 32) {
    __m512 k0 = _mm512_mul_ps(w0, _mm512_loadu_ps(rows + j));
    __m512 k1 = _mm512_mul_ps(w0, _mm512_loadu_ps(rows + j + 16));
    k0 = _mm512_fmadd_ps(w1, _mm512_loadu_ps(rows + kTaps + j), k0);
    k1 = _mm512_fmadd_ps(w1, _mm512_loadu_ps(rows + kTaps + j + 16), k1);
    k0 = _mm512_fmadd_ps(w2, _mm512_loadu_ps(rows + 2 * kTaps + j), k0);
    k1 = _mm512_fmadd_ps(w2, _mm512_loadu_ps(rows + 2 * kTaps + j + 16), k1);
    k0 = _mm512_fmadd_ps(w3, _mm512_loadu_ps(rows + 3 * kTaps + j), k0);
    k1 = _mm512_fmadd_ps(w3, _mm512_loadu_ps(rows + 3 * kTaps + j + 16), k1);
    l0 = _mm512_fmadd_ps(k0, _mm512_loadu_ps(xl + j), l0);
    r0 = _mm512_fmadd_ps(k0, _mm512_loadu_ps(xr + j), r0);
    l1 = _mm512_fmadd_ps(k1, _mm512_loadu_ps(xl + j + 16), l1);
    r1 = _mm512_fmadd_ps(k1, _mm512_loadu_ps(xr + j + 16), r1);
  }
  store_sums512(_mm512_add_ps(l0, l1), _mm512_add_ps(r0, r1), o);
}

// The caller must have checked for AVX512F, AVX2 and FMA, since the 512-bit code ends in 256-bit
// helpers.
__attribute__((target("avx512f,avx2,fma"))) void chunk_avx512(Chunk& c) noexcept {
  TARVIK_SINC_CHUNK_LOOP(dot_avx512, dot_interp_avx512)
}

// acc + m x *x, with *x broadcast straight from memory. Written out because
// GCC otherwise reads m from memory twice (once per channel) and broadcasts x
// in a separate instruction, which makes the loop load-bound.
TARVIK_AVX512 __m512 fmadd_broadcast(__m512 m, const float* x, __m512 acc) noexcept {
  // AT&T operand order: acc becomes m times the broadcast value plus acc. The percent signs before
  // the braces keep the compiler from reading them as alternatives between assembler dialects. The
  // v constraint allows all 32 vector registers of 64-bit mode, and the memory operand tells the
  // compiler that exactly *x is read.
  __asm__("vfmadd231ps %[x]%{1to16%}, %[m], %[acc]" : [acc] "+v"(acc) : [m] "v"(m), [x] "m"(*x));
  return acc;
}

// The columns are summed from both edges of the band towards its middle,
// where the large taps are: added last, they do not swamp the small ones (one
// long chain from the left edge loses about 6 dB of precision).
__attribute__((target("avx512f,avx2,fma"))) void block_avx512(const float* band, std::size_t width,
                                                               std::size_t stride, const float* xl,
                                                               const float* xr, float* o) noexcept {
  __m512 la0 = _mm512_setzero_ps(), la1 = la0, ra0 = la0, ra1 = la0;  // from the left edge
  __m512 lb0 = la0, lb1 = la0, rb0 = la0, rb1 = la0;                  // from the right edge
  std::size_t a = 0, b = width;  // next column from the left; one past the next from the right
  // Four columns per turn, two from each edge, each with its own pair of sums. With width 10 the
  // first turn takes columns 0, 1, 9 and 8, the second 2, 3, 7 and 6, and columns 4 and 5 are left
  // for the next loop.
  for (; a + 4 <= b; a += 2, b -= 2) {
    const float* ma = band + a * kLanes;
    const float* mb = band + (b - 2) * kLanes;
    const __m512 m0 = _mm512_loadu_ps(ma), m1 = _mm512_loadu_ps(ma + kLanes);
    // m2 is the outermost remaining column on the right and m3 the one inside it, so the right
    // side also runs inwards.
    const __m512 m2 = _mm512_loadu_ps(mb + kLanes), m3 = _mm512_loadu_ps(mb);
    // The band is dense while the input is spaced by stride: with stride 2, column 9 belongs to
    // input frame 18.
    const std::size_t i = a * stride, j = (b - 1) * stride;
    la0 = fmadd_broadcast(m0, xl + i, la0);
    ra0 = fmadd_broadcast(m0, xr + i, ra0);
    la1 = fmadd_broadcast(m1, xl + i + stride, la1);
    ra1 = fmadd_broadcast(m1, xr + i + stride, ra1);
    lb0 = fmadd_broadcast(m2, xl + j, lb0);
    rb0 = fmadd_broadcast(m2, xr + j, rb0);
    lb1 = fmadd_broadcast(m3, xl + j - stride, lb1);
    rb1 = fmadd_broadcast(m3, xr + j - stride, rb1);
  }
  // Up to three columns in the middle remain, or the whole band when the width is below 4. They go
  // onto the first left sums.
  for (; a < b; ++a) {
    const __m512 m = _mm512_loadu_ps(band + a * kLanes);
    la0 = fmadd_broadcast(m, xl + a * stride, la0);
    ra0 = fmadd_broadcast(m, xr + a * stride, ra0);
  }
  const __m512 l = _mm512_add_ps(_mm512_add_ps(la0, la1), _mm512_add_ps(lb0, lb1));
  const __m512 r = _mm512_add_ps(_mm512_add_ps(ra0, ra1), _mm512_add_ps(rb0, rb1));
  // Indices 0 to 15 pick lanes of l and 16 to 31 lanes of r, so 0, 16, 1, 17 reads l0, r0, l1, r1.
  // The first table makes outputs 0 to 7, the second outputs 8 to 15.
  const __m512i first = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i second = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  _mm512_storeu_ps(o, _mm512_permutex2var_ps(l, first, r));
  _mm512_storeu_ps(o + 16, _mm512_permutex2var_ps(l, second, r));
}

// block_avx512 for two blocks at once, with the same sums in the same order
// for each (so each block's outputs are bit for bit what block_avx512 gives):
// the FMAs are the limit there, and half of its loads are of the band.
__attribute__((target("avx512f,avx2,fma"))) void block_pair_avx512(const float* band, std::size_t width,
                                                                    std::size_t stride, std::size_t step,
                                                                    const float* xl, const float* xr,
                                                                    float* o) noexcept {
  // The second block uses the same band on input that starts step frames later; the two input
  // ranges may overlap, as they are only read.
  const float* yl = xl + step;
  const float* yr = xr + step;
  __m512 la0 = _mm512_setzero_ps(), la1 = la0, ra0 = la0, ra1 = la0, lb0 = la0, lb1 = la0, rb0 = la0, rb1 = la0;
  // The s sums are the second block's left channel and the t sums its right. The 16 sums and four
  // band columns take 20 registers.
  __m512 sa0 = la0, sa1 = la0, ta0 = la0, ta1 = la0, sb0 = la0, sb1 = la0, tb0 = la0, tb1 = la0;
  std::size_t a = 0, b = width;
  // This walk, the tail loop and the final additions must stay in step with block_avx512. A
  // different order or grouping in one of them would break the bit-for-bit match between a pair
  // and two single blocks.
  for (; a + 4 <= b; a += 2, b -= 2) {
    const float* ma = band + a * kLanes;
    const float* mb = band + (b - 2) * kLanes;
    const __m512 m0 = _mm512_loadu_ps(ma), m1 = _mm512_loadu_ps(ma + kLanes);
    const __m512 m2 = _mm512_loadu_ps(mb + kLanes), m3 = _mm512_loadu_ps(mb);
    const std::size_t i = a * stride, i1 = i + stride, j = (b - 1) * stride, j1 = j - stride;
    // Each loaded column serves four multiply-adds, left and right of both blocks, before the next
    // column's turn.
    la0 = fmadd_broadcast(m0, xl + i, la0);
    ra0 = fmadd_broadcast(m0, xr + i, ra0);
    sa0 = fmadd_broadcast(m0, yl + i, sa0);
    ta0 = fmadd_broadcast(m0, yr + i, ta0);
    la1 = fmadd_broadcast(m1, xl + i1, la1);
    ra1 = fmadd_broadcast(m1, xr + i1, ra1);
    sa1 = fmadd_broadcast(m1, yl + i1, sa1);
    ta1 = fmadd_broadcast(m1, yr + i1, ta1);
    lb0 = fmadd_broadcast(m2, xl + j, lb0);
    rb0 = fmadd_broadcast(m2, xr + j, rb0);
    sb0 = fmadd_broadcast(m2, yl + j, sb0);
    tb0 = fmadd_broadcast(m2, yr + j, tb0);
    lb1 = fmadd_broadcast(m3, xl + j1, lb1);
    rb1 = fmadd_broadcast(m3, xr + j1, rb1);
    sb1 = fmadd_broadcast(m3, yl + j1, sb1);
    tb1 = fmadd_broadcast(m3, yr + j1, tb1);
  }
  // The middle columns go onto the first left-edge sums of each block, as in the single version.
  for (; a < b; ++a) {
    const __m512 m = _mm512_loadu_ps(band + a * kLanes);
    const std::size_t i = a * stride;
    la0 = fmadd_broadcast(m, xl + i, la0);
    ra0 = fmadd_broadcast(m, xr + i, ra0);
    sa0 = fmadd_broadcast(m, yl + i, sa0);
    ta0 = fmadd_broadcast(m, yr + i, ta0);
  }
  const __m512i first = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i second = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  const __m512 l = _mm512_add_ps(_mm512_add_ps(la0, la1), _mm512_add_ps(lb0, lb1));
  const __m512 r = _mm512_add_ps(_mm512_add_ps(ra0, ra1), _mm512_add_ps(rb0, rb1));
  _mm512_storeu_ps(o, _mm512_permutex2var_ps(l, first, r));
  _mm512_storeu_ps(o + 16, _mm512_permutex2var_ps(l, second, r));
  const __m512 sl = _mm512_add_ps(_mm512_add_ps(sa0, sa1), _mm512_add_ps(sb0, sb1));
  const __m512 sr = _mm512_add_ps(_mm512_add_ps(ta0, ta1), _mm512_add_ps(tb0, tb1));
  // The second block's 16 frames follow the first's 32 floats, so o must have room for 64.
  _mm512_storeu_ps(o + 32, _mm512_permutex2var_ps(sl, first, sr));
  _mm512_storeu_ps(o + 48, _mm512_permutex2var_ps(sl, second, sr));
}

std::size_t split_channels_sse2(const float* in, std::size_t frames, float* l, float* r) noexcept {
  std::size_t i = 0;
  // Takes whole groups of four frames only, so it never reads or writes past the given count: 10
  // frames give 8, and fewer than 4 give 0 with nothing written.
  for (; i + 4 <= frames; i += 4) {
    const __m128 a = _mm_loadu_ps(in + 2 * i), b = _mm_loadu_ps(in + 2 * i + 4);
    // a holds l0 r0 l1 r1 and b holds l2 r2 l3 r3. Lanes 0 and 2 of each make the left plane,
    // lanes 1 and 3 the right.
    _mm_storeu_ps(l + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(r + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  return i;
}

}  // namespace tarvik::sinc_kernels

#endif  // TARVIK_SINC_X86
