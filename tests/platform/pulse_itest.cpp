// The PulseAudio device layer against a private daemon.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/audio_devices.h"
#include "platform/pulse.h"
#include "tests/support/pulse_daemon.h"

namespace tarvik::pulse_itest {
namespace {

using test::PulseDaemon;
using namespace std::chrono_literals;

class PulseLayer : public test::PulseTest {
 protected:
  void SetUp() override {
    PulseTest::SetUp();
    if (HasFatalFailure()) return;
    auto h = open_audio_host();
    ASSERT_TRUE(h) << h.error();
    host_ = std::move(*h);
  }
  std::unique_ptr<AudioHost> host_;
};

TEST_F(PulseLayer, ListsSinksInOrderWithoutMonitorSources) {
  auto outs = host_->devices(DeviceDirection::Output);
  ASSERT_TRUE(outs) << outs.error();
  ASSERT_EQ(outs->size(), 2u);
  EXPECT_EQ((*outs)[0].name, "main");
  EXPECT_EQ((*outs)[0].description, "Main");
  EXPECT_EQ((*outs)[1].name, "phones");
  EXPECT_EQ((*outs)[1].description, "Phones");

  // Only the sinks' monitors exist as sources: no microphone is listed.
  auto ins = host_->devices(DeviceDirection::Input);
  ASSERT_TRUE(ins) << ins.error();
  EXPECT_TRUE(ins->empty());
}

TEST_F(PulseLayer, DefaultDeviceAndItsConfiguration) {
  auto def = host_->default_device(DeviceDirection::Output);
  ASSERT_TRUE(def) << def.error();
  ASSERT_TRUE(def->has_value());
  EXPECT_EQ((*def)->name, "main");

  auto cfg = host_->default_output_config(**def);
  ASSERT_TRUE(cfg) << cfg.error();
  EXPECT_EQ(cfg->sample_rate, 48000u);
  EXPECT_EQ(cfg->channels, 2u);
  EXPECT_EQ(cfg->format, SampleFormat::F32);

  AudioDevice phones{"phones", "Phones", DeviceDirection::Output};
  auto pcfg = host_->default_output_config(phones);
  ASSERT_TRUE(pcfg) << pcfg.error();
  EXPECT_EQ(pcfg->sample_rate, 44100u);

  AudioDevice as_input{"main", "Main", DeviceDirection::Input};
  auto bad = host_->default_output_config(as_input);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Device does not support output");
}

TEST_F(PulseLayer, NoDefaultWithoutSinks) {
  ASSERT_TRUE(daemon_->remove_sink("main"));
  ASSERT_TRUE(daemon_->remove_sink("phones"));
  auto h = open_audio_host();
  ASSERT_TRUE(h);
  auto def = (*h)->default_device(DeviceDirection::Output);
  ASSERT_TRUE(def) << def.error();
  EXPECT_FALSE(def->has_value());
}

TEST_F(PulseLayer, OutputStreamCallsBackAndFailsWhenItsSinkGoes) {
  AudioDevice dev{"phones", "Phones", DeviceDirection::Output};
  auto cfg = host_->default_output_config(dev);
  ASSERT_TRUE(cfg);
  std::size_t bytes = 0;
  int errors = 0;
  auto stream = host_->build_output_stream(
      dev, *cfg,
      [&](void* data, std::size_t n) {
        auto* f = static_cast<float*>(data);
        for (std::size_t i = 0; i < n / sizeof(float); ++i) f[i] = 0.0f;
        bytes += n;
      },
      [&] { ++errors; });
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->play());
  auto until = std::chrono::steady_clock::now() + 300ms;
  while (std::chrono::steady_clock::now() < until) (*stream)->pump(5ms);
  EXPECT_GT(bytes, 0u);
  EXPECT_EQ(bytes % (sizeof(float) * 2), 0u);
  EXPECT_EQ(errors, 0);

  // A held device that vanishes fails the stream rather than moving it.
  ASSERT_TRUE(daemon_->remove_sink("phones"));
  until = std::chrono::steady_clock::now() + 2s;
  while (errors == 0 && std::chrono::steady_clock::now() < until) (*stream)->pump(5ms);
  EXPECT_GE(errors, 1);
}

TEST_F(PulseLayer, PumpReturnsWithinItsWait) {
  AudioDevice dev{"main", "Main", DeviceDirection::Output};
  auto cfg = host_->default_output_config(dev);
  ASSERT_TRUE(cfg);
  auto stream = host_->build_output_stream(
      dev, *cfg, [](void* d, std::size_t n) { std::memset(d, 0, n); }, [] {});
  ASSERT_TRUE(stream);
  ASSERT_TRUE((*stream)->play());
  // Judged by the median, with a bound on the slowest: on a loaded machine
  // one pass can lose its core for longer than the wait.
  std::vector<std::chrono::steady_clock::duration> took;
  for (int i = 0; i < 20; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    (*stream)->pump(5ms);
    took.push_back(std::chrono::steady_clock::now() - t0);
  }
  std::sort(took.begin(), took.end());
  EXPECT_LT(took[took.size() / 2], 50ms);
  EXPECT_LT(took.back(), 1s) << "a pump waited far past its wait";
}

// The stream is not served for 150 ms (a pause of its thread, as a busy
// machine makes) and the server plays on without it. Afterwards the stream
// must not take the 150 ms it missed from its producer: they would land
// behind the server's read position and be dropped unheard. What it takes
// in any one pass stays within the device buffer.
TEST_F(PulseLayer, AfterAStallTheStreamTakesNoMoreThanItsBuffer) {
  AudioDevice dev{"main", "Main", DeviceDirection::Output};
  auto cfg = host_->default_output_config(dev);
  ASSERT_TRUE(cfg);
  const std::size_t frame_bytes = sizeof(float) * cfg->channels;
  std::size_t taken = 0;  // bytes the producer gave in the current pass
  auto stream = host_->build_output_stream(
      dev, *cfg,
      [&](void* d, std::size_t n) {
        std::memset(d, 0, n);
        taken += n;
      },
      [] {});
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->play());
  auto serve = [&](std::chrono::milliseconds how_long) {
    std::size_t largest = 0, total = 0;
    const auto until = std::chrono::steady_clock::now() + how_long;
    while (std::chrono::steady_clock::now() < until) {
      taken = 0;
      (*stream)->pump(2ms);
      largest = std::max(largest, taken);
      total += taken;
    }
    return std::pair{largest / frame_bytes, total / frame_bytes};
  };
  const auto steady = serve(300ms);
  EXPECT_GT(steady.second, cfg->sample_rate / 10);  // it plays on
  const std::size_t buffer_frames = cfg->sample_rate * (kPulseOutputBufferMs + 10) / 1000;  // and a margin
  for (int stall = 0; stall < 3; ++stall) {
    std::this_thread::sleep_for(150ms);
    const auto after = serve(200ms);
    EXPECT_LE(after.first, buffer_frames) << "after stall " << stall;
    EXPECT_GT(after.second, cfg->sample_rate / 10) << "after stall " << stall;  // and is served again
  }
}

TEST(PulseLayerWithoutServer, ConnectingFailsWithAText) {
  // A server address where nothing listens: no spawning, just a failure text.
  auto dir = std::filesystem::temp_directory_path() / "tarvik-no-pulse";
  std::filesystem::create_directories(dir);
  setenv("PULSE_SERVER", ("unix:" + (dir / "native").string()).c_str(), 1);
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  auto h = open_audio_host();
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error(), kTextHostUnavailable);
}

TEST(SampleFormatNames, AsTheLayerPrintsThem) {
  EXPECT_STREQ(sample_format_name(SampleFormat::U24), "u24");
  EXPECT_STREQ(sample_format_name(SampleFormat::DsdU8), "dsdu8");
  EXPECT_STREQ(sample_format_name(SampleFormat::DsdU16), "dsdu16");
  EXPECT_STREQ(sample_format_name(SampleFormat::DsdU32), "dsdu32");
  EXPECT_STREQ(sample_format_name(SampleFormat::F64), "f64");
  EXPECT_STREQ(sample_format_name(SampleFormat::I24), "i24");
}

}  // namespace
}  // namespace tarvik::pulse_itest
