/*
 * Drives the microphone's callback and block reader by hand, with no audio device. The callback
 * converts samples to mono floats and pushes them into the handle's ring; the tests then pop them
 * or read whole blocks on the same thread. Handle and callback state share that ring and its
 * counters, so the effect of a callback is checked through the handle.
 */
#include "engine/input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tarvik;

namespace input_test {
namespace {
InputCallbackState state_for(MicrophoneHandle& h, std::uint64_t channels) {
  return InputCallbackState{h.consumer, h.captured, h.overruns, channels};
}
}  // namespace

TEST(MicrophoneCallback, MixesFramesToMonoAndCountsThem) {
  MicrophoneHandle h = make_microphone_handle("Mic · 48000 Hz", 48000, 48000);
  auto s = state_for(h, 2);
  const float stereo[] = {0.5f, -0.5f, std::nanf(""), 0.5f, 1.0f, 1.0f, 0.25f};  // 7 samples: 3 frames
  input_callback<float>(s, stereo);
  EXPECT_EQ(h.captured->load(), 3u);
  float v;
  // The frames average to (0.5 - 0.5) / 2 = 0, then (0 + 0.5) / 2 = 0.25 with the NaN counted as
  // 0, then 1. The unpaired seventh sample is discarded.
  ASSERT_TRUE(h.consumer->pop(v));
  EXPECT_EQ(v, 0.0f);
  ASSERT_TRUE(h.consumer->pop(v));
  EXPECT_EQ(v, 0.25f);
  ASSERT_TRUE(h.consumer->pop(v));
  EXPECT_EQ(v, 1.0f);
  EXPECT_FALSE(h.consumer->pop(v));
}

TEST(MicrophoneCallback, SampleConversions) {
  MicrophoneHandle h = make_microphone_handle("", 48000, 48000);
  auto s = state_for(h, 1);
  const std::int16_t i16[] = {-32768, 16384};
  const std::uint16_t u16[] = {0, 49152};
  const std::int32_t i32[] = {-2147483647 - 1};
  const double f64[] = {1e300, 0.125};
  input_callback<std::int16_t>(s, i16);
  input_callback<std::uint16_t>(s, u16);
  input_callback<std::int32_t>(s, i32);
  input_callback<double>(s, f64);
  // Unsigned samples are centred on 32768, so 49152 gives 16384 / 32768 = 0.5. The double 1e300
  // does not fit a float and becomes 0.
  const float want[] = {-1.0f, 0.5f, -1.0f, 0.5f, -1.0f, 0.0f, 0.125f};
  for (float w : want) {
    float v;
    ASSERT_TRUE(h.consumer->pop(v));
    EXPECT_EQ(v, w);
  }
}

TEST(MicrophoneCallback, FullRingDropsAndCountsOverruns) {
  MicrophoneHandle h = make_microphone_handle("", 1, 48000);  // capacity 4
  EXPECT_EQ(h.consumer->capacity(), 4u);
  auto s = state_for(h, 1);
  std::vector<float> ten(10, 0.1f);
  input_callback<float>(s, ten);
  // Captured counts every frame that arrived, including dropped ones: 4 fit the ring and the other
  // 6 are overruns.
  EXPECT_EQ(h.captured->load(), 10u);
  EXPECT_EQ(h.overruns->load(), 6u);
}

TEST(MicrophoneReader, RingSizesAndRatios) {
  MicrophoneHandle a = make_microphone_handle("", 44100, 48000);
  // The ratio is device frames per engine frame, 44100 / 48000. The target fill is 20 ms of device
  // audio, 44100 / 50 = 882, and the ring holds four seconds.
  EXPECT_DOUBLE_EQ(a.nominal_ratio, 0.91875);
  EXPECT_EQ(a.target_fill, 882u);
  EXPECT_EQ(a.consumer->capacity(), 4u * 44100);
  MicrophoneHandle b = make_microphone_handle("", 48000, 48000);
  EXPECT_EQ(b.target_fill, 960u);
  EXPECT_EQ(b.consumer->capacity(), 4u * 48000);
}

TEST(MicrophoneReader, PrebuffersThenInterpolates) {
  MicrophoneHandle h = make_microphone_handle("", 48000, 48000);
  auto s = state_for(h, 1);
  std::vector<float> ramp(959);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i + 1) / 1000.0f;
  input_callback<float>(s, ramp);
  std::vector<Frame> out(256);
  read_microphone_block(h, out);
  for (auto& f : out) EXPECT_EQ(f, Frame{});  // 959 < 960: still prebuffering
  // The 960th sample reaches the target fill, so the next read starts at the oldest sample, 0.001.
  const float one[] = {0.96f};
  input_callback<float>(s, one);
  read_microphone_block(h, out);
  EXPECT_FLOAT_EQ(out[0].left, 0.001f);
  EXPECT_FLOAT_EQ(out[0].right, 0.001f);
  EXPECT_NEAR(out[10].left, 0.011f, 1e-4f);
}

TEST(MicrophoneReader, DriftCorrectionSettlesAtTheFillError) {
  MicrophoneHandle h = make_microphone_handle("", 48000, 48000);
  auto s = state_for(h, 1);
  std::vector<float> lots(6 * 960, 0.0f);
  input_callback<float>(s, lots);
  std::vector<Frame> none;  // read nothing: the fill stays at 6 x target
  // Even an empty block updates the ratio. With 5760 samples held against a target of 960,
  // repeated calls bring it to 0.5 % above nominal, so the reader would drain the ring faster.
  for (int i = 0; i < 1000; ++i) read_microphone_block(h, none);
  EXPECT_NEAR(h.ratio, 1.005 * h.nominal_ratio, 1e-6);
}
}  // namespace input_test
