// Changing the main and the headphone output by command moves the audio to
// the new sinks of a private PulseAudio daemon.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "engine_harness.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/tone_measure.h"

namespace tarvik::output_change_itest {
namespace {

using namespace std::chrono_literals;

DeckTrack tone(double seconds) {
  DeckTrack t;
  t.title = "Tone";
  t.sample_rate = 48000;
  t.frames.resize(static_cast<std::size_t>(seconds * 48000));
  for (std::size_t i = 0; i < t.frames.size(); ++i) {
    const float v = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0));
    t.frames[i] = Frame{v, v};
  }
  return t;
}

using test::peak;

TEST(OutputChangeOnPulse, MainAndHeadphoneAudioMoveToTheChosenSinks) {
  auto d = test::PulseDaemon::start();
  ASSERT_TRUE(d) << d.error();
  auto& pulse = **d;
  EngineStartConfig cfg;
  cfg.output = "pulse:main";
  test::RunningEngine running(cfg);
  auto send = [&](EngineCommand c) { running.send(std::move(c)); };
  auto wait = [&](auto pred) { return running.wait(pred); };
  EngineStatus& last = running.last;
  // 0.7 s of a sink's audio, counted in the recording (the recorder may start
  // late on a loaded machine).
  auto record = [&](const std::string& sink) {
    const std::uint32_t rate = sink == "phones" ? 44100 : 48000;  // each sink's own rate
    auto rec = pulse.record_monitor(sink, rate);
    EXPECT_TRUE(rec) << rec.error();
    if (!rec) return std::vector<float>{};
    return (*rec)->stop_after(rate * 7 / 10);
  };
  ASSERT_TRUE(wait([](const EngineStatus& s) { return s.output_description.starts_with("Main"); }));
  send(BeginDeckLoad{0, 1});
  send(DeckLoadResult{tone(60.0), 0, 1});
  send(SetCrossfader{-1.0f});
  send(SetMasterVolume{1.0f});
  send(SetMonitoring{true});
  send(PlayPauseDeck{0});
  ASSERT_TRUE(wait([](const EngineStatus& s) { return s.decks[0].playing; }));
  EXPECT_NEAR(peak(record("main"), 9600), 0.5f, 0.01f);
  EXPECT_LT(peak(record("phones"), 9600), 0.001f);

  send(SetMainOutput{std::string("phones")});
  ASSERT_TRUE(wait([](const EngineStatus& s) { return s.status_text == "Audio output changed."; })) << last.status_text;
  EXPECT_NEAR(peak(record("phones"), 9600), 0.5f, 0.01f);
  EXPECT_LT(peak(record("main"), 9600), 0.001f);

  // The headphones on "main": deck A in cue mode is heard there, not on the new main output.
  send(SetHeadphoneOutput{std::string("main")});
  ASSERT_TRUE(wait([](const EngineStatus& s) { return s.headphone_active; })) << last.status_text;
  send(SetHeadphoneVolume{1.0f});
  send(CuePlayPauseDeck{0});
  ASSERT_TRUE(wait([](const EngineStatus& s) { return s.decks[0].cue && s.decks[0].playing; }));
  EXPECT_NEAR(peak(record("main"), 9600), 0.5f, 0.01f);
  EXPECT_LT(peak(record("phones"), 9600), 0.001f);
}

}  // namespace
}  // namespace tarvik::output_change_itest
