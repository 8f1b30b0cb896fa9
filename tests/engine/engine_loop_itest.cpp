// The engine thread against a private PulseAudio daemon: what reaches the
// sinks' monitors, device loss, and shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/engine_loop.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/tone_measure.h"
#include "tests/support/wait.h"

namespace tarvik::engine_loop_itest {
namespace {

using test::PulseDaemon;
using namespace std::chrono_literals;

DeckTrack tone_track(std::string title, double seconds, float amplitude = 0.5f) {
  DeckTrack t;
  t.title = std::move(title);
  t.sample_rate = 48000;
  t.frames.resize(static_cast<std::size_t>(seconds * 48000));
  for (std::size_t i = 0; i < t.frames.size(); ++i) {
    float v = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0));
    t.frames[i] = Frame{v, v};
  }
  return t;
}

using test::peak;

class EngineOnPulse : public test::PulseTest {
 protected:
  void TearDown() override {
    if (engine_) {
      stop_audio_engine(*engine_);
      engine_.reset();
    }
    // Every device the engine held is closed soon after it stops.
    test::wait_until([] { return open_output_streams() == 0; }, 1s);
    EXPECT_EQ(open_output_streams(), 0u);
  }

  void start(EngineStartConfig config) { engine_ = std::make_unique<EngineHandle>(spawn_audio_engine(std::move(config))); }

  void send(EngineCommand c) { ASSERT_TRUE(send_audio_command(engine_->commands, std::move(c))); }

  // Takes snapshots until pred holds; returns the last one.
  template <typename Pred>
  EngineStatus wait_status(Pred pred, std::chrono::milliseconds limit = 5000ms) {
    const bool reached = test::wait_until(
        [&] {
          auto s = engine_->status.try_recv();
          if (!s) return false;
          last_ = std::move(*s);
          return static_cast<bool>(pred(last_));
        },
        limit, 5ms);
    if (reached) return last_;
    ADD_FAILURE() << "status condition not reached; status text: " << last_.status_text;
    return last_;
  }

  // A snapshot built after this call (a waiting one may be older).
  EngineStatus fresh_status() {
    engine_->status.try_recv();
    return wait_status([](const EngineStatus&) { return true; });
  }

  // `length` of the sink's audio, counted in the recording (the recorder may
  // start late on a loaded machine).
  std::vector<float> record(const std::string& sink, std::chrono::milliseconds length, std::uint32_t rate = 48000) {
    auto rec = daemon_->record_monitor(sink, rate);
    EXPECT_TRUE(rec) << rec.error();
    if (!rec) return {};
    return (*rec)->stop_after(static_cast<std::size_t>(length.count()) * rate / 1000);
  }

  static double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  }

  // Deck A's position follows the clock since snapshot `a` (asked for at
  // `asked`, taken by `received`): never more than 0.25 s ahead of the time
  // passed, and within 0.25 s of it again once the engine has caught up (a
  // loaded machine may hold it or the sound server back for a while).
  void expect_deck_follows_clock(const EngineStatus& a, std::chrono::steady_clock::time_point asked,
                                 std::chrono::steady_clock::time_point received) {
    const auto b = fresh_status();
    const double moved = b.decks[0].position_seconds - a.decks[0].position_seconds;
    EXPECT_LE(moved, seconds(asked, std::chrono::steady_clock::now()) + 0.25);
    wait_status([&](const EngineStatus& s) {
      return s.decks[0].position_seconds - a.decks[0].position_seconds >=
             seconds(received, std::chrono::steady_clock::now()) - 0.25;
    });
  }

  void load_tone(std::uint64_t deck, std::uint64_t generation) {
    send(BeginDeckLoad{deck, generation});
    send(DeckLoadResult{tone_track("Tone", 30.0), deck, generation});
  }

  std::unique_ptr<EngineHandle> engine_;
  EngineStatus last_;
};

TEST_F(EngineOnPulse, ToneOnDeckAReachesTheMainSinkAtTheMixLevel) {
  EngineStartConfig cfg;
  cfg.output = "pulse:main";
  start(cfg);
  wait_status([](const EngineStatus& s) { return s.output_description == "Main \u00b7 48000 Hz \u00b7 2 channels"; });
  load_tone(0, 1);
  send(SetCrossfader{0.0f});
  send(SetDeckVolume{0, 1.0f});
  send(SetMasterVolume{0.8f});
  send(SetMonitoring{true});
  send(PlayPauseDeck{0});
  auto s = wait_status([](const EngineStatus& s) { return s.decks[0].playing && s.monitoring; });
  EXPECT_EQ(s.status_text, "Loaded Tone");

  auto samples = record("main", 1200ms);
  ASSERT_GT(samples.size(), 48000u);
  // 0.5 x cos(pi/4) at the centre x 0.8 master; skip the recorder's start.
  EXPECT_NEAR(peak(samples, 9600), 0.5f * 0.70710678f * 0.8f, 0.283f * 0.02f);

  // The deck's clock follows the device: about one second per second.
  const auto asked = std::chrono::steady_clock::now();
  auto a = fresh_status();
  const auto received = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1000ms);
  expect_deck_follows_clock(a, asked, received);
}

TEST_F(EngineOnPulse, WithoutMonitoringTheMainSinkGetsSilenceAtTheSamePace) {
  EngineStartConfig cfg;
  cfg.output = "pulse:main";
  start(cfg);
  wait_status([](const EngineStatus& s) { return s.output_description.starts_with("Main"); });
  load_tone(0, 1);
  send(SetCrossfader{-1.0f});
  send(PlayPauseDeck{0});
  wait_status([](const EngineStatus& s) { return s.decks[0].playing; });
  const auto asked = std::chrono::steady_clock::now();
  auto a = fresh_status();
  const auto received = std::chrono::steady_clock::now();
  auto samples = record("main", 1000ms);
  ASSERT_GT(samples.size(), 24000u);
  EXPECT_EQ(peak(samples), 0.0f);
  auto b = fresh_status();
  // The ring kept being fed at the device's pace. (Underruns are counted but
  // not judged here: a loaded test machine delays the sound server too.)
  EXPECT_LT(b.output_underruns - a.output_underruns, 24000u);
  expect_deck_follows_clock(a, asked, received);

  // Monitoring on again: the same deck is heard.
  send(SetMonitoring{true});
  wait_status([](const EngineStatus& s) { return s.monitoring; });
  auto heard = record("main", 600ms);
  EXPECT_GT(peak(heard, 4800), 0.3f);  // deck A alone: 0.5 x 0.8
}

TEST_F(EngineOnPulse, HeadphoneSinkGetsTheCueMix) {
  EngineStartConfig cfg;
  cfg.output = "pulse:main";
  cfg.cue_output = "pulse:phones";
  cfg.cue_volume = 0.8f;
  start(cfg);
  auto s = wait_status([](const EngineStatus& s) { return s.headphone_active && s.output_description.starts_with("Main"); });
  EXPECT_EQ(s.headphone_description, "Phones \u00b7 44100 Hz \u00b7 2 channels");
  EXPECT_EQ(s.status_text, "Headphone output ready.");
  EXPECT_EQ(s.headphone_name, "phones");
  load_tone(1, 1);
  send(SetMonitoring{true});
  send(CuePlayPauseDeck{1});
  wait_status([](const EngineStatus& s) { return s.decks[1].playing && s.decks[1].cue; });
  auto main_rec = daemon_->record_monitor("main");
  ASSERT_TRUE(main_rec);
  auto phones = record("phones", 1000ms, 44100);
  auto main = (*main_rec)->stop();
  // The cue deck is heard only in the headphones: 0.5 x cue volume 0.8.
  EXPECT_NEAR(peak(phones, 9600), 0.4f, 0.4f * 0.05f);
  EXPECT_LT(peak(main), 0.001f);
}

// Each device choice ends in one outcome, counted, so the window says it
// also when its words are the last one's (the same device chosen again).
TEST_F(EngineOnPulse, EachDeviceChoiceEndsInOneCountedOutcome) {
  EngineStartConfig cfg;
  cfg.output = "pulse:main";
  cfg.cue_output = "pulse:phones";
  start(cfg);
  const std::uint32_t first =
      wait_status([](const EngineStatus& s) { return s.headphone_active && s.output_open; }).device_outcomes;
  for (std::uint32_t n = 1; n <= 2; ++n) {
    send(SetHeadphoneOutput{std::string("phones")});
    auto s = wait_status([&](const EngineStatus& s) { return s.device_outcomes == first + n && !s.headphone_opening; });
    EXPECT_EQ(s.status_text, "Headphone output ready.");
  }
  send(SetMainOutput{std::string("phones")});
  auto s = wait_status([&](const EngineStatus& s) { return s.device_outcomes == first + 3 && !s.output_changing; });
  EXPECT_EQ(s.status_text, "Audio output changed.");
  send(SetHeadphoneOutput{std::string("nowhere")});
  s = wait_status([&](const EngineStatus& s) { return s.device_outcomes == first + 4; });
  EXPECT_TRUE(s.status_text.starts_with("Could not open headphones")) << s.status_text;
}

TEST_F(EngineOnPulse, LosingTheHeadphoneSinkPausesPrelistening) {
  EngineStartConfig cfg;
  cfg.output = "pulse:main";
  cfg.cue_output = "pulse:phones";
  start(cfg);
  wait_status([](const EngineStatus& s) { return s.headphone_active; });
  load_tone(0, 1);
  send(CuePlayPauseDeck{0});
  wait_status([](const EngineStatus& s) { return s.decks[0].playing && s.decks[0].cue; });
  ASSERT_TRUE(daemon_->remove_sink("phones"));
  auto s = wait_status([](const EngineStatus& s) {
    return s.status_text == "Headphone output disconnected. Prelistening paused.";
  });
  EXPECT_EQ(s.headphone_description, "Headphones off");
  EXPECT_FALSE(s.headphone_active);
  EXPECT_FALSE(s.decks[0].playing);
  EXPECT_TRUE(s.decks[0].cue);
  EXPECT_EQ(s.headphone_name, "phones");  // the choice stays
  // Without headphones, prelistening is refused with a reason.
  send(CuePlayPauseDeck{0});
  wait_status([](const EngineStatus& s) {
    return s.status_text == "Select an available headphone output before prelistening.";
  });
}

TEST_F(EngineOnPulse, LosingTheMainSinkKeepsRenderingAndNeverReopens) {
  EngineStartConfig cfg;
  cfg.output = "pulse:main";
  start(cfg);
  wait_status([](const EngineStatus& s) { return s.output_description.starts_with("Main"); });
  load_tone(0, 1);
  send(PlayPauseDeck{0});
  wait_status([](const EngineStatus& s) { return s.decks[0].playing; });

  ASSERT_TRUE(daemon_->remove_sink("main"));
  wait_status(
      [](const EngineStatus& s) { return s.status_text == "Audio output disconnected. Select an available output."; });
  const auto asked = std::chrono::steady_clock::now();
  auto a = fresh_status();
  const auto received = std::chrono::steady_clock::now();
  EXPECT_EQ(a.output_underruns, 0u);  // no output: no counter
  std::this_thread::sleep_for(1000ms);
  // The engine's own clock drives the blocks now.
  expect_deck_follows_clock(a, asked, received);

  // The sink comes back; the engine does not reopen it by itself.
  ASSERT_TRUE(daemon_->add_sink({"main", "Main", 48000, 2}));
  std::this_thread::sleep_for(500ms);
  auto inputs = daemon_->pactl({"list", "short", "sink-inputs"});
  ASSERT_TRUE(inputs);
  EXPECT_EQ(static_cast<std::size_t>(std::count(inputs->begin(), inputs->end(), '\n')), daemon_->keeper_streams());
  auto c = fresh_status();
  EXPECT_EQ(c.status_text, "Audio output disconnected. Select an available output.");

  // Choosing it again does.
  send(SetMainOutput{std::string("main")});
  auto d = wait_status([](const EngineStatus& s) { return s.status_text == "Audio output changed."; });
  EXPECT_EQ(d.output_name, "main");
}

TEST_F(EngineOnPulse, ChangingOutputsAndListing) {
  EngineStartConfig cfg;  // system default
  start(cfg);
  auto s = wait_status([](const EngineStatus& s) { return !s.output_listing && s.output_description.starts_with("Main"); });
  std::vector<DeviceEntry> want = {
      {"System default output", std::nullopt, true}, {"Main", "main", true}, {"Phones", "phones", true}};
  EXPECT_EQ(s.outputs, want);
  EXPECT_FALSE(s.output_name);

  send(SetMainOutput{std::string("nonexistent")});
  s = wait_status([](const EngineStatus& s) { return s.status_text.starts_with("Could not change output"); });
  EXPECT_EQ(s.status_text, "Could not change output: Output device unavailable");
  EXPECT_TRUE(s.output_description.starts_with("Main"));

  send(SetMainOutput{std::string("phones")});
  s = wait_status([](const EngineStatus& s) { return s.status_text == "Audio output changed."; });
  EXPECT_EQ(s.output_description, "Phones \u00b7 44100 Hz \u00b7 2 channels");
  EXPECT_EQ(s.output_name, "phones");

  // The selected device vanishes from a fresh list: one stand-in entry per list.
  ASSERT_TRUE(daemon_->remove_sink("phones"));
  const DeviceEntry stand_in{"Saved output unavailable \u2014 select an available output", "phones", false};
  send(RefreshOutputDevices{});
  s = wait_status([&](const EngineStatus& s) { return s.outputs.size() == 3 && s.outputs[2] == stand_in; });
  EXPECT_EQ(s.outputs[1].device_name, "main");
  send(RefreshOutputDevices{});
  std::this_thread::sleep_for(300ms);
  s = fresh_status();
  EXPECT_FALSE(s.output_listing);
  ASSERT_EQ(s.outputs.size(), 3u);
  EXPECT_EQ(s.outputs[2], stand_in);

  send(SetHeadphoneOutput{std::string("nonexistent")});
  s = wait_status([](const EngineStatus& s) { return s.status_text.starts_with("Could not open headphones"); });
  EXPECT_EQ(s.status_text, "Could not open headphones: Output device unavailable");
  send(SetHeadphoneOutput{std::nullopt});
  s = wait_status([](const EngineStatus& s) { return s.status_text == "Headphones off"; });
  EXPECT_FALSE(s.headphone_active);
}

// With nothing that can sound the engine rests: it renders nothing and
// counts no underrun while the device plays silence. The first play after
// the rest is heard at once and the output keeps its pace (a rest that left
// the ring empty, or never ended, starves it for good).
TEST_F(EngineOnPulse, AfterARestTheFirstPlayIsHeardWithoutUnderruns) {
  EngineStartConfig cfg;
  cfg.output = "pulse:main";
  EngineOptions options;
  options.rest_after = 300ms;
  engine_ = std::make_unique<EngineHandle>(spawn_audio_engine(cfg, options));
  wait_status([](const EngineStatus& s) { return s.output_open && s.output_description.starts_with("Main"); });
  load_tone(0, 1);
  send(SetCrossfader{-1.0f});
  send(SetMonitoring{true});
  const EngineCounters& c = *engine_->counters;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(test::wait_until([&] { return c.resting.load(); }, 5s)) << "round " << round;
    const auto a = fresh_status();
    const std::uint64_t blocks = c.blocks.load();
    auto quiet = record("main", 400ms);
    EXPECT_EQ(c.blocks.load(), blocks) << "a resting engine renders nothing";
    EXPECT_EQ(peak(quiet), 0.0f);

    const auto play_start = std::chrono::steady_clock::now();
    send(PlayPauseDeck{0});
    wait_status([](const EngineStatus& s) { return s.decks[0].playing; });
    EXPECT_FALSE(c.resting.load());
    auto heard = record("main", 500ms);
    EXPECT_GT(peak(heard, 4800), 0.3f) << "round " << round;
    const auto b = fresh_status();
    // The rest's silence counts nothing. A rest that left the ring empty, or
    // never ended, starves the output for the whole play (every frame of it
    // short); a machine too loaded to run the engine on time loses a small
    // share of them, and only that passes. The play lasts at least the
    // 500 ms heard, longer when the recorder or the status came late.
    const auto played = std::chrono::duration<double>(std::chrono::steady_clock::now() - play_start);
    const auto played_frames = static_cast<std::uint64_t>(std::max(played.count(), 0.5) * 48000);
    EXPECT_LT(b.output_underruns - a.output_underruns, played_frames / 4)
        << "round " << round << ", " << played_frames << " frames played";
    send(PlayPauseDeck{0});
    wait_status([](const EngineStatus& s) { return !s.decks[0].playing; });
  }
  EXPECT_GE(c.rests.load(), 2u);
}

TEST_F(EngineOnPulse, StopEndsTheEngineAndClosesItsDevicesInBoundedTime) {
  EngineStartConfig cfg;
  cfg.output = "pulse:main";
  cfg.cue_output = "pulse:phones";
  start(cfg);
  wait_status([](const EngineStatus& s) { return s.headphone_active && s.output_description.starts_with("Main"); });
  auto t0 = std::chrono::steady_clock::now();
  stop_audio_engine(*engine_);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 200ms);
  test::wait_until([] { return open_output_streams() == 0; }, 500ms, 1ms);
  EXPECT_EQ(open_output_streams(), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
}

TEST_F(EngineOnPulse, StopWhileTheDevicesAreStillOpening) {
  for (int i = 0; i < 5; ++i) {
    EngineStartConfig cfg;
    cfg.output = "pulse:main";
    cfg.cue_output = "pulse:phones";
    start(cfg);
    // The stop alone (the thread's start may be slow under load). A stop that
    // waited for the opening to finish or time out takes seconds; on a loaded
    // machine closing what was half open may take a few hundred milliseconds.
    auto t0 = std::chrono::steady_clock::now();
    stop_audio_engine(*engine_);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    engine_.reset();
    test::wait_until([] { return open_output_streams() == 0; }, 1s, 1ms);
    EXPECT_EQ(open_output_streams(), 0u);
  }
  // Nothing the engine opened is left on the sinks.
  std::this_thread::sleep_for(300ms);
  auto inputs = daemon_->pactl({"list", "short", "sink-inputs"});
  ASSERT_TRUE(inputs);
  EXPECT_EQ(static_cast<std::size_t>(std::count(inputs->begin(), inputs->end(), '\n')), daemon_->keeper_streams());
}

}  // namespace
}  // namespace tarvik::engine_loop_itest
