#include "mixer/limiter_gain.h"
#include "mixer/mixer_render.h"
#include "mixer/master.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace tarvik;

namespace limiter_test {
namespace {

constexpr float kCeiling = 0.89125094f;  // -1 dB
constexpr std::size_t kLookahead = 240;  // 5 ms at 48 kHz

MasterLimiter make_limiter(bool lookahead = true) {
  return limiter_new(48000, lookahead, LimiterSettings{5.0f, 100.0f, -1.0f});
}

// Runs a signal of music frames through the limiter (no microphone).
std::vector<Frame> run(MasterLimiter& l, const std::vector<Frame>& in) {
  std::vector<Frame> out;
  out.reserve(in.size());
  for (const Frame& f : in) out.push_back(master_process(l, f, {}, false, false));
  return out;
}

float gain_reduction_db(const MasterLimiter& l) { return -20.0f * std::log10(std::max(l.min_gain, 1e-12f)); }

}  // namespace

TEST(Limiter, CreationSettings) {
  MasterLimiter l = make_limiter();
  EXPECT_EQ(l.lookahead_frames, kLookahead);
  EXPECT_EQ(l.delay_line.size(), kLookahead);
  EXPECT_NEAR(l.ceiling, 0.891f, 0.0005f);
  EXPECT_EQ(l.min_gain, 1.0f);
  ASSERT_TRUE(l.dynamics.has_value());
  EXPECT_EQ(l.dynamics->delay_frames(), kLookahead);

  MasterLimiter off = make_limiter(false);
  EXPECT_EQ(off.lookahead_frames, 0u);
  EXPECT_FALSE(off.dynamics.has_value());
  EXPECT_EQ(limiter_new(44100, true, {}).lookahead_frames, 221u);  // 220.5 rounds up
  EXPECT_EQ(limiter_new(48000, true, {0.1f, 100.0f, -1.0f}).lookahead_frames, 5u);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    LimiterSettings s;
    const char* error;
  };
  const Case bad[] = {
      {{0.05f, 100.0f, -1.0f}, "limiter lookahead_ms must be within 0.1 to 20.0"},
      {{20.5f, 100.0f, -1.0f}, "limiter lookahead_ms must be within 0.1 to 20.0"},
      {{nan, 100.0f, -1.0f}, "limiter lookahead_ms must be within 0.1 to 20.0"},
      {{5.0f, 9.0f, -1.0f}, "limiter release_ms must be within 10.0 to 2000.0"},
      {{5.0f, 2001.0f, -1.0f}, "limiter release_ms must be within 10.0 to 2000.0"},
      {{5.0f, 100.0f, 1.0f}, "limiter ceiling_db must be within -20.0 to 0.0"},
      {{5.0f, 100.0f, -20.5f}, "limiter ceiling_db must be within -20.0 to 0.0"},
  };
  for (const auto& c : bad) {
    auto r = check_limiter_settings(c.s);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
  }
  for (LimiterSettings ok : {LimiterSettings{0.1f, 10.0f, -20.0f}, LimiterSettings{20.0f, 2000.0f, 0.0f}})
    EXPECT_TRUE(check_limiter_settings(ok).has_value());
}

TEST(LimiterDeathTest, OutOfRangeSettingsStopTheProgram) {
  EXPECT_DEATH(limiter_new(48000, true, {0.05f, 100.0f, -1.0f}), "lookahead_ms must be within");
  EXPECT_DEATH(limiter_new(48000, true, {5.0f, 100.0f, 1.0f}), "ceiling_db must be within");
}

TEST(Limiter, ImpulseLeavesAfterTheLookahead) {
  for (float height : {1.0f, 0.5f}) {
    SCOPED_TRACE(height);
    MasterLimiter l = make_limiter();
    std::vector<Frame> in(1000);
    in[0] = {height, -height};
    const auto out = run(l, in);
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (i == kLookahead) continue;
      ASSERT_EQ(out[i], Frame{}) << i;
    }
    if (height > kCeiling) {
      // Brought down to the ceiling by the gain, not left above it.
      EXPECT_NEAR(out[kLookahead].left, kCeiling, 1e-4f);
      EXPECT_LE(out[kLookahead].left, kCeiling);
      EXPECT_NEAR(out[kLookahead].right, -kCeiling, 1e-4f);
    } else {
      EXPECT_EQ(out[kLookahead], (Frame{height, -height}));  // below the ceiling: untouched
    }
  }
}

TEST(Limiter, SquareWaveStaysUnderTheCeiling) {
  MasterLimiter l = make_limiter();
  const std::size_t n = 48000;  // 1 s
  std::uint64_t clamped = 0;
  float max_out = 0.0f, min_gain = 1.0f;
  std::vector<Frame> out;
  for (std::size_t i = 0; i < n + kLookahead; ++i) {
    const float s = i >= n ? 0.0f : ((i / 120) % 2 ? -2.0f : 2.0f);  // 200 Hz
    limiter_begin_block(l);  // one frame per "block" so each frame's meters can be seen
    const std::uint64_t before = l.safety_events;
    const Frame o = master_process(l, {s, s}, {}, false, false);
    // Every safety event here is a ceiling clamp, and every clamp is counted.
    const bool over = l.gain_stage_peak > l.ceiling;
    EXPECT_EQ(l.safety_events - before, over ? 1u : 0u) << i;
    clamped += over;
    max_out = std::max({max_out, std::fabs(o.left), std::fabs(o.right)});
    min_gain = std::min(min_gain, l.min_gain);
    out.push_back(o);
  }
  EXPECT_LE(max_out, kCeiling);
  EXPECT_EQ(l.safety_events, clamped);
  // It limits by lowering the gain: the held level sits at the ceiling, a
  // gain reduction of 20 log10(2 / 0.891) = 7.02 dB.
  EXPECT_NEAR(-20.0f * std::log10(min_gain), 7.02f, 0.01f);
  for (std::size_t i = kLookahead + 1000; i < n; i += 997) EXPECT_NEAR(std::fabs(out[i].left), kCeiling, 1e-4f) << i;
}

TEST(Limiter, NoInputEverExceedsTheCeiling) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  struct Signal {
    const char* name;
    std::function<Frame(std::size_t)> at;
  };
  const Signal signals[] = {
      {"noise x 8", [&](std::size_t) { return Frame{8.0f * u(rng), 8.0f * u(rng)}; }},
      {"bursts", [&](std::size_t i) { return (i % 700) < 3 ? Frame{50.0f, -3.0f} : Frame{0.3f * u(rng), 0.3f}; }},
      {"rising sine", [&](std::size_t i) {
         const float a = 0.01f * static_cast<float>(i % 4800);
         const float s = a * std::sin(static_cast<float>(i) * 0.05f);
         return Frame{s, -s};
       }},
      {"huge", [&](std::size_t i) { return Frame{i % 2 ? 5.0e6f : -5.0e6f, 1.0e6f * u(rng)}; }},
  };
  for (const auto& sig : signals) {
    MasterLimiter l = make_limiter();
    float p = 0.0f;
    for (std::size_t i = 0; i < 48000; ++i) {
      const Frame music = sig.at(i);
      const Frame mic{0.5f * u(rng), 0.5f * u(rng)};
      const Frame o = master_process(l, music, mic, false, false);
      p = std::max({p, std::fabs(o.left), std::fabs(o.right)});
    }
    EXPECT_LE(p, kCeiling) << sig.name;
    EXPECT_GT(p, 0.5f) << sig.name;
  }
}

TEST(Limiter, HardClipWithoutLookahead) {
  MasterLimiter l = make_limiter(false);
  Frame o = master_process(l, {2.0f, -0.5f}, {0.0f, -0.7f}, false, false);
  EXPECT_EQ(o, (Frame{1.0f, -1.0f}));  // no delay, clipped at ±1
  EXPECT_EQ(l.safety_events, 2u);
  o = master_process(l, {0.25f, 0.0f}, {}, false, false);
  EXPECT_EQ(o, (Frame{0.25f, 0.0f}));
  EXPECT_EQ(l.safety_events, 2u);
}

TEST(Limiter, UnsafeSamplesAreReplacedAndCounted) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    Frame music, mic;
    std::uint64_t events;
    float input_peak;
  };
  const Case cases[] = {
      {{nan, 0.0f}, {}, 1, 0.0f},
      {{0.0f, -inf}, {}, 1, 0.0f},
      {{}, {inf, nan}, 2, 0.0f},
      {{2.0e6f, 0.0f}, {}, 1, 1.0e6f},
      {{-2.0e6f, 0.0f}, {0.0f, 0.25f}, 1, 1.0e6f},
      {{0.5f, 0.25f}, {0.25f, 0.0f}, 0, 0.75f},
  };
  for (bool lookahead : {true, false}) {
    for (const auto& c : cases) {
      MasterLimiter l = make_limiter(lookahead);
      limiter_begin_block(l);
      const Frame o = master_process(l, c.music, c.mic, false, false);
      EXPECT_TRUE(std::isfinite(o.left) && std::isfinite(o.right));
      // Without look-ahead the 1e6 sample also counts its clip at ±1.
      const std::uint64_t clip = !lookahead && c.input_peak > 1.0f ? 1 : 0;
      EXPECT_EQ(l.safety_events, c.events + clip);
      EXPECT_EQ(l.input_peak, c.input_peak);
    }
  }
  // A NaN becomes 0 on the way through the delay.
  MasterLimiter l = make_limiter();
  std::vector<Frame> in(kLookahead + 1, Frame{0.25f, 0.25f});
  in[0] = {nan, 0.25f};
  const auto out = run(l, in);
  EXPECT_EQ(out[kLookahead], (Frame{0.0f, 0.25f}));
  EXPECT_EQ(l.safety_events, 1u);
}

TEST(Limiter, MuteActsAtOnceAndOlderMicrophoneNeverLeaks) {
  MasterLimiter l = make_limiter();
  const Frame music{0.125f, 0.125f};
  const Frame mic{0.25f, -0.25f};
  std::vector<Frame> out;
  const std::size_t mute_at = 1000, unmute_at = 1050;
  for (std::size_t i = 0; i < 2000; ++i) {
    const bool muted = i >= mute_at && i < unmute_at;
    out.push_back(master_process(l, music, mic, muted, false));
  }
  EXPECT_EQ(out[mute_at - 1], (Frame{0.375f, -0.125f}));
  // From the mute on: music only, until the first frame written after the unmute comes out.
  for (std::size_t i = mute_at; i < unmute_at + kLookahead; ++i) ASSERT_EQ(out[i], music) << i;
  EXPECT_EQ(out[unmute_at + kLookahead], (Frame{0.375f, -0.125f}));

  // Switching the microphone off or changing it drops what is in flight too.
  limiter_bump_microphone_epoch(l);
  for (std::size_t i = 0; i < kLookahead; ++i) ASSERT_EQ(master_process(l, music, mic, false, false), music) << i;
  EXPECT_EQ(master_process(l, music, mic, false, false), (Frame{0.375f, -0.125f}));
}

TEST(Limiter, SilenceActsAtOnceAndOlderAudioNeverLeaks) {
  MasterLimiter l = make_limiter();
  const Frame music{0.5f, -0.5f};
  const Frame mic{0.125f, 0.125f};
  std::vector<Frame> out;
  const std::size_t silent_at = 1000, back_at = 1050;
  for (std::size_t i = 0; i < 2000; ++i)
    out.push_back(master_process(l, music, mic, false, i >= silent_at && i < back_at));
  EXPECT_EQ(out[silent_at - 1], (Frame{0.625f, -0.375f}));
  for (std::size_t i = silent_at; i < back_at + kLookahead; ++i) ASSERT_EQ(out[i], Frame{}) << i;
  EXPECT_EQ(out[back_at + kLookahead], (Frame{0.625f, -0.375f}));
}

TEST(Limiter, SilenceReportsNoGainReduction) {
  MasterLimiter l = make_limiter();
  for (int block = 0; block < 20; ++block) {
    limiter_begin_block(l);
    for (int i = 0; i < 256; ++i) master_process(l, {}, {}, false, false);
    EXPECT_EQ(l.min_gain, 1.0f);
    EXPECT_EQ(gain_reduction_db(l), 0.0f);
  }
  // After a loud passage the gain recovers fully: silence is 0 dB again.
  for (int i = 0; i < 4800; ++i) master_process(l, {3.0f, 3.0f}, {}, false, false);
  for (int i = 0; i < 48000 * 3; ++i) master_process(l, {}, {}, false, false);
  limiter_begin_block(l);
  for (int i = 0; i < 256; ++i) master_process(l, {}, {}, false, false);
  EXPECT_EQ(gain_reduction_db(l), 0.0f);
  EXPECT_EQ(l.output_peak, 0.0f);
}

TEST(LookaheadPeakLimiter, GainLaw) {
  // Attack within the look-ahead, one gain for all channels, release with its time constant.
  LookaheadPeakLimiter block(3, 48000, 0.005, 0.1);
  ASSERT_EQ(block.delay_frames(), 240u);
  const float probe = 0.001f;
  float out[3];
  const float prime[3] = {0.0f, 0.0f, probe};
  for (int i = 0; i < 241; ++i) block.process(prime, out);
  EXPECT_FLOAT_EQ(out[2] / probe, 1.0f);

  std::vector<float> gain;
  std::vector<float> ch0, ch1;
  const std::size_t peak_at = 1000;
  for (std::size_t i = 0; i < 48000; ++i) {
    const float in[3] = {i == peak_at ? 4.0f : 0.5f, i == peak_at ? -2.0f : 0.25f, probe};
    block.process(in, out);
    gain.push_back(out[2] / probe);
    ch0.push_back(out[0]);
    ch1.push_back(out[1]);
  }
  const std::size_t out_at = peak_at + 240;
  EXPECT_NEAR(gain[out_at], 0.25f, 1e-5f);
  EXPECT_NEAR(ch0[out_at], 1.0f, 1e-5f);
  EXPECT_NEAR(ch1[out_at], -0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(gain[peak_at - 1], 1.0f);  // nothing happens before the peak enters the window
  for (std::size_t i = peak_at; i < out_at; ++i) {
    EXPECT_LT(gain[i + 1], gain[i]) << i;  // a steady fall over the look-ahead
    EXPECT_NEAR(ch0[i] / 0.5f, gain[i], 1e-5f);
  }
  // Release: 100 ms (4,800 frames) after the peak has left the window, the
  // gain has recovered about 1 - 1/e of the way.
  const float rec = (gain[out_at + 4800] - 0.25f) / 0.75f;
  EXPECT_NEAR(rec, 1.0f - std::exp(-1.0f), 0.05f);
  EXPECT_GT(gain.back(), 0.9999f);
}

// A peak that falls steadily for longer than the look-ahead window: the
// window's minimum must still be the gain of the oldest frame in it, or a
// quick release lets the delayed (louder) frames out above 1.
TEST(LookaheadPeakLimiter, LongFallingPeakStaysWithinTheCeiling) {
  for (double release_s : {0.0, 0.001, 0.1}) {
    LookaheadPeakLimiter block(1, 48000, 0.005, release_s);
    float worst = 0.0f;
    for (int i = 0; i < 3000; ++i) {
      // Silence, then 8.0 falling to 0.5 over 600 frames (2.5 windows), then 0.5.
      const float x = i < 100 ? 0.0f : i < 700 ? 8.0f - 7.5f * static_cast<float>(i - 100) / 600.0f : 0.5f;
      float out;
      block.process(&x, &out);
      worst = std::max(worst, std::fabs(out));
    }
    EXPECT_LE(worst, 1.0f + 1e-5f) << release_s;
  }
}

TEST(Limiter, MasterZeroInTheRenderActsAtOnce) {
  // Through mixer_render: a cart into the master, then master volume 0 for a
  // stretch shorter than the look-ahead. Nothing from before the silence
  // comes out after it.
  Mixer m = mixer_new(48000, false, true);
  m.microphone_muted = true;
  m.master_volume = 1.0f;
  m.master_gain = 1.0f;
  auto cart = std::make_shared<CartAudio>();
  cart->frames.assign(48000, Frame{0.5f, 0.5f});
  ASSERT_TRUE(admit_cart_audio(m.carts, 0, cart).has_value());
  trigger_cart(m.carts, 0);
  std::vector<Frame> block(50), phones(50);
  std::vector<FrameSource> sources(50);
  for (int i = 0; i < 10; ++i) mixer_render(m, block, {}, phones, 0, sources);
  EXPECT_NEAR(block[49].left, 0.5f, 1e-6f);
  m.master_volume = 0.0f;
  mixer_render(m, block, {}, phones, 0, sources);
  for (const Frame& f : block) ASSERT_EQ(f, Frame{});
  m.master_volume = 1.0f;
  // The 190 frames written before the silence are still in the delay line: they stay silent.
  std::vector<Frame> out;
  for (int i = 0; i < 40; ++i) {  // 2,000 frames: the 5 ms master ramp has settled
    mixer_render(m, block, {}, phones, 0, sources);
    out.insert(out.end(), block.begin(), block.end());
  }
  for (std::size_t i = 0; i < kLookahead; ++i) ASSERT_EQ(out[i], Frame{}) << i;
  EXPECT_GT(out[kLookahead].left, 0.0f);  // audio written after the silence, ramping in
  EXPECT_NEAR(out.back().left, 0.5f, 1e-3f);
  EXPECT_EQ(m.limiter_meters.gain_reduction_db, 0.0f);
}

// The block render limits a run of frames at a time: runs of every length
// give exactly what one frame at a time gives, through limiting, recovery,
// unsafe samples and a microphone.
TEST(Limiter, RunsOfFramesMatchFrameByFrame) {
  std::vector<Frame> music(2000), mic(2000);
  for (std::size_t i = 0; i < music.size(); ++i) {
    const float s = std::sin(0.05f * static_cast<float>(i)) * (i < 900 ? 2.5f : 0.4f);
    music[i] = {s, -0.5f * s};
    mic[i] = {0.1f * std::cos(0.3f * static_cast<float>(i)), 0.05f};
  }
  music[333].left = std::numeric_limits<float>::quiet_NaN();
  mic[1500].right = 1e9f;
  MasterLimiter one = make_limiter();
  std::vector<Frame> expected;
  for (std::size_t i = 0; i < music.size(); ++i) expected.push_back(master_process(one, music[i], mic[i], false, false));
  for (std::size_t size : {7u, 64u, 100u, 256u}) {
    MasterLimiter l = make_limiter();
    std::vector<Frame> got(music.size());
    for (std::size_t at = 0; at < got.size(); at += size) {
      const std::size_t n = std::min(size, got.size() - at);
      master_process_block(l, std::span(music).subspan(at, n), std::span(mic).subspan(at, n),
                           std::span(got).subspan(at, n), false, false);
    }
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << size << " " << i;
    EXPECT_EQ(l.safety_events, one.safety_events) << size;
    EXPECT_EQ(l.input_peak, one.input_peak) << size;
    EXPECT_EQ(l.gain_stage_peak, one.gain_stage_peak) << size;
    EXPECT_EQ(l.output_peak, one.output_peak) << size;
    EXPECT_EQ(l.min_gain, one.min_gain) << size;
  }
}
}  // namespace limiter_test
