/*
 * Checks the conversion of deck tracks to the 48 kHz output at two levels. The deck resampler is
 * read frame by frame, each delivered frame followed by a consume call, and is tried for accepted
 * rates, delay, restart after a seek, length, and pending or failing sources. The converter
 * beneath it takes exactly the input it asks for and gives 128 stereo frames per call; its plans
 * and inner loops are held against each other. Generated tones and repeatable noise serve as
 * input, so expected values are computed or come from a second run. The last test measures
 * distortion and the suppression of tones above the output band.
 */
#include "mixer/resampling.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "mixer/deck.h"
#include "tests/support/tone_measure.h"

using namespace tarvik;

namespace resampler_test {
namespace {

// The delays, restart frames and plans in the tables below are worked out for this output rate.
// With 44,100 Hz it reduces to 147 source frames for 160 output frames, the pair most examples
// here rest on.
constexpr std::uint32_t kOut = 48000;

// Formats a number for the printed table. to_chars writes no terminating zero, so the string's
// length comes from the end pointer it returns.
std::string fixed(double v, int digits) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
  return std::string(buf, r.ptr);
}

// Left: sine of amplitude a at f Hz; right: the same frequency at half the
// amplitude and a quarter period later, so the channels cannot be swapped unseen.
DeckTrack sine_track(std::uint32_t rate, double f, std::size_t n, double a = 0.5) {
  DeckTrack t;
  t.sample_rate = rate;
  t.frames.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double ph = 2.0 * std::numbers::pi * f * static_cast<double>(i) / rate;
    t.frames[i] = {static_cast<float>(a * std::sin(ph)), static_cast<float>(0.5 * a * std::cos(ph))};
  }
  return t;
}

// Broadband material: two tones and deterministic noise.
DeckTrack music_track(std::uint32_t rate, std::size_t n) {
  // The noise is a 32-bit generator with a fixed seed that wraps on overflow, so each call with
  // the same arguments gives the same track. Its top 24 bits become -0.5 to 0.5, which keeps the
  // left channel within 0.4 and the right within 0.35, clear of full scale.
  DeckTrack t;
  t.sample_rate = rate;
  t.frames.resize(n);
  std::uint32_t s = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    const float noise = static_cast<float>(s >> 8) / 16777216.0f - 0.5f;
    const double x = static_cast<double>(i) / rate;
    t.frames[i] = {static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440 * x)) + 0.2f * noise,
                   static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 3000 * x)) - 0.1f * noise};
  }
  return t;
}

// Everything the resampler delivers until End (at most `limit` frames),
// retrying Pending answers.
std::vector<Frame> drain(DeckResampler& r, DeckTrack& t, std::size_t limit = SIZE_MAX) {
  std::vector<Frame> out;
  // Counts the Pending answers of the whole drain, not those in a row. The bound turns a source
  // that never gets ready into a failed test instead of an endless loop.
  int pending = 0;
  while (out.size() < limit) {
    const FrameRead f = resample_deck(r, t);
    if (f.kind == FrameReadKind::End) break;
    if (f.kind == FrameReadKind::Pending) {
      if (++pending > 100000) ADD_FAILURE() << "stuck in Pending";
      if (pending > 100000) break;
      continue;
    }
    if (f.kind == FrameReadKind::Failed) {
      ADD_FAILURE() << "Failed after " << out.size() << " frames";
      break;
    }
    // A resampled read carries the same frame twice, where a plain source gives a frame and its
    // successor: the output is already at the engine's rate, so there is nothing left to
    // interpolate between.
    EXPECT_EQ(f.first, f.second);
    out.push_back(f.first);
    consume_resampled_frame(r);
  }
  return out;
}

// Picks one channel out of frames from..to-1 as doubles for the tone measurements. A range past
// the end is cut at the last frame instead of being read.
std::vector<double> channel(const std::vector<Frame>& v, bool right, std::size_t from, std::size_t to) {
  std::vector<double> x;
  for (std::size_t i = from; i < to && i < v.size(); ++i) x.push_back(right ? v[i].right : v[i].left);
  return x;
}

// A streaming source over fixed frames that is not ready at first for every
// seventh frame it is asked for, and can be made to fail.
class FlakyStream final : public StreamingSource {
 public:
  explicit FlakyStream(std::vector<Frame> frames) : frames_(std::move(frames)) {}
  std::uint64_t streaming_length() const noexcept override { return frames_.size(); }
  // Offers no window, so the frames of this source come out of streaming_read_frame alone, where
  // the pending and failing answers are made.
  std::optional<std::pair<Frame, Frame>> streaming_fetch_window(std::uint64_t) noexcept override { return {}; }
  // Failure is decided first, then Pending, then End. Frames 3, 10, 17 and so on answer Pending
  // once; asking for the same index again straight away delivers it, because last_pending_
  // remembers it. The last frame is paired with itself, as it has no successor.
  FrameRead streaming_read_frame(std::uint64_t index) noexcept override {
    ++reads;
    if (fail_from && index >= *fail_from) return FrameRead::failed();
    if (index % 7 == 3 && index != last_pending_) {
      last_pending_ = index;
      ++pendings;
      return FrameRead::pending();
    }
    if (index >= frames_.size()) return FrameRead::end();
    return FrameRead::frames(frames_[index], frames_[std::min<std::size_t>(index + 1, frames_.size() - 1)]);
  }
  std::uint64_t streaming_decoded_frames() const noexcept override { return frames_.size(); }
  void streaming_set_position(std::uint64_t index) noexcept override { set_positions.push_back(index); }
  std::optional<std::string> streaming_take_error() override { return {}; }

  // Empty means no failure. Once set, each read at this index or later fails, even one that would
  // have been Pending.
  std::optional<std::uint64_t> fail_from;
  // Each position the stream was told to decode from, in order, so a test can check both the value
  // and the number of calls.
  std::vector<std::uint64_t> set_positions;
  std::uint64_t reads = 0, pendings = 0;

 private:
  std::vector<Frame> frames_;
  // Starts at a value that is no index of a real frame, so frame 3 is held back the first time it
  // is asked for.
  std::uint64_t last_pending_ = UINT64_MAX;
};

}  // namespace

// ---- building ----

TEST(DeckResamplerBuild, AcceptsRatiosFrom1Over256To256) {
  // Both limits are tried from both sides: 48,000 / 188 is 255.3 and builds, 48,000 / 187 is 256.7
  // and does not; 12,288,000 Hz is exactly 256 times the output rate and builds, one hertz more
  // does not. A rate of zero on either side gives null.
  struct Case {
    std::uint32_t in, out;
    bool built;
  } cases[] = {
      {44100, kOut, true},    {8000, kOut, true},     {192000, kOut, true},  {11127, kOut, true},
      {100, kOut, false},     {0, kOut, false},       {44100, 0, false},     {188, kOut, true},
      {187, kOut, false},     {12288000, kOut, true}, {12288001, kOut, false}, {1000, 256000, true},
  };
  for (auto c : cases) EXPECT_EQ(build_deck_resampler(c.in, c.out) != nullptr, c.built) << c.in << " -> " << c.out;
}

// The delay is 128 source frames expressed in output frames: 128 * 48,000 / 44,100 = 139.3 gives
// 139, and 128 / 256 = 0.5 gives 0. A new resampler has to skip just that many outputs, so that
// its first delivered frame is source time zero.
TEST(DeckResamplerBuild, DelayIsHalfTheSincTimesTheRatioTruncated) {
  struct Case {
    std::uint32_t in;
    std::uint64_t delay;
  } cases[] = {{44100, 139}, {22050, 278}, {8000, 768}, {96000, 64}, {192000, 32}, {11127, 552}, {12288000, 0}};
  for (auto c : cases) {
    auto r = build_deck_resampler(c.in, kOut);
    ASSERT_TRUE(r) << c.in;
    EXPECT_EQ(r->delay, c.delay) << c.in;
    EXPECT_EQ(r->skip, c.delay) << c.in;
    const double ratio = static_cast<double>(kOut) / c.in;
    // Room for 128 frames plus what one chunk of 128 outputs consumes, rounded up, plus two, times
    // two channels. At 44,100 Hz that is 2 * (128 + 118 + 2) = 496 floats.
    EXPECT_EQ(r->input.size(), 2 * (128 + static_cast<std::size_t>(std::ceil(128 / ratio)) + 2)) << c.in;
    EXPECT_EQ(r->output.size(), 256u);
  }
}

// ---- repositioning ----

TEST(DeckResamplerReposition, RestartsBeforeTheTargetOnAWholeOutputFrame) {
  // The skip is the delay plus the distance from the restart to the target. Source frame 43,512 is
  // 296 * 147 and so output frame 296 * 160 = 47,360; the skip is 139 + 48,000 - 47,360 = 779. A
  // restart between two whole output frames would shift the filter's phases against those of
  // continuous playing.
  struct Case {
    std::uint32_t in;
    std::uint64_t f, next_input, skip;
  } cases[] = {
      {44100, 48000, 43512, 779},  // 44,100 - 512 = 43,588, down to a multiple of 147
      {44100, 500, 0, 639},        // within the first 512 source frames: from the start
      {44100, 0, 0, 139},
      {96000, 48000, 95488, 64 + 48000 - 47744},
      {8000, 48000, 7488, 768 + 48000 - 44928},
  };
  for (auto c : cases) {
    auto r = build_deck_resampler(c.in, kOut);
    ASSERT_TRUE(r);
    reposition_deck_resampler(*r, c.f);
    EXPECT_EQ(r->next_input, c.next_input) << c.in << " F=" << c.f;
    EXPECT_EQ(resampler_next_input(*r), c.next_input);
    EXPECT_EQ(r->skip, c.skip) << c.in << " F=" << c.f;
    // The counter stands at the target at once, although the run-in has not been rendered yet: it
    // counts delivered frames, and skipped ones are not delivered.
    EXPECT_EQ(r->output_counter, c.f);
    // Input collected for the old place and the unread rest of the last chunk must go, or they
    // would be heard after the seek.
    EXPECT_EQ(r->input_fill, 0u);
    EXPECT_EQ(r->chunk_index, 0u);
    EXPECT_EQ(r->chunk_length, 0u);
  }
}

// The output after a repositioning to F is the continuous output from F on.
TEST(DeckResamplerReposition, SeekLandsSampleExactly) {
  for (std::uint32_t rate : {44100u, 11127u, 8000u, 96000u, 192000u, 22050u}) {
    DeckTrack t = music_track(rate, rate);  // one second
    auto whole = build_deck_resampler(rate, kOut);
    ASSERT_TRUE(whole);
    const std::vector<Frame> continuous = drain(*whole, t);
    ASSERT_EQ(continuous.size(), resampled_length(rate, rate, kOut)) << rate;
    const std::uint64_t n = continuous.size();
    // Targets near the start fall in the case that restarts at source frame 0; n - 100 and n - 1
    // check that the end stays in place, with 100 frames and one frame left. For 11,127 Hz the
    // reduced ratio is 3,709 to 16,000, so restarts lie far apart: target 30,001 starts at source
    // frame 3,709, output 16,000, and skips 552 + 14,001 frames.
    for (std::uint64_t f : {std::uint64_t{1}, std::uint64_t{700}, std::uint64_t{12345}, std::uint64_t{30001},
                            n - 100, n - 1}) {
      auto r = build_deck_resampler(rate, kOut);
      reposition_deck_resampler(*r, f);
      const std::vector<Frame> got = drain(*r, t, 300);
      ASSERT_EQ(got.size(), std::min<std::uint64_t>(300, n - f)) << rate << " F=" << f;
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_NEAR(got[i].left, continuous[f + i].left, 1e-6f) << rate << " F=" << f << " +" << i;
        ASSERT_NEAR(got[i].right, continuous[f + i].right, 1e-6f) << rate << " F=" << f << " +" << i;
      }
      EXPECT_EQ(r->output_counter, f + got.size());
    }
  }
}

// ---- frame reads ----

TEST(DeckResamplerFrames, EndComesAfterCeilLengthTimesRatioFrames) {
  struct Case {
    std::uint32_t in;
    std::size_t length;
  } cases[] = {{8000, 1001}, {11127, 3333}, {44100, 44101}, {96000, 999}, {192000, 12347}, {22050, 7}};
  for (auto c : cases) {
    Deck d = deck_new(kOut, true);
    load_deck_track(d, sine_track(c.in, 440, c.length));
    ASSERT_TRUE(d.resampler) << c.in;
    d.playing = true;
    std::uint64_t frames = 0;
    // The limit on delivered frames ends the loop for a deck that would never report End.
    while (d.playing && frames < 10'000'000) {
      const FrameRead r = next_deck_frame(d);
      ASSERT_NE(r.kind, FrameReadKind::Failed);
      if (r.kind == FrameReadKind::End) break;
      if (r.kind != FrameReadKind::Frames) continue;
      read_deck_frame(d, r, kOut);
      ++frames;
    }
    // Rounded up in integers, free of floating-point error: 7 frames at 22,050 Hz make 15.2 and so
    // 16 outputs, and 3,333 frames at 11,127 Hz lie just below 14,378.
    const std::uint64_t expected = (static_cast<std::uint64_t>(c.length) * kOut + c.in - 1) / c.in;
    EXPECT_EQ(frames, expected) << c.in;
    // The position stops at the track's length although the last output may lie past it: 16
    // outputs at 22,050 Hz would be source frame 7.35, yet the deck reports 7.
    EXPECT_EQ(d.position, static_cast<double>(c.length)) << c.in;
    EXPECT_FALSE(d.playing);
    // End is lasting: asking the resampler again after the deck has stopped gives End once more.
    EXPECT_EQ(resample_deck(*d.resampler, *d.track).kind, FrameReadKind::End);
  }
}

// Delivered frame n is the source at time n / 48,000: the delay is skipped
// exactly, and the deck's position follows the output count.
TEST(DeckResamplerFrames, OutputFrameNIsSourceTimeNOverOutputRate) {
  for (std::uint32_t rate : {8000u, 44100u, 192000u, 11127u}) {
    const double f = 440.0;
    DeckTrack t = sine_track(rate, f, rate / 2);
    Deck d = deck_new(kOut, true);
    load_deck_track(d, std::move(t));
    d.playing = true;
    std::vector<Frame> out;
    for (int i = 0; i < 20000; ++i) {
      const FrameRead r = next_deck_frame(d);
      ASSERT_EQ(r.kind, FrameReadKind::Frames) << rate << " at " << i;
      out.push_back(read_deck_frame(d, r, kOut));
      ASSERT_DOUBLE_EQ(d.position, static_cast<double>(i + 1) * rate / kOut);
    }
    // Away from the track's start, where the history holds silence.
    double worst = 0.0;
    // At 8,000 Hz the whole sinc of 256 source frames spans 1,536 outputs, so from 2,000 on no
    // output touches the silence before the track.
    for (std::size_t n = 2000; n < out.size(); ++n) {
      const double ph = 2.0 * std::numbers::pi * f * static_cast<double>(n) / kOut;
      worst = std::max({worst, std::fabs(out[n].left - 0.5 * std::sin(ph)),
                        std::fabs(out[n].right - 0.25 * std::cos(ph))});
    }
    // Tight enough to show a delay wrong by a single frame: at 440 Hz and amplitude 0.5 that would
    // be an error of up to 0.029.
    EXPECT_LT(worst, 2e-5) << rate;
  }
}

TEST(DeckResamplerFrames, StreamingPendingKeepsCollectedInputAndFailurePassesOn) {
  const std::uint32_t rate = 44100;
  DeckTrack decoded = music_track(rate, 30000);
  // The same material from memory is the reference; the stream must match it exactly, not within a
  // tolerance, since waiting may not change which samples enter the filter.
  auto reference = build_deck_resampler(rate, kOut);
  const std::vector<Frame> expected = drain(*reference, decoded);

  auto stream = std::make_unique<FlakyStream>(decoded.frames);
  FlakyStream* s = stream.get();
  DeckTrack streaming;
  streaming.sample_rate = rate;
  streaming.source = std::move(stream);
  auto r = build_deck_resampler(rate, kOut);
  std::uint64_t pendings = 0;
  std::vector<Frame> got;
  for (;;) {
    const FrameRead f = resample_deck(*r, streaming);
    if (f.kind == FrameReadKind::End) break;
    ASSERT_NE(f.kind, FrameReadKind::Failed);
    if (f.kind == FrameReadKind::Pending) {
      ++pendings;
      continue;
    }
    got.push_back(f.first);
    consume_resampled_frame(*r);
  }
  EXPECT_GT(pendings, 100u);
  // Each Pending of the source comes through as exactly one Pending of the resampler: it neither
  // retries on its own nor hides the answer.
  EXPECT_EQ(pendings, s->pendings);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << i;
  // Beyond the length the source is not asked: silence is fed instead.
  EXPECT_LE(s->reads, 30000u + s->pendings);

  // A failing source fails the read.
  s->fail_from = 5000;
  // Starts the same resampler over after its End, so the failure is met on the way through the
  // track. Source frame 5,000 is needed before output 5,443, well within the 20,000 tries even
  // with the Pending answers among them.
  reposition_deck_resampler(*r, 0);
  FrameRead last;
  for (int i = 0; i < 20000; ++i) {
    last = resample_deck(*r, streaming);
    if (last.kind == FrameReadKind::Failed) break;
    if (last.kind == FrameReadKind::Frames) consume_resampled_frame(*r);
  }
  EXPECT_EQ(last.kind, FrameReadKind::Failed);
}

TEST(DeckResamplerFrames, DeckSeekTellsTheStreamWhereToDecode) {
  auto stream = std::make_unique<FlakyStream>(music_track(44100, 100000).frames);
  FlakyStream* s = stream.get();
  DeckTrack t;
  t.sample_rate = 44100;
  t.source = std::move(stream);
  Deck d = deck_new(kOut, true);
  load_deck_track(d, std::move(t));
  ASSERT_TRUE(d.resampler);
  seek_deck(d, 1.0);
  ASSERT_EQ(s->set_positions.size(), 1u);
  // The stream is sent to the start of the run-in, not to the target at 44,100: the filter needs
  // the frames before the target. The deck's position shows the target all the same.
  EXPECT_EQ(s->set_positions[0], 43512u);
  EXPECT_DOUBLE_EQ(d.position, 44100.0);
  EXPECT_EQ(d.resampler->skip, 779u);
  // A seek to the end lands on the last output frame count and stops.
  seek_deck(d, 100.0);
  // 100 s lies far past this track of about 2.3 s, so the target is cut to 108,844, the output
  // length rounded up. Playing from there gives End at once, not a last frame.
  EXPECT_EQ(d.resampler->output_counter, resampled_length(100000, 44100, kOut));
  d.playing = true;
  EXPECT_EQ(next_deck_frame(d).kind, FrameReadKind::End);
}

// ---- the converter itself ----

TEST(SincConverter, InputDemandStaysWithinItsMaximumAndMatchesTheRatio) {
  // Only the amount of input matters here, so the signal is constant. 200 chunks of 128 outputs at
  // 44,100 Hz consume 23,520 source frames, apart from the start. The tolerance grows with the
  // ratio because one output step at 12,288,000 Hz is already 256 source frames.
  struct Case {
    std::uint32_t in, out;
  } cases[] = {{44100, kOut}, {12288000, kOut}, {1000, 256000}, {11127, kOut}, {192000, kOut}, {48000, kOut}};
  for (auto c : cases) {
    auto conv = SincConverter::create(c.in, c.out);
    ASSERT_TRUE(conv);
    std::vector<float> in(conv->input_frames_max() * 2, 0.25f), out(256);
    std::uint64_t total = 0;
    const int chunks = 200;
    for (int k = 0; k < chunks; ++k) {
      const std::size_t n = conv->input_frames_next();
      // Callers size their buffer once from the maximum, so a larger demand in any chunk would run
      // past it.
      ASSERT_LE(n, conv->input_frames_max()) << c.in;
      ASSERT_TRUE(conv->process(std::span(in).first(2 * n), out));
      total += n;
    }
    // After the start the taps reach 128 frames past the last output's time.
    const double consumed = static_cast<double>(chunks) * 128.0 * c.in / c.out;
    EXPECT_NEAR(static_cast<double>(total), consumed + 128.0 - conv->output_delay() * double(c.in) / c.out,
                2.0 + double(c.in) / c.out)
        << c.in;
  }
}

TEST(SincConverter, RefusesTheWrongInputLength) {
  auto conv = SincConverter::create(44100, kOut);
  ASSERT_TRUE(conv);
  std::vector<float> in(conv->input_frames_max() * 2), out(256);
  const std::size_t n = conv->input_frames_next();
  // One frame too few is refused, and so is room for 127 output frames instead of 128. Neither
  // call may advance the converter: after an error the caller can offer the same input again.
  auto r = conv->process(std::span(in).first(2 * (n - 1)), out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ConvertError::WrongInputLength);
  auto small = conv->process(std::span(in).first(2 * n), std::span(out).first(254));
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error(), ConvertError::OutputTooSmall);
  EXPECT_EQ(conv->input_frames_next(), n);  // nothing was taken
}

// The inner loops (scalar, SSE2, AVX2+FMA, AVX-512), the cached and interpolated
// kernels, and a reset converter all give the same output.
TEST(SincConverter, KernelsAndPathsAgree) {
  // The track must outlast the run, which indexes it without a bounds check: 100 chunks take about
  // 11,760 source frames plus the 128 the taps reach ahead.
  const DeckTrack t = music_track(44100, 20000);
  // Takes the converter by value, so each run works on a copy and leaves the caller's converter as
  // it was.
  auto run = [&](SincConverter c) {
    std::vector<float> in(c.input_frames_max() * 2), out(256), all;
    std::size_t pos = 0;
    for (int k = 0; k < 100; ++k) {
      const std::size_t n = c.input_frames_next();
      for (std::size_t i = 0; i < n; ++i, ++pos) {
        in[2 * i] = t.frames[pos].left;
        in[2 * i + 1] = t.frames[pos].right;
      }
      EXPECT_TRUE(c.process(std::span(in).first(2 * n), out));
      all.insert(all.end(), out.begin(), out.end());
    }
    return all;
  };
  auto base = SincConverter::create(44100, kOut, SincConverter::Plan::Phases);
  ASSERT_TRUE(base && base->plan() == SincConverter::Plan::Phases);
  const std::vector<float> ref = run(*base);
  using Plan = SincConverter::Plan;
  for (Plan plan : {Plan::Blocks, Plan::Phases, Plan::Interpolated}) {
    for (auto k : {SincConverter::Kernel::Scalar, SincConverter::Kernel::Sse2, SincConverter::Kernel::Avx2,
                   SincConverter::Kernel::Avx512}) {
      auto c = SincConverter::create(44100, kOut, plan);
      ASSERT_EQ(c->plan(), plan);
      // A false answer means this processor lacks the loop; the plan's other loops are still
      // compared.
      if (!c->set_kernel(k)) continue;  // not on this processor
      const std::vector<float> got = run(*c);
      ASSERT_EQ(got.size(), ref.size());
      for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], ref[i], 2e-6f) << c->kernel_name() << ", " << c->plan_name() << ", " << i;
    }
  }
  // Reset: the same again.
  std::vector<float> in(base->input_frames_max() * 2, 0.7f), out(256);
  // Fills the converter itself, not a copy, with a loud constant that would show up in the next
  // run if reset left any of it behind. The same loop on the same input must then repeat bit for
  // bit, so the comparison is exact.
  base->process(std::span(in).first(2 * base->input_frames_next()), out);
  base->reset();
  EXPECT_EQ(run(*base), ref);
}

// Which plan a rate pair gets: blocks when runs of 16 outputs start at few
// phases, cached rows up to 1,024 phases, interpolation beyond.
TEST(SincConverter, PlanFollowsThePhaseCount) {
  using Plan = SincConverter::Plan;
  // 44,100 Hz has 160 phases, and runs of 16 start at 10 of them; 11,025 Hz has 640 and 40 starts.
  // 47,360 Hz has only 75 phases, but 75 shares no factor with 16, so runs start at each of them
  // and rows are used. 11,127 Hz has 16,000, beyond the 1,024 that are cached.
  struct Case {
    std::uint32_t in;
    Plan plan;
  } cases[] = {{44100, Plan::Blocks}, {96000, Plan::Blocks},  {192000, Plan::Blocks}, {8000, Plan::Blocks},
               {11025, Plan::Blocks}, {47360, Plan::Phases},  {11127, Plan::Interpolated}};
  for (auto c : cases) {
    auto conv = SincConverter::create(c.in, kOut);
    ASSERT_TRUE(conv) << c.in;
    EXPECT_EQ(conv->plan(), c.plan) << c.in << ": " << conv->plan_name();
  }
}

// The block plan against one output at a time, over rate pairs with one to 40
// block shapes, including the frames before `first_wanted` (zero) and a reset.
TEST(SincConverter, BlocksAgreeWithRows) {
  for (std::uint32_t rate : {8000u, 22050u, 32000u, 11025u, 96000u, 192000u}) {
    const DeckTrack t = music_track(rate, rate / 2);
    auto blocks = SincConverter::create(rate, kOut);
    auto rows = SincConverter::create(rate, kOut, SincConverter::Plan::Phases);
    ASSERT_TRUE(blocks && rows) << rate;
    ASSERT_EQ(blocks->plan(), SincConverter::Plan::Blocks) << rate;
    // The second round feeds the same input from the track's start into the reset converters.
    for (int round = 0; round < 2; ++round) {
      std::vector<float> in(blocks->input_frames_max() * 2), ob(256), orow(256);
      std::size_t pos = 0;
      for (int k = 0; k < 60; ++k) {
        const std::size_t n = blocks->input_frames_next();
        // Both plans are fed from one buffer, so they have to ask for the same number of frames in
        // each chunk.
        ASSERT_EQ(n, rows->input_frames_next()) << rate;
        for (std::size_t i = 0; i < n; ++i, ++pos) {
          in[2 * i] = pos < t.frames.size() ? t.frames[pos].left : 0.0f;
          in[2 * i + 1] = pos < t.frames.size() ? t.frames[pos].right : 0.0f;
        }
        // Frame 37 is the sixth output of the third block of 16, so a block has to be delivered in
        // part. In the interleaved output the frames before it are floats 0 to 73.
        const std::size_t first_wanted = k == 3 ? 37 : 0;  // mid-block
        ASSERT_TRUE(blocks->process(std::span(in).first(2 * n), ob, first_wanted));
        ASSERT_TRUE(rows->process(std::span(in).first(2 * n), orow, first_wanted));
        for (std::size_t i = 0; i < 256; ++i) {
          if (i < 2 * first_wanted) {
            ASSERT_EQ(ob[i], 0.0f) << rate << " chunk " << k << " " << i;
          }
          ASSERT_NEAR(ob[i], orow[i], 2e-6f) << rate << " chunk " << k << " " << i;
        }
      }
      blocks->reset();
      rows->reset();
    }
  }
}

// Rates with one phase go through the blocks two at a time: every inner
// loop agrees with one output at a time there too, including a first wanted
// frame at the second block of a pair and inside one.
TEST(SincConverter, PairedBlocksAgreeWithRowsForEveryKernel) {
  for (std::uint32_t rate : {96000u, 192000u}) {
    const DeckTrack t = music_track(rate, rate / 4);
    for (auto k : {SincConverter::Kernel::Scalar, SincConverter::Kernel::Sse2, SincConverter::Kernel::Avx2,
                   SincConverter::Kernel::Avx512}) {
      auto blocks = SincConverter::create(rate, kOut);
      auto rows = SincConverter::create(rate, kOut, SincConverter::Plan::Phases);
      ASSERT_TRUE(blocks && rows) << rate;
      // Only the block converter changes its loop; the rows keep their default one and stay the
      // fixed measure.
      if (!blocks->set_kernel(k)) continue;  // not on this processor
      std::vector<float> in(blocks->input_frames_max() * 2), ob(256), orow(256);
      std::size_t pos = 0;
      for (int chunk = 0; chunk < 40; ++chunk) {
        const std::size_t n = blocks->input_frames_next();
        for (std::size_t i = 0; i < n; ++i, ++pos) {
          in[2 * i] = pos < t.frames.size() ? t.frames[pos].left : 0.0f;
          in[2 * i + 1] = pos < t.frames.size() ? t.frames[pos].right : 0.0f;
        }
        // A pair covers 32 outputs: 16 leaves out the first block of the first pair, and 40 lies
        // in the middle of the first block of the second pair (32 to 63).
        const std::size_t first_wanted = chunk == 2 ? 16 : chunk == 5 ? 40 : 0;
        ASSERT_TRUE(blocks->process(std::span(in).first(2 * n), ob, first_wanted));
        ASSERT_TRUE(rows->process(std::span(in).first(2 * n), orow, first_wanted));
        for (std::size_t i = 0; i < 256; ++i) {
          if (i < 2 * first_wanted) {
            ASSERT_EQ(ob[i], 0.0f) << rate << " " << blocks->kernel_name() << " " << i;
          }
          ASSERT_NEAR(ob[i], orow[i], 2e-6f) << rate << " " << blocks->kernel_name() << " chunk " << chunk << " " << i;
        }
      }
    }
  }
}

// ---- quality ----

TEST(SincConverterQuality, SineThroughTheRateTable) {
  struct Case {
    std::uint32_t in;
    double high_hz;  // a second tone: above the output band when downsampling, near the top of the band otherwise
  } cases[] = {{22050, 9000}, {44100, 19000}, {88200, 30000}, {96000, 30000}, {11127, 4400}, {192000, 30000}};
  std::puts("rate    1 kHz out (Hz)   THD+N L / R (dB)     high tone   left after resampling (dB)");
  for (auto c : cases) {
    // 1 kHz at -6 dBFS.
    DeckTrack t = sine_track(c.in, 1000.0, c.in / 2);
    auto r = build_deck_resampler(c.in, kOut);
    ASSERT_TRUE(r);
    const std::vector<Frame> out = drain(*r, t);
    // Cuts 2,000 frames off both ends, where the sinc reaches into the silence around the track
    // and would count as distortion. At 11,127 Hz, the longest sinc in this table, it spans about
    // 1,104 outputs.
    const std::size_t from = 2000, to = out.size() - 2000;
    const auto left = test::fit_tone(channel(out, false, from, to), kOut, 1000.0);
    const auto right = test::fit_tone(channel(out, true, from, to), kOut, 1000.0);
    EXPECT_NEAR(left.frequency_hz, 1000.0, 1e-4) << c.in;
    EXPECT_NEAR(right.frequency_hz, 1000.0, 1e-4) << c.in;
    EXPECT_NEAR(left.amplitude, 0.5, 1e-4) << c.in;
    EXPECT_NEAR(right.amplitude, 0.25, 1e-4) << c.in;
    EXPECT_LT(left.thdn_db, -100.0) << c.in;
    EXPECT_LT(right.thdn_db, -100.0) << c.in;

    // The second tone: one above 24 kHz must vanish (at least 90 dB down,
    // measured over the whole band); one inside the band must come out clean.
    DeckTrack h = sine_track(c.in, c.high_hz, c.in / 2);
    auto rh = build_deck_resampler(c.in, kOut);
    const std::vector<Frame> hout = drain(*rh, h);
    const auto hl = channel(hout, false, from, hout.size() - 2000);
    double high_db;
    // A tone above 24 kHz has no place of its own in the output: 30 kHz would fold down to 18 kHz.
    // So the level of all that is left is measured against the input amplitude of 0.5, instead of
    // fitting a tone at its frequency.
    if (c.high_hz > kOut / 2.0) {
      high_db = test::level_db(hl, 0.5);
      EXPECT_LT(high_db, -90.0) << c.in;
    } else {
      high_db = test::fit_tone(hl, kOut, c.high_hz).thdn_db;
      EXPECT_LT(high_db, -100.0) << c.in;
    }
    std::puts((std::to_string(c.in) + "   " + fixed(left.frequency_hz, 6) + "   " + fixed(left.thdn_db, 1) +
               " / " + fixed(right.thdn_db, 1) + "     " + fixed(c.high_hz / 1000.0, 1) + " kHz   " +
               (c.high_hz > kOut / 2.0 ? "level " : "THD+N ") + fixed(high_db, 1))
                  .c_str());
  }
}
}  // namespace resampler_test
