// Music ducking end to end: a voice on a PulseAudio pipe source lowers the
// deck heard on the main sink's monitor, which comes back after the hold and
// the release.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "engine_harness.h"
#include "tests/support/pulse_daemon.h"

namespace tarvik {
namespace {

using namespace std::chrono_literals;

DeckTrack tone(double seconds, double hz, float amplitude) {
  DeckTrack t;
  t.title = "Tone";
  t.sample_rate = 48000;
  t.frames.resize(static_cast<std::size_t>(seconds * 48000));
  for (std::size_t i = 0; i < t.frames.size(); ++i) {
    const float v = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / 48000.0));
    t.frames[i] = Frame{v, v};
  }
  return t;
}

// Amplitude of the 1 kHz component of one window of interleaved stereo.
double level_1k(const std::vector<float>& s, std::size_t first_frame, std::size_t frames) {
  double re = 0, im = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double x = s[2 * (first_frame + i)];
    const double w = 2.0 * std::numbers::pi * 1000.0 * i / 48000.0;
    re += x * std::cos(w);
    im += x * std::sin(w);
  }
  return 2.0 * std::hypot(re, im) / frames;
}

TEST(DuckingOnPulse, VoiceLowersTheMusicByTheDepthAndReleasesAfterwards) {
  auto d = test::PulseDaemon::start();
  ASSERT_TRUE(d) << d.error();
  auto& pulse = **d;
  const std::string fifo = (pulse.folder() / "voice.fifo").string();
  ASSERT_TRUE(pulse.pactl({"load-module", "module-pipe-source", "source_name=mic", "file=" + fifo,
                           "format=float32le", "rate=48000", "channels=1"}));
  const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);

  EngineStartConfig cfg;
  cfg.output = "pulse:main";
  cfg.microphone = "pulse:mic";
  cfg.master_volume = 1.0f;
  test::RunningEngine running(cfg);
  auto send = [&](EngineCommand c) { running.send(std::move(c)); };
  auto wait = [&](auto pred) { return running.wait(pred); };
  EngineStatus& last = running.last;
  ASSERT_TRUE(wait([](const EngineStatus& s) { return !s.input_listing && !s.output_listing && s.audio_ready; }));
  send(SetMicrophoneEnabled{true});
  ASSERT_TRUE(wait([](const EngineStatus& s) { return s.microphone_active; })) << last.status_text;
  EXPECT_EQ(last.status_text.rfind("Microphone active: ", 0), 0u) << last.status_text;
  send(BeginDeckLoad{0, 1});
  send(DeckLoadResult{tone(30.0, 1000.0, 0.5f), 0, 1});
  send(SetCrossfader{-1.0f});
  send(SetMonitoring{true});
  send(PlayPauseDeck{0});
  ASSERT_TRUE(wait([](const EngineStatus& s) { return s.decks[0].playing; }));

  auto rec = pulse.record_monitor("main");
  ASSERT_TRUE(rec) << rec.error();
  // 1 s of silence on the microphone, 1.5 s of voice (a 150 Hz tone), then 2.5 s of silence.
  std::vector<float> chunk(480);
  std::size_t written = 0;
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < 500; ++i) {
    const bool voice = i >= 100 && i < 250;
    for (auto& v : chunk) {
      v = voice ? 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 150.0 * written / 48000.0)) : 0.0f;
      ++written;
    }
    (void)!write(fd, chunk.data(), chunk.size() * sizeof(float));
    next += 10ms;
    std::this_thread::sleep_until(next);
  }
  auto samples = (*rec)->stop();
  close(fd);

  ASSERT_GT(samples.size(), 2u * 48000 * 4);
  // 1 kHz level per 100 ms window. Medians keep a scheduling gap on a loaded
  // machine from passing for ducking.
  const std::size_t frames = samples.size() / 2, window = 4800;
  std::vector<double> levels;
  for (std::size_t f = 0; f + window <= frames; f += window) levels.push_back(level_1k(samples, f, window));
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  std::vector<double> ducked;
  for (double l : levels)
    if (l < 0.35) ducked.push_back(l);
  const double before = median({levels.begin() + 2, levels.begin() + 8});
  const double after = median({levels.end() - 5, levels.end()});
  std::printf("1 kHz level: before %.3f, ducked %.3f over %zu windows, after %.3f\n", before, median(ducked),
              ducked.size(), after);
  EXPECT_NEAR(before, 0.5, 0.02);
  ASSERT_GE(ducked.size(), 8u);  // most of the 1.5 s of voice
  EXPECT_NEAR(median(ducked), 0.5 * std::pow(10.0, -12.0 / 20.0), 0.02);  // the default depth, -12 dB
  EXPECT_NEAR(after, 0.5, 0.02);
}

}  // namespace
}  // namespace tarvik
