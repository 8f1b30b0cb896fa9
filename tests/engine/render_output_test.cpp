// The output ring, the device callback and the sample conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/render_output.h"

namespace tarvik::render_output_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The expected values are all std::int64_t, so one row can hold the result of each narrow type,
// from -8388608 for i24 to 65535 for u16, and the comparisons run without narrowing.
struct IntCase {
  float x;
  std::int64_t i8, u8, i16, u16, i24;
};

// A sample is scaled by half the type's range, truncated toward zero and clamped: 0.5 x 128 = 64,
// while 1.0 x 128 = 128 does not fit in i8 and becomes 127. The unsigned types add their midpoint
// after the truncation. For -0.999 in u8, -127.87 becomes -127 and then 1; adding 128 first would
// give 0.128 and so 0. NaN becomes silence, which is 0 in the signed types and the midpoint in the
// unsigned ones.
TEST(SampleConversion, SmallIntegerTypes) {
  const IntCase cases[] = {
      {1.0f, 127, 255, 32767, 65535, 8388607},
      {-1.0f, -128, 0, -32768, 0, -8388608},
      {0.0f, 0, 128, 0, 32768, 0},
      {0.5f, 64, 192, 16384, 49152, 4194304},
      {-0.5f, -64, 64, -16384, 16384, -4194304},
      {0.999f, 127, 255, 32735, 65503, 8380219},      // truncation toward zero
      {-0.999f, -127, 1, -32735, 33, -8380219},
      {0.0039f, 0, 128, 127, 32895, 32715},           // 0.4992 truncates to 0 in i8
      {-0.0039f, 0, 128, -127, 32641, -32715},
      {2.5f, 127, 255, 32767, 65535, 8388607},        // saturation
      {-7.0f, -128, 0, -32768, 0, -8388608},
      {kInf, 127, 255, 32767, 65535, 8388607},
      {-kInf, -128, 0, -32768, 0, -8388608},
      {kNaN, 0, 128, 0, 32768, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(sample_to_i8(c.x), c.i8);
    EXPECT_EQ(sample_to_u8(c.x), c.u8);
    EXPECT_EQ(sample_to_i16(c.x), c.i16);
    EXPECT_EQ(sample_to_u16(c.x), c.u16);
    EXPECT_EQ(sample_to_i24(c.x), c.i24);
  }
}

// The same rule at widths a float cannot represent exactly at the top end: 1.0 scaled to i32 is
// 2147483648, one past the maximum, so it has to be clamped before the cast, which would otherwise
// be undefined. For u32, -0.25 gives 2147483648 - 536870912 = 1610612736. Only the float outputs
// go unclamped and keep NaN.
TEST(SampleConversion, WideIntegerAndFloatTypes) {
  constexpr auto i32max = std::numeric_limits<std::int32_t>::max();
  constexpr auto i32min = std::numeric_limits<std::int32_t>::min();
  constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
  constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    float x;
    std::int32_t i32;
    std::uint32_t u32;
    std::int64_t i64;
    std::uint64_t u64;
  };
  const Case cases[] = {
      {1.0f, i32max, 0xFFFFFFFFu, i64max, 0xFFFFFFFFFFFFFFFFull},
      {-1.0f, i32min, 0u, i64min, 0ull},
      {0.0f, 0, 2147483648u, 0, 9223372036854775808ull},
      {0.5f, 1073741824, 3221225472u, 4611686018427387904ll, 13835058055282163712ull},
      {-0.25f, -536870912, 1610612736u, -2305843009213693952ll, 6917529027641081856ull},
      {3.0f, i32max, 0xFFFFFFFFu, i64max, 0xFFFFFFFFFFFFFFFFull},
      {kNaN, 0, 2147483648u, 0, 9223372036854775808ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(sample_to_i32(c.x), c.i32);
    EXPECT_EQ(sample_to_u32(c.x), c.u32);
    EXPECT_EQ(sample_to_i64(c.x), c.i64);
    EXPECT_EQ(sample_to_u64(c.x), c.u64);
  }
  EXPECT_EQ(sample_to_f32(0.25f), 0.25f);
  EXPECT_EQ(sample_to_f32(1.75f), 1.75f);  // float types pass values through
  EXPECT_EQ(sample_to_f64(-0.125f), -0.125);
  EXPECT_TRUE(std::isnan(sample_to_f64(kNaN)));
}

// With drift correction on, the step is the rate ratio times 1 + 0.005 x (fill - 1024) / 1024,
// with the correction limited to 0.5 % either way. A fill of 512 gives 1 - 0.0025 = 0.9975, and
// 5000 is held at 1.005 like 2048. A fuller ring is thus drained faster and an emptier one more
// slowly. With correction off, the fill has no influence.
TEST(OutputStep, DriftCorrectionFollowsTheFillLevel) {
  const double ratio = 48000.0 / 44100.0;
  struct Case {
    std::size_t fill;
    bool drift;
    double factor;
  };
  const Case cases[] = {
      {1024, true, 1.0},    {0, true, 0.995},    {2048, true, 1.005}, {512, true, 0.9975},
      {1536, true, 1.0025}, {5000, true, 1.005}, {0, false, 1.0},     {2048, false, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fill);
    EXPECT_DOUBLE_EQ(output_step(ratio, c.fill, c.drift), ratio * c.factor);
  }
}

// Bundles one ring, its underrun counter and the callback state, with the engine side fixed at
// 48000 Hz. The member order matters: state is built from ends and underruns, so both must be
// declared before it. The ring starts empty unless prefill is given, which lets a test account for
// every frame the callback takes.
struct CallbackFixture {
  OutputRingEnds ends;
  SharedCounter underruns = std::make_shared<std::atomic<std::uint64_t>>(0);
  OutputCallbackState state;
  CallbackFixture(std::uint32_t channels, std::uint32_t device_rate, bool drift, std::size_t prefill = 0)
      : ends(make_output_ring(OUTPUT_RING_FRAMES, prefill)),
        state(make_output_callback_state(ends.consumer, underruns, channels, 48000, device_rate, drift)) {}
};

// The callback interpolates between a current and a next frame, both silent at first. Device frame
// 0 takes nothing from the ring, and each later one shifts next into current and pops a new next.
// Eight device frames therefore need seven pops, and the eight pushed frames cover them without an
// underrun.
TEST(OutputCallback, SameRatePlaysFramesUnchangedTwoFramesLate) {
  CallbackFixture fx(2, 48000, false);
  for (int i = 1; i <= 8; ++i) fx.ends.producer.push(Frame{i * 0.1f, -i * 0.1f});
  std::vector<float> buf(16);
  output_callback<SampleFormat::F32>(fx.state, buf);
  // Two silent frames from the initial state, then the ring's frames.
  EXPECT_FLOAT_EQ(buf[0], 0.0f);
  EXPECT_FLOAT_EQ(buf[2], 0.0f);
  // Device frame i plays pushed frame i - 1: i = 2 gives 0.1, the first one pushed, and i = 7
  // gives 0.6.
  for (int i = 2; i < 8; ++i) {
    EXPECT_FLOAT_EQ(buf[2 * i], (i - 1) * 0.1f);
    EXPECT_FLOAT_EQ(buf[2 * i + 1], -(i - 1) * 0.1f);
  }
  EXPECT_EQ(fx.underruns->load(), 0u);
}

TEST(OutputCallback, EmptyRingPlaysSilenceAndCountsEachMissingFrame) {
  CallbackFixture fx(2, 48000, false);
  // Filled with 1.0 so that a sample the callback failed to write would show up as not silent.
  std::vector<float> buf(2 * 480, 1.0f);
  output_callback<SampleFormat::F32>(fx.state, buf);
  for (float v : buf) EXPECT_EQ(v, 0.0f);
  // The first device frame interpolates the two initial frames without a pop.
  EXPECT_EQ(fx.underruns->load(), 479u);
  // The start without a pop happens once per state, not once per call, so this call misses all 480
  // frames.
  output_callback<SampleFormat::F32>(fx.state, buf);
  EXPECT_EQ(fx.underruns->load(), 479u + 480u);
  // Frames arriving later are read again; nothing was reset.
  fx.ends.producer.push(Frame{0.5f, 0.5f});
  std::vector<float> two(4);
  // The first device frame pops the 0.5 as its next frame and still plays silence; the second one
  // plays it, at buf[2], while its own pop misses again.
  output_callback<SampleFormat::F32>(fx.state, two);
  EXPECT_FLOAT_EQ(two[2], 0.5f);
}

// The step is engine rate over device rate, so the same stretch of time uses the same number of
// source frames: 40 ms is 1764 device frames x 1.0884 at 44100 Hz and 3840 x 0.5 at 96000 Hz, both
// 1920. The tolerance of 2 covers the first frame, which needs no pop, and the fractional
// position.
TEST(OutputCallback, ConsumesAtTheEngineRateWhateverTheDeviceRate) {
  for (std::uint32_t rate : {44100u, 96000u, 48000u}) {
    SCOPED_TRACE(rate);
    CallbackFixture fx(2, rate, false, OUTPUT_RING_FRAMES);
    std::vector<float> buf(2 * rate * 40 / 1000);  // 40 ms of device time
    output_callback<SampleFormat::F32>(fx.state, buf);
    std::size_t consumed = OUTPUT_RING_FRAMES - fx.ends.consumer.fill();
    EXPECT_NEAR(static_cast<double>(consumed), 1920.0, 2.0);
  }
}

TEST(OutputCallback, InterpolatesBetweenSourceFramesAtOtherRates) {
  CallbackFixture fx(2, 96000, false);  // step 0.5
  fx.ends.producer.push(Frame{1.0f, -1.0f});
  fx.ends.producer.push(Frame{0.0f, 0.0f});
  std::vector<float> buf(2 * 6);
  output_callback<SampleFormat::F32>(fx.state, buf);
  // Device frame k reads source position k x 0.5 in the sequence 0, 0, 1, 0, whose first two
  // frames are the initial silence. Position 1.5 lies halfway between 0 and 1 and gives 0.5,
  // position 2 gives 1, and position 2.5 gives 0.5 on the way down.
  const float want_left[] = {0.0f, 0.0f, 0.0f, 0.5f, 1.0f, 0.5f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(buf[2 * i], want_left[i]) << i;
    EXPECT_FLOAT_EQ(buf[2 * i + 1], -want_left[i]) << i;
  }
}

TEST(OutputCallback, ConsumptionPerSecondAt44100) {
  // 44,100 device frames take 48,000 source frames (step 1.0884...).
  CallbackFixture fx(2, 44100, false);
  // 441 frames are 10 ms at 44100 Hz, so the 100 calls make one second. Each call uses about 480
  // source frames, and the ring is topped up before each one so that it cannot run dry.
  std::vector<float> buf(2 * 441);
  std::uint64_t pushed = 0;
  for (int call = 0; call < 100; ++call) {
    while (fx.ends.producer.push(Frame{0.1f, 0.1f})) ++pushed;
    output_callback<SampleFormat::F32>(fx.state, buf);
  }
  // The ring began empty, so whatever was pushed and is no longer in it was consumed. The
  // fractional position must carry over from call to call: dropping it at each of the 100 calls
  // would add up to an error beyond the tolerance.
  std::uint64_t consumed = pushed - fx.ends.consumer.fill();
  EXPECT_NEAR(static_cast<double>(consumed), 48000.0, 2.0);
  EXPECT_EQ(fx.underruns->load(), 0u);
}

TEST(OutputCallback, ChannelMapping) {
  {
    // One channel gets the average of both sides, (0.6 + 0.2) x 0.5 = 0.4. The checks start at
    // device frame 2 because the first two are the initial silence.
    CallbackFixture fx(1, 48000, false);
    for (int i = 0; i < 4; ++i) fx.ends.producer.push(Frame{0.6f, 0.2f});
    std::vector<float> buf(4);
    output_callback<SampleFormat::F32>(fx.state, buf);
    EXPECT_FLOAT_EQ(buf[2], 0.4f);  // (L + R) x 0.5
    EXPECT_FLOAT_EQ(buf[3], 0.4f);
  }
  {
    CallbackFixture fx(6, 48000, false);
    for (int i = 0; i < 4; ++i) fx.ends.producer.push(Frame{0.6f, 0.2f});
    // Filled with 9.0 to prove that the channels beyond the first two are written as zeros rather
    // than left alone.
    std::vector<float> buf(6 * 4, 9.0f);
    output_callback<SampleFormat::F32>(fx.state, buf);
    const float want[] = {0.6f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int c = 0; c < 6; ++c) EXPECT_FLOAT_EQ(buf[6 * 3 + c], want[c]) << c;
  }
  {
    // A buffer that ends in a partial frame: only its first samples, one full step.
    CallbackFixture fx(2, 48000, false);
    for (int i = 0; i < 4; ++i) fx.ends.producer.push(Frame{0.3f, 0.7f});
    std::vector<float> buf(5, 9.0f);
    output_callback<SampleFormat::F32>(fx.state, buf);
    EXPECT_FLOAT_EQ(buf[4], 0.3f);
    // Five samples make three device frames, the last with only its left sample. The first frame
    // pops nothing and the other two pop one each, so the partial frame counts as a full step and
    // 4 - 2 = 2 frames remain.
    EXPECT_EQ(fx.ends.consumer.fill(), 2u);
  }
}

// The format belongs to the call and not to the state, so one state can serve two sample types in
// a row and playback continues where the first call stopped.
TEST(OutputCallback, WritesTheDeviceSampleType) {
  CallbackFixture fx(2, 48000, false);
  fx.ends.producer.push(Frame{1.0f, -1.0f});
  fx.ends.producer.push(Frame{0.0f, 0.0f});
  {
    std::vector<std::int16_t> buf(2 * 3);
    output_callback<SampleFormat::I16>(fx.state, buf);
    EXPECT_EQ(buf[4], 32767);
    EXPECT_EQ(buf[5], -32768);
  }
  {
    // This fourth device frame plays the second pushed frame, which is silent, and silence in an
    // unsigned type is the midpoint 128.
    std::vector<std::uint8_t> buf(2);
    output_callback<SampleFormat::U8>(fx.state, buf);
    EXPECT_EQ(buf[0], 128);
  }
}

// The correction is taken from the fill level once per call and then held. 1000 device frames make
// 999 steps, and 999 x 1.005 = 1003.995 crosses 1003 whole frames. If the step were recomputed for
// each frame, it would sink toward 1.0 as the ring drained, and fewer frames would be used.
TEST(OutputCallback, DriftCorrectionPlaysAFullRingFaster) {
  CallbackFixture full(2, 48000, true, OUTPUT_RING_FRAMES);
  CallbackFixture plain(2, 48000, false, OUTPUT_RING_FRAMES);
  std::vector<float> buf(2 * 1000);
  output_callback<SampleFormat::F32>(full.state, buf);
  output_callback<SampleFormat::F32>(plain.state, buf);
  std::size_t used_full = OUTPUT_RING_FRAMES - full.ends.consumer.fill();
  std::size_t used_plain = OUTPUT_RING_FRAMES - plain.ends.consumer.fill();
  EXPECT_EQ(used_plain, 999u);
  EXPECT_EQ(used_full, 1003u);  // 999 steps of 1.005
}

// A new ring already holds silent frames, and they count as fill, so the producer can add only the
// remainder. A push into a full ring returns false and leaves the queued frames in place: the
// first pop still yields the oldest one, which is silence.
TEST(OutputRing, StartsWithSilenceAndRefusesWhenFull) {
  auto ends = make_output_ring();
  EXPECT_EQ(ends.consumer.fill(), OUTPUT_PREFILL_FRAMES);
  EXPECT_EQ(ends.producer.free_frames(), OUTPUT_RING_FRAMES - OUTPUT_PREFILL_FRAMES);
  std::size_t pushed = 0;
  while (ends.producer.push(Frame{1.0f, 1.0f})) ++pushed;
  EXPECT_EQ(pushed, OUTPUT_RING_FRAMES - OUTPUT_PREFILL_FRAMES);
  Frame f;
  ASSERT_TRUE(ends.consumer.pop(f));
  EXPECT_EQ(f, (Frame{0.0f, 0.0f}));
}

// The word "channels" stays plural even for one channel.
TEST(OutputDescription, Format) {
  EXPECT_EQ(output_description("Main", 48000, 2), "Main \u00b7 48000 Hz \u00b7 2 channels");
  EXPECT_EQ(output_description("Mono", 44100, 1), "Mono \u00b7 44100 Hz \u00b7 1 channels");
}

TEST(OutputStreamBuilder, RefusesFormatsWithoutAnInstance) {
  // Refused before the device layer is asked, so no host is needed.
  struct NoHost : AudioHost {
    Result<std::vector<AudioDevice>> devices(DeviceDirection) override { return fail("x"); }
    Result<std::optional<AudioDevice>> default_device(DeviceDirection) override { return fail("x"); }
    Result<StreamConfig> default_output_config(const AudioDevice&) override { return fail("x"); }
    Result<StreamConfig> default_input_config(const AudioDevice&) override { return fail("x"); }
    Result<std::unique_ptr<AudioStream>> build_output_stream(const AudioDevice&, const StreamConfig&,
                                                             OutputDataCallback, StreamErrorCallback) override {
      // Only output builds are counted. The error text "built" shows that a request passed the
      // format checks and reached the device layer, and that its error comes back unchanged.
      ++built;
      return fail("built");
    }
    Result<std::unique_ptr<AudioStream>> build_input_stream(const AudioDevice&, const StreamConfig&,
                                                            InputDataCallback, StreamErrorCallback) override {
      return fail("x");
    }
    int built = 0;
  } host;
  AudioDevice dev{"d", "D", DeviceDirection::Output};
  auto lost = std::make_shared<std::atomic<bool>>(false);
  auto under = std::make_shared<std::atomic<std::uint64_t>>(0);
  // Signed 24-bit output is accepted further down, but unsigned 24-bit is not, and neither are the
  // DSD formats.
  const std::pair<SampleFormat, const char*> refused[] = {{SampleFormat::U24, "Unsupported output format: u24"},
                                                          {SampleFormat::DsdU8, "Unsupported output format: dsdu8"},
                                                          {SampleFormat::DsdU16, "Unsupported output format: dsdu16"},
                                                          {SampleFormat::DsdU32, "Unsupported output format: dsdu32"}};
  for (auto [fmt, text] : refused) {
    auto r = build_output_stream(host, dev, StreamConfig{2, 48000, fmt}, 48000, false, {}, under, lost);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), text);
  }
  EXPECT_EQ(host.built, 0);
  for (auto fmt : {SampleFormat::I8, SampleFormat::I16, SampleFormat::I24, SampleFormat::I32, SampleFormat::I64,
                   SampleFormat::U8, SampleFormat::U16, SampleFormat::U32, SampleFormat::U64, SampleFormat::F32,
                   SampleFormat::F64}) {
    auto r = build_output_stream(host, dev, StreamConfig{2, 48000, fmt}, 48000, false, {}, under, lost);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "built");
  }
  // One build for each of the eleven accepted formats.
  EXPECT_EQ(host.built, 11);
  // Zero channels or a zero device rate is refused before the host is asked, so the count stays at
  // 11. A zero rate could not serve as the divisor of the step.
  auto zero = build_output_stream(host, dev, StreamConfig{0, 48000, SampleFormat::F32}, 48000, false, {}, under, lost);
  EXPECT_FALSE(zero);
  auto norate = build_output_stream(host, dev, StreamConfig{2, 0, SampleFormat::F32}, 48000, false, {}, under, lost);
  EXPECT_FALSE(norate);
  EXPECT_EQ(host.built, 11);
}

// The flag only ever goes up here: marking a lost output a second time leaves it set.
TEST(OutputLost, AnyErrorSetsTheFlag) {
  auto lost = std::make_shared<std::atomic<bool>>(false);
  mark_output_lost(lost);
  mark_output_lost(lost);
  EXPECT_TRUE(lost->load());
}

}  // namespace
}  // namespace tarvik::render_output_test
