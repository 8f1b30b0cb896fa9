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

namespace tarvik::ducking_itest {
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

// Whether the sink filled part of a window with silence: a run of exact
// zeros that no 1 kHz tone has.
bool has_gap(const std::vector<float>& s, std::size_t first_frame, std::size_t frames) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    run = s[2 * (first_frame + i)] == 0.0f ? run + 1 : 0;
    if (run >= 16) return true;
  }
  return false;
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
  // Silence on the microphone until the recording holds at least 1 s with six
  // windows of music in it (however late the recorder or the engine's stream
  // started, the voice cannot reach them), 1.5 s of voice (a 150 Hz tone),
  // then 2.5 s of silence.
  std::vector<float> chunk(480);
  std::size_t written = 0;
  auto next = std::chrono::steady_clock::now();
  auto write_chunk = [&](bool voice) {
    for (auto& v : chunk) {
      v = voice ? 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 150.0 * written / 48000.0)) : 0.0f;
      ++written;
    }
    (void)!write(fd, chunk.data(), chunk.size() * sizeof(float));
    next += 10ms;
    std::this_thread::sleep_until(next);
  };
  const auto silence_until = std::chrono::steady_clock::now() + 20s;
  std::size_t quiet_windows = 0;  // windows recorded before the voice
  for (int chunk_count = 1; std::chrono::steady_clock::now() < silence_until; ++chunk_count) {
    write_chunk(false);
    if ((*rec)->frames() < 48000 || chunk_count % 10 != 0) continue;
    const std::vector<float> so_far = (*rec)->samples_so_far();
    quiet_windows = so_far.size() / 2 / 4800;
    std::size_t whole = 0;
    for (std::size_t w = 1; w < quiet_windows; ++w) whole += !has_gap(so_far, w * 4800, 4800);
    if (whole >= 6) break;
  }
  ASSERT_GE(quiet_windows, 10u);
  for (int i = 0; i < 400; ++i) write_chunk(i < 150);
  // A loaded machine may hold the engine back, so the voice can reach it
  // late: silence goes on until the engine no longer holds the ducking, and
  // then until the recording holds the release and more than a second after it.
  bool holding = true;
  const auto release_until = std::chrono::steady_clock::now() + 20s;
  while (holding && std::chrono::steady_clock::now() < release_until) {
    write_chunk(false);
    if (auto st = running.engine.status.try_recv()) holding = st->ducking_active;
  }
  EXPECT_FALSE(holding);
  const std::size_t released_at = (*rec)->frames();
  while ((*rec)->frames() < released_at + 48000 * 25 / 10 && std::chrono::steady_clock::now() < release_until)
    write_chunk(false);
  auto samples = (*rec)->stop();
  close(fd);


  ASSERT_GT(samples.size(), 2u * 48000 * 4);
  // 1 kHz level per 100 ms window. A window in which the sink ran dry (the
  // engine held back on a loaded machine) says nothing about the gains and is
  // left out; medians keep a partial gap from passing for ducking.
  const std::size_t frames = samples.size() / 2, window = 4800;
  struct Window {
    std::size_t index;
    double level;
  };
  std::vector<Window> levels;
  for (std::size_t f = 0, w = 0; f + window <= frames; f += window, ++w)
    if (!has_gap(samples, f, window)) levels.push_back({w, level_1k(samples, f, window)});
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  // The voice was written only once the recording held quiet_windows: those
  // (but the first) come before it.
  const std::size_t windows = frames / window;
  std::vector<double> first, ducked, tail;
  std::size_t ducked_from = windows, ducked_to = 0;  // the ducked span in the recording
  for (const Window& w : levels) {
    if (w.index >= 1 && w.index < quiet_windows) first.push_back(w.level);
    if (w.level < 0.35) {
      ducked.push_back(w.level);
      ducked_from = std::min(ducked_from, w.index);
      ducked_to = std::max(ducked_to, w.index);
    }
  }
  // After the release: whole windows a second past the ducked span, the last five.
  for (const Window& w : levels)
    if (w.index >= ducked_to + 10) tail.push_back(w.level);
  if (tail.size() > 5) tail.erase(tail.begin(), tail.end() - 5);
  ASSERT_GE(first.size(), 3u);
  ASSERT_GE(tail.size(), 2u);
  const double before = median(first);
  const double after = median(tail);
  std::printf("1 kHz level: before %.3f, ducked %.3f over %zu windows, after %.3f\n", before, median(ducked),
              ducked.size(), after);
  EXPECT_NEAR(before, 0.5, 0.02);
  // Most of the 1.5 s of voice, measured on the recording's own timeline
  // (windows the sink left partly empty count towards the span, not the level).
  ASSERT_GE(ducked.size(), 3u);
  ASSERT_GE(ducked_to + 1, ducked_from + 8);
  EXPECT_NEAR(median(ducked), 0.5 * std::pow(10.0, -12.0 / 20.0), 0.02);  // the default depth, -12 dB
  EXPECT_NEAR(after, 0.5, 0.02);
}

}  // namespace
}  // namespace tarvik::ducking_itest
