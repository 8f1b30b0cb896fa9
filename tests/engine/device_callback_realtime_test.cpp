// The device callbacks keep the real-time promise of their headers: the
// output callback (the main output and the headphones, every sample type,
// with rate conversion, drift correction, channel mapping, underruns and
// rests) and the microphone's input callback (every sample type, mixed down,
// with samples that are not finite and a ring that overflows) allocate
// nothing, take no lock and make no system call, and neither does a stream
// error. Each runs as the device layer calls it: the callback the stream was
// built with, on a buffer of the device's own bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/input.h"
#include "engine/render_output.h"
#include "tests/support/realtime_guard.h"

namespace tarvik::device_callback_realtime_test {
namespace {

// A device layer that keeps the callbacks a stream is built with, so that
// the test can call them as the layer's own thread would.
struct CallbackHost : AudioHost {
  struct IdleStream : AudioStream {
    Result<void> play() override { return {}; }
    void pump(std::chrono::milliseconds) override {}
  };
  Result<std::vector<AudioDevice>> devices(DeviceDirection) override { return fail("none"); }
  Result<std::optional<AudioDevice>> default_device(DeviceDirection) override { return fail("none"); }
  Result<StreamConfig> default_output_config(const AudioDevice&) override { return fail("none"); }
  Result<StreamConfig> default_input_config(const AudioDevice&) override { return fail("none"); }
  Result<std::unique_ptr<AudioStream>> build_output_stream(const AudioDevice&, const StreamConfig&,
                                                           OutputDataCallback data, StreamErrorCallback e) override {
    output = std::move(data);
    error = std::move(e);
    return std::unique_ptr<AudioStream>(std::make_unique<IdleStream>());
  }
  Result<std::unique_ptr<AudioStream>> build_input_stream(const AudioDevice&, const StreamConfig&,
                                                          InputDataCallback data, StreamErrorCallback e) override {
    input = std::move(data);
    error = std::move(e);
    return std::unique_ptr<AudioStream>(std::make_unique<IdleStream>());
  }
  OutputDataCallback output;
  InputDataCallback input;
  StreamErrorCallback error;
};

struct Format {
  SampleFormat format;
  std::size_t bytes;  // of one sample
};
constexpr Format kOutputFormats[] = {
    {SampleFormat::I8, 1},  {SampleFormat::U8, 1},  {SampleFormat::I16, 2}, {SampleFormat::U16, 2},
    {SampleFormat::I24, 4}, {SampleFormat::I32, 4}, {SampleFormat::U32, 4}, {SampleFormat::I64, 8},
    {SampleFormat::U64, 8}, {SampleFormat::F32, 4}, {SampleFormat::F64, 8},
};

// The engine's side of an output between two callbacks: a tone into the
// ring, or nothing (the callback runs the ring dry), or a rest and a wake.
enum class EngineTurn { Tone, Nothing, Rest };

TEST(DeviceCallbackRealtime, OutputCallbacksOfEveryOutputAndSampleTypeAllocateLockAndCallNothing) {
  struct Output {
    const char* name;
    std::uint32_t device_rate;
    std::uint32_t channels;
    bool drift_correction;
  };
  // The main output plays without drift correction, the headphones with it.
  const Output outputs[] = {{"main", 48000, 2, false},
                            {"headphones", 44100, 2, true},
                            {"mono headphones", 48000, 1, true},
                            {"six-channel main", 96000, 6, false}};
  const EngineTurn turns[] = {EngineTurn::Tone,    EngineTurn::Tone, EngineTurn::Nothing, EngineTurn::Nothing,
                              EngineTurn::Tone,    EngineTurn::Rest, EngineTurn::Nothing, EngineTurn::Tone};
  // A request as large as the whole ring: one without the engine's turn runs it dry.
  constexpr std::size_t kDeviceFrames = OUTPUT_RING_FRAMES * 2;
  for (const Output& out : outputs) {
    for (const Format& fmt : kOutputFormats) {
      SCOPED_TRACE(std::string(out.name) + ", " + sample_format_name(fmt.format));
      CallbackHost host;
      OutputRingEnds ends = make_output_ring();
      auto underruns = std::make_shared<std::atomic<std::uint64_t>>(0);
      auto lost = std::make_shared<std::atomic<bool>>(false);
      auto stream = build_output_stream(host, AudioDevice{"out", "Out", DeviceDirection::Output},
                                        StreamConfig{out.channels, out.device_rate, fmt.format}, ENGINE_RATE,
                                        out.drift_correction, ends.consumer, underruns, lost);
      ASSERT_TRUE(stream) << stream.error();
      ASSERT_TRUE(host.output && host.error);
      const std::size_t bytes = kDeviceFrames * out.channels * fmt.bytes;
      std::vector<std::uint64_t> buffer(bytes / sizeof(std::uint64_t) + 1);

      test::RealtimeCounts counts;
      std::size_t takes = 0;
      std::uint64_t phase = 0;
      for (int round = 0; round < 3; ++round) {
        for (EngineTurn turn : turns) {
          if (turn == EngineTurn::Tone) {
            while (ends.producer.free_frames() > 0) {
              const float s = 0.5f * static_cast<float>(std::sin(0.06 * static_cast<double>(phase++)));
              ends.producer.push(Frame{s, -s});
            }
          }
          if (turn == EngineTurn::Rest) ends.producer.rest();
          const std::size_t held = ends.consumer.fill();
          {
            test::RealtimeGuard guard;
            host.output(buffer.data(), bytes);
            counts += guard.counts();
          }
          if (ends.consumer.fill() < held) ++takes;
          if (turn == EngineTurn::Rest) ends.producer.wake(OUTPUT_PREFILL_FRAMES);
        }
      }
      {
        test::RealtimeGuard guard;
        host.error();
        EXPECT_EQ(guard.counts(), test::RealtimeCounts{}) << "stream error";
      }
      EXPECT_EQ(counts, test::RealtimeCounts{});
      // Every path of the callback was taken while counted.
      EXPECT_GT(takes, 0u);
      EXPECT_GT(underruns->load(), 0u);
      EXPECT_TRUE(lost->load());
    }
  }
}

// Interleaved samples of T: a square wave, each channel its own level, with
// the extremes of the type and, for floating types, values that are not
// finite.
template <typename T>
std::vector<T> capture(std::size_t frames, std::uint32_t channels) {
  std::vector<T> v(frames * channels);
  for (std::size_t f = 0; f < frames; ++f)
    for (std::uint32_t c = 0; c < channels; ++c) {
      const bool high = (f / 24) % 2 != 0;
      T& x = v[f * channels + c];
      if constexpr (std::is_floating_point_v<T>) {
        x = static_cast<T>(high ? 0.25 * (c + 1) : -0.25 * (c + 1));
        if (f % 97 == 0) x = std::numeric_limits<T>::quiet_NaN();
        if (f % 89 == 0) x = -std::numeric_limits<T>::infinity();
      } else {
        x = high ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
      }
    }
  return v;
}

template <typename T>
void expect_input_callback_realtime(SampleFormat format, std::uint32_t channels) {
  SCOPED_TRACE(std::string(sample_format_name(format)) + ", " + std::to_string(channels) + " channels");
  constexpr std::uint32_t kDeviceRate = 8000;  // a ring of 32,000 samples
  constexpr std::size_t kFrames = 4096;
  constexpr int kCallbacks = 12;  // 49,152 frames: the ring overflows
  CallbackHost host;
  MicrophoneHandle handle = make_microphone_handle("Mic", kDeviceRate, ENGINE_RATE);
  auto stream = build_microphone_stream(host, AudioDevice{"mic", "Mic", DeviceDirection::Input},
                                        StreamConfig{channels, kDeviceRate, format}, handle);
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE(host.input && host.error);
  const std::vector<T> samples = capture<T>(kFrames, channels);
  test::RealtimeCounts counts;
  for (int i = 0; i < kCallbacks; ++i) {
    test::RealtimeGuard guard;
    host.input(samples.data(), samples.size() * sizeof(T));
    counts += guard.counts();
  }
  {
    test::RealtimeGuard guard;
    host.error();
    EXPECT_EQ(guard.counts(), test::RealtimeCounts{}) << "stream error";
  }
  EXPECT_EQ(counts, test::RealtimeCounts{});
  EXPECT_EQ(handle.captured->load(), kFrames * kCallbacks);
  EXPECT_GT(handle.overruns->load(), 0u);
  EXPECT_EQ(handle.consumer->occupied(), handle.consumer->capacity());
  EXPECT_TRUE(handle.lost->load());
}

TEST(DeviceCallbackRealtime, InputCallbacksOfEverySampleTypeAllocateLockAndCallNothing) {
  for (std::uint32_t channels : {1u, 2u, 3u}) {
    expect_input_callback_realtime<std::int16_t>(SampleFormat::I16, channels);
    expect_input_callback_realtime<std::int32_t>(SampleFormat::I32, channels);
    expect_input_callback_realtime<std::uint16_t>(SampleFormat::U16, channels);
    expect_input_callback_realtime<float>(SampleFormat::F32, channels);
    expect_input_callback_realtime<double>(SampleFormat::F64, channels);
  }
}

}  // namespace
}  // namespace tarvik::device_callback_realtime_test
