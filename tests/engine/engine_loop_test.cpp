// The engine loop and its deck commands, driven pass by pass on the test's
// thread. No sound server is reachable here, so the outputs fail to open and
// the engine paces itself by its own clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

#include "tests/engine/engine_harness.h"
#include "engine/engine_loop.h"
#include "util/reclaim.h"
#include "util/thread.h"

namespace tarvik::engine_loop_test {
namespace {

using namespace std::chrono_literals;

// Builds a sine with identical left and right channels. The length is given in frames rather than
// seconds, so positions in the tests can be compared with it directly: 4800 frames at 48000 Hz are
// 0.1 s.
DeckTrack tone_track(std::string title, std::size_t frames, float amplitude = 0.5f, std::uint32_t rate = 48000) {
  DeckTrack t;
  t.title = std::move(title);
  t.sample_rate = rate;
  t.frames.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // The phase comes from the index, not from a running sum, so frame i depends only on i, the
    // rate and the amplitude. A short track therefore equals the start of a longer one exactly,
    // which the refused tempo worker test relies on.
    float v = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / rate));
    t.frames[i] = Frame{v, v};
  }
  return t;
}

// Owns an engine that has no thread of its own. Its state changes only when a test calls
// dispatch_command or engine_pass, so tests may read and write the fields of e_ directly between
// calls. Commands act before dispatch_command returns; answers from the device workers are taken
// up by a pass.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the engine starts, because the start itself sets the output opening and the
    // listing going.
    test::without_sound_server();
    EngineChannels ch = make_engine_channels();
    // The test keeps the far ends of both channels, while the stop flag is copied so that test and
    // engine share one flag.
    commands_ = std::move(ch.commands);
    status_ = std::move(ch.status);
    stop_ = ch.stop;
    // config() is called here and not in a constructor, so the override of a derived fixture takes
    // effect.
    e_ = test::start_engine_without_group(ch, config());
  }
  void TearDown() override {
    // Shutdown needs the state still alive, so it runs before the reset, and the flush comes last,
    // once the state has been destroyed. The check covers a SetUp that ended before the engine
    // existed.
    if (e_) engine_shutdown(*e_);
    e_.reset();
    reclaim_flush();
  }
  virtual EngineStartConfig config() { return {}; }

  // Both messages carry the same generation, otherwise the result would be dropped as belonging to
  // an older load. No pass is needed: the track is on the deck when this returns.
  void load(std::uint64_t deck, DeckTrack track, std::uint64_t generation) {
    dispatch_command(*e_, BeginDeckLoad{deck, generation});
    dispatch_command(*e_, DeckLoadResult{std::move(track), deck, generation});
  }
  // Runs passes until the output opener and the listing have answered (both
  // fail here); returns every status line seen.
  std::vector<std::string> settle_devices() {
    // The loop needs two different lines because the first recorded is normally the ready text and
    // only a later one can be an answer. After 3 s it gives up without a failure, so a caller has
    // to assert the state it depends on.
    std::vector<std::string> seen;
    auto until = std::chrono::steady_clock::now() + 3s;
    while ((e_->outputs.listing || seen.size() < 2) && std::chrono::steady_clock::now() < until) {
      engine_pass(*e_);
      // The text is sampled once after each pass and consecutive repeats are merged. A line that
      // is replaced within the same pass is not recorded.
      if (seen.empty() || seen.back() != e_->status_text) seen.push_back(e_->status_text);
    }
    return seen;
  }

  // Only tests of the queue itself send through this; the others call dispatch_command and skip
  // the channel.
  EngineCommandSender commands_;
  EngineStatusReceiver status_;
  SharedFlag stop_;
  std::unique_ptr<EngineState> e_;
};

TEST_F(Engine, InitialSnapshotTexts) {
  // The snapshot is built before the first pass. Even if the opener or the listing has already
  // failed in the background, its answer has not been taken up, so the opening text and
  // output_listing are certain here.
  EngineStatus s = build_engine_status(*e_);
  EXPECT_EQ(s.status_text, "Ready. Load your local tracks. Enable monitoring to hear the mix.");
  EXPECT_EQ(s.output_description, "Opening audio output\u2026");
  EXPECT_EQ(s.headphone_description, "Headphones off");
  EXPECT_EQ(s.microphone_status, "Microphone inactive");
  EXPECT_EQ(s.broadcast_state_text, "Disconnected");
  EXPECT_EQ(s.broadcast_metadata_text, "");
  ASSERT_EQ(s.outputs.size(), 1u);
  // The default entry exists before a listing has answered. It has no device name, which is how
  // the system default is told from a named device.
  EXPECT_EQ(s.outputs[0], (DeviceEntry{"System default output", std::nullopt, true}));
  ASSERT_EQ(s.inputs.size(), 1u);
  EXPECT_EQ(s.inputs[0], (DeviceEntry{"System default microphone", std::nullopt, true}));
  EXPECT_TRUE(s.audio_ready);
  EXPECT_FALSE(s.monitoring);
  EXPECT_TRUE(s.output_listing);
  EXPECT_EQ(s.carts.size(), 16u);
  for (const auto& d : s.decks) {
    EXPECT_EQ(d.title, "No track loaded");
    EXPECT_FALSE(d.loaded);
    EXPECT_EQ(d.position_seconds, 0.0);
    EXPECT_EQ(d.duration_seconds, 0.0);
  }
  ASSERT_TRUE(s.queue);
  EXPECT_FLOAT_EQ(s.master_volume, 0.8f);
}

TEST_F(Engine, FailedInitialOpenKeepsTheDescriptionAndSaysWhy) {
  // Hold the listing's answer back so that it cannot overwrite the line in the same pass.
  auto [held_tx, held_rx] = make_channel<DeviceListResult>(1);
  // The engine now polls an empty channel whose sender stays in scope, so it finds nothing rather
  // than a closed channel. The real answer waits in `listing` until it is put back below.
  Receiver<DeviceListResult> listing = std::exchange(e_->outputs.list, std::move(held_rx));
  auto [held_in_tx, held_in_rx] = make_channel<DeviceListResult>(1);  // the input listing fails too
  // This receiver is not put back, so the failure of the input listing cannot replace the output
  // listing's text that the end of the test checks.
  Receiver<DeviceListResult> input_listing = std::exchange(e_->microphone.list, std::move(held_in_rx));
  // One deadline covers both waiting loops, 3 s together.
  auto until = std::chrono::steady_clock::now() + 3s;
  while (e_->status_text == kTextReady && std::chrono::steady_clock::now() < until) engine_pass(*e_);
  EXPECT_EQ(e_->outputs.main_description, "Opening audio output\u2026");
  EXPECT_TRUE(e_->status_text.starts_with("Could not open output: ")) << e_->status_text;
  EXPECT_TRUE(e_->status_text.ends_with(". Select an available output.")) << e_->status_text;
  EXPECT_FALSE(e_->outputs.main);

  // The listing failed too: its text replaces the line, the list keeps its default entry.
  e_->outputs.list = std::move(listing);
  while (e_->outputs.listing && std::chrono::steady_clock::now() < until) engine_pass(*e_);
  EXPECT_FALSE(e_->outputs.listing);
  EXPECT_TRUE(e_->status_text.starts_with("Could not list outputs: ")) << e_->status_text;
  EXPECT_EQ(e_->outputs.devices.size(), 1u);
}

// A generation marks one load of one deck. A path or result counts only while that deck is loading
// and only with the generation of its latest BeginDeckLoad; here 6 replaces 5 before the messages
// of 5 arrive.
TEST_F(Engine, DeckLoadProtocolWithGenerations) {
  dispatch_command(*e_, BeginDeckLoad{0, 5});
  EXPECT_TRUE(e_->decks.loading[0]);
  EXPECT_EQ(e_->status_text, "Loading deck A\u2026");

  // A newer load supersedes; the older result and path are dropped silently.
  dispatch_command(*e_, BeginDeckLoad{0, 6});
  dispatch_command(*e_, DeckLoadPath{"/music/old.flac", 0, 5});
  EXPECT_FALSE(e_->decks.load_paths[0]);
  dispatch_command(*e_, DeckLoadResult{tone_track("Old", 4800), 0, 5});
  EXPECT_TRUE(e_->decks.loading[0]);
  EXPECT_FALSE(e_->mixer.decks[0].track);
  EXPECT_EQ(e_->status_text, "Loading deck A\u2026");

  dispatch_command(*e_, DeckLoadPath{"/music/new.flac", 0, 6});
  ASSERT_TRUE(e_->decks.load_paths[0]);
  dispatch_command(*e_, DeckLoadResult{tone_track("New Song", 4800), 0, 6});
  EXPECT_FALSE(e_->decks.loading[0]);
  EXPECT_EQ(e_->status_text, "Loaded New Song");
  ASSERT_TRUE(e_->mixer.decks[0].track);
  EXPECT_EQ(e_->mixer.decks[0].track->title, "New Song");
  EXPECT_FALSE(e_->decks.load_paths[0]);  // taken for the BPM lookup

  // A path after the result (deck no longer loading) is dropped.
  dispatch_command(*e_, DeckLoadPath{"/music/late.flac", 0, 6});
  EXPECT_FALSE(e_->decks.load_paths[0]);

  // An error keeps the previous track.
  dispatch_command(*e_, BeginDeckLoad{0, 7});
  dispatch_command(*e_, DeckLoadResult{fail("Cannot open file: gone"), 0, 7});
  // A failed result also ends the loading state, so the deck with its old track accepts commands
  // again.
  EXPECT_EQ(e_->status_text, "Could not load deck A: Cannot open file: gone");
  EXPECT_FALSE(e_->decks.loading[0]);
  EXPECT_EQ(e_->mixer.decks[0].track->title, "New Song");

  dispatch_command(*e_, BeginDeckLoad{1, 8});
  EXPECT_EQ(e_->status_text, "Loading deck B\u2026");
  dispatch_command(*e_, DeckLoadResult{fail("Unsupported audio file: x"), 1, 8});
  EXPECT_EQ(e_->status_text, "Could not load deck B: Unsupported audio file: x");
}

TEST_F(Engine, BeginDeckLoadStopsTheDeckAndKeepsItsTrack) {
  load(1, tone_track("T", 48000), 1);
  dispatch_command(*e_, PlayPauseDeck{1});
  ASSERT_TRUE(e_->mixer.decks[1].playing);
  // Set by hand to non-zero values on both decks, because loading deck B alone has to clear the
  // match state of the two: {3, 4} becomes {0, 0}.
  e_->decks.tempo_match = {3, 4};
  dispatch_command(*e_, BeginDeckLoad{1, 2});
  EXPECT_FALSE(e_->mixer.decks[1].playing);
  EXPECT_TRUE(e_->mixer.decks[1].track);
  EXPECT_EQ(e_->decks.tempo_match, (std::array<std::int32_t, 2>{0, 0}));

  // While loading: play, seek and tempo do nothing; stop and volume act.
  dispatch_command(*e_, PlayPauseDeck{1});
  EXPECT_FALSE(e_->mixer.decks[1].playing);
  dispatch_command(*e_, SetDeckVolume{1, 0.25f});
  EXPECT_FLOAT_EQ(e_->mixer.decks[1].volume, 0.25f);
  // Set again to show the one effect a tempo command still has during a load: tempo_percent stays
  // 0, yet the match state of both decks is cleared.
  e_->decks.tempo_match = {1, 1};
  dispatch_command(*e_, SetDeckTempo{1, 4.0f});
  EXPECT_EQ(e_->mixer.decks[1].tempo_percent, 0.0);
  EXPECT_EQ(e_->decks.tempo_match, (std::array<std::int32_t, 2>{0, 0}));
  // Refused although the deck still holds its old track, since that track is about to be replaced.
  dispatch_command(*e_, CorrectBpm{1, 0.0f, 1});
  EXPECT_EQ(e_->status_text, "BPM correction is unavailable.");
}

TEST_F(Engine, LoadMessagesWhileTheQueueIsActiveAreDropped) {
  dispatch_command(*e_, BeginDeckLoad{0, 1});
  // The flag is set by hand without a queue behind it. No pass runs while it is set, so only the
  // command handling sees this made-up state.
  e_->mixer.playout.active = true;
  dispatch_command(*e_, DeckLoadResult{tone_track("Q", 480), 0, 1});
  // The result was dropped without ending the load: the deck stays marked as loading, and its
  // generation is not used up by the message.
  EXPECT_TRUE(e_->decks.loading[0]);
  EXPECT_FALSE(e_->mixer.decks[0].track);
  dispatch_command(*e_, BeginDeckLoad{1, 2});
  EXPECT_FALSE(e_->decks.loading[1]);
  e_->mixer.playout.active = false;
}

TEST_F(Engine, DeckIndexOutsideZeroAndOneDoesNothing) {
  load(0, tone_track("A", 4800), 1);
  const std::string before = e_->status_text;
  const float xf = e_->mixer.crossfader;
  // 2 is the first index past the two decks, and ~0 is the largest 64-bit value, which would turn
  // into -1 if the index were narrowed to a signed type.
  for (std::uint64_t deck : {2ull, 7ull, ~0ull}) {
    dispatch_command(*e_, BeginDeckLoad{deck, 9});
    dispatch_command(*e_, DeckLoadPath{"/x", deck, 9});
    dispatch_command(*e_, DeckLoadResult{tone_track("X", 480), deck, 9});
    dispatch_command(*e_, DeckLoadResult{fail("e"), deck, 9});
    dispatch_command(*e_, PlayPauseDeck{deck});
    dispatch_command(*e_, CuePlayPauseDeck{deck});
    dispatch_command(*e_, StopDeck{deck});
    dispatch_command(*e_, SeekDeck{deck, 1.0});
    dispatch_command(*e_, SeekDeckBy{deck, 1.0});
    dispatch_command(*e_, SetDeckVolume{deck, 0.1f});
    dispatch_command(*e_, SetDeckTempo{deck, 2.0f});
    dispatch_command(*e_, MatchDeckTempo{deck});
  }
  // The unchanged text shows that the index is checked before other conditions. With a valid deck,
  // CuePlayPauseDeck would have reported the missing headphones.
  EXPECT_EQ(e_->status_text, before);
  EXPECT_EQ(e_->mixer.crossfader, xf);
  // The 1 comes from the load at the top; generation 9 was stored nowhere.
  EXPECT_EQ(e_->decks.generation, (std::array<std::uint64_t, 2>{1, 0}));
  EXPECT_EQ(e_->decks.loading, (std::array<bool, 2>{false, false}));
  for (const auto& d : e_->mixer.decks) {
    EXPECT_FALSE(d.playing);
    EXPECT_FLOAT_EQ(d.volume, 1.0f);
  }
  EXPECT_EQ(e_->mixer.decks[0].track->title, "A");
}

TEST_F(Engine, PlayPauseAtTheEndRestartsAndPausesAgain) {
  load(0, tone_track("End", 4800), 1);
  Deck& d = e_->mixer.decks[0];
  // Equal to the frame count, so one past the last frame, 4799. Playing from here would have
  // nothing to render, so play goes back to 0. No pass runs in between, which is why the position
  // can be compared exactly.
  d.position = 4800.0;
  dispatch_command(*e_, PlayPauseDeck{0});
  EXPECT_TRUE(d.playing);
  EXPECT_EQ(d.position, 0.0);
  EXPECT_EQ(e_->broadcast.metadata_deck, 0u);
  dispatch_command(*e_, PlayPauseDeck{0});
  EXPECT_FALSE(d.playing);

  // A failed deck also restarts from the beginning.
  d.position = 1000.0;
  // Without the failed flag the deck would resume from 1000; with it, play clears the flag and
  // starts at 0.
  d.failed = true;
  dispatch_command(*e_, PlayPauseDeck{0});
  EXPECT_TRUE(d.playing);
  EXPECT_FALSE(d.failed);
  EXPECT_EQ(d.position, 0.0);

  // Deck B started last: the metadata follows it.
  load(1, tone_track("B", 4800), 2);
  dispatch_command(*e_, PlayPauseDeck{1});
  EXPECT_EQ(e_->broadcast.metadata_deck, 1u);
}

TEST_F(Engine, PlayPauseOnAnEmptyCueDeckOnlyLeavesCueMode) {
  Deck& d = e_->mixer.decks[1];
  // Cue and playing are forced onto a deck without a track. Play/pause must then clear both and
  // start nothing, so the metadata stays with deck 0 instead of moving to deck 1.
  d.cue = true;
  d.playing = true;
  dispatch_command(*e_, PlayPauseDeck{1});
  EXPECT_FALSE(d.cue);
  EXPECT_FALSE(d.playing);
  EXPECT_EQ(e_->broadcast.metadata_deck, 0u);
}

TEST_F(Engine, CueWithoutHeadphonesSaysSoAndChangesNothing) {
  load(0, tone_track("C", 4800), 1);
  // The default config names no headphone output. The refusal comes before the deck is touched, so
  // it neither enters cue mode nor starts.
  dispatch_command(*e_, CuePlayPauseDeck{0});
  EXPECT_EQ(e_->status_text, "Select an available headphone output before prelistening.");
  EXPECT_FALSE(e_->mixer.decks[0].cue);
  EXPECT_FALSE(e_->mixer.decks[0].playing);
}

TEST_F(Engine, LevelsAreClamped) {
  // One input goes to three level commands, and the other columns hold what each level must
  // become.
  struct Case {
    float in, deck, master, cue;
  };
  // NaN needs its own row because it compares false with both limits and would pass through a
  // plain clamp. Here it must give 0, that is silence, not full level.
  const Case cases[] = {{1.7f, 1.0f, 1.0f, 1.0f}, {-0.2f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f, 0.5f},
                        {NAN, 0.0f, 0.0f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    dispatch_command(*e_, SetDeckVolume{0, c.in});
    dispatch_command(*e_, SetMasterVolume{c.in});
    dispatch_command(*e_, SetHeadphoneVolume{c.in});
    EXPECT_FLOAT_EQ(e_->mixer.decks[0].volume, c.deck);
    EXPECT_FLOAT_EQ(e_->mixer.master_volume, c.master);
    EXPECT_FLOAT_EQ(e_->mixer.cue_volume, c.cue);
  }
  dispatch_command(*e_, SetCrossfader{-3.0f});
  // The crossfader runs from -1 to 1, unlike the levels, which run from 0 to 1.
  EXPECT_FLOAT_EQ(e_->mixer.crossfader, -1.0f);
  dispatch_command(*e_, SetCrossfader{0.25f});
  EXPECT_FLOAT_EQ(e_->mixer.crossfader, 0.25f);
  e_->mixer.playout.active = true;
  dispatch_command(*e_, SetCrossfader{1.0f});
  EXPECT_FLOAT_EQ(e_->mixer.crossfader, 0.25f);  // the queue drives it
  dispatch_command(*e_, SetMasterVolume{0.3f});
  EXPECT_FLOAT_EQ(e_->mixer.master_volume, 0.3f);  // always applies
  e_->mixer.playout.active = false;
  dispatch_command(*e_, SetMonitoring{true});
  EXPECT_TRUE(e_->outputs.monitoring);
}

// The system refuses the tempo worker: the deck plays on with its track at
// its old tempo, the presenter reads why, and once threads are given the
// same change takes.
TEST_F(Engine, ARefusedTempoWorkerLeavesTheDeckPlaying) {
  // Four seconds, so the 4800 frames (0.1 s) the deck must advance below cannot run into the end
  // of the track.
  load(0, tone_track("T", 48000 * 4), 1);
  Deck& d = e_->mixer.decks[0];
  dispatch_command(*e_, PlayPauseDeck{0});
  // The refusal covers just this one command. The command reports the failed start before it
  // returns, so no pass is needed to see the message.
  refuse_thread_starts("deck-tempo");
  dispatch_command(*e_, SetDeckTempo{0, 8.0f});
  refuse_thread_starts("");
  EXPECT_EQ(e_->status_text, "Could not change the tempo: the system could not start a worker thread");
  EXPECT_EQ(d.tempo_percent, 0.0);
  EXPECT_FALSE(d.tempo_stage);
  ASSERT_TRUE(d.track);
  EXPECT_EQ(d.track->frames.size(), 48000u * 4);
  // Shows that the deck still holds the original audio. Frame 100 lies 4 frames into a 48-frame
  // period, so it is 0.5 x sin(30°) = 0.25, a value that silence could not match.
  EXPECT_EQ(d.track->frames[100].left, tone_track("T", 101).frames[100].left);
  EXPECT_TRUE(d.playing);
  // The position is read after the refusal, so the advance counts only what is rendered once the
  // tempo change has failed.
  const double from = d.position;
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (d.position < from + 4800 && std::chrono::steady_clock::now() < until) ASSERT_TRUE(engine_pass(*e_));
  EXPECT_GE(d.position, from + 4800) << "the deck stopped";
  EXPECT_FALSE(d.failed);
  EXPECT_EQ(build_engine_status(*e_).decks[0].tempo_percent, 0.0f);

  dispatch_command(*e_, SetDeckTempo{0, 8.0f});
  EXPECT_EQ(d.tempo_percent, 8.0);
  EXPECT_TRUE(d.tempo_stage);
}

// Each worker the engine starts at start-up, refused: the engine starts and
// runs all the same, and stderr names the worker and the system's reason.
TEST(EngineWorkers, ARefusedStartUpWorkerNeverStopsTheEngine) {
  const std::pair<const char*, const char*> cases[] = {
      {"bpm-analysis", "start BPM analysis worker"}, {"queue-decoder", "failed to spawn thread"},
      {"cart-loader", "failed to spawn thread"},      {"audio-output", "start audio-output"},
      {"output-listing", "start output-listing"},     {"input-listing", "start input-listing"},
  };
  // Each round builds its own engine, because these workers start with the engine and the refusal
  // has to be in force by then.
  for (const auto& [thread, named] : cases) {
    testing::internal::CaptureStderr();
    refuse_thread_starts(thread);
    {
      // The inner block destroys the engine before the captured text is read, so output from its
      // shutdown is included and does not leak into the next round.
      test::NoServerEngine engine;
      refuse_thread_starts("");
      for (int i = 0; i < 100; ++i) ASSERT_TRUE(engine_pass(*engine.e)) << thread;
    }
    const std::string said = testing::internal::GetCapturedStderr();
    // A search rather than a comparison, since other workers may write to stderr too. The ending
    // is the system's text for EAGAIN, the error a refused thread start gives on Linux.
    EXPECT_NE(said.find(std::string("Tarvik DJ: ") + named + ": Resource temporarily unavailable\n"),
              std::string::npos)
        << thread << ": " << said;
  }
}

TEST_F(Engine, StopAndSeek) {
  load(0, tone_track("S", 48000 * 4), 1);
  Deck& d = e_->mixer.decks[0];
  // Seeks are in seconds and the position is in frames of the track: 2.5 s x 48000 = 120000. A
  // target past the end stops at the end, 192000.
  dispatch_command(*e_, SeekDeck{0, 2.5});
  EXPECT_NEAR(d.position, 2.5 * 48000, 1.0);
  dispatch_command(*e_, SeekDeck{0, 99.0});
  EXPECT_NEAR(d.position, 4.0 * 48000, 1.0);
  // The deck stands at its end here, so play restarts it from 0 before the stop.
  dispatch_command(*e_, PlayPauseDeck{0});
  dispatch_command(*e_, StopDeck{0});
  EXPECT_FALSE(d.playing);
  EXPECT_EQ(d.position, 0.0);
  EXPECT_EQ(build_engine_status(*e_).decks[0].duration_seconds, 4.0);
}

TEST_F(Engine, SeekByStepsFromTheDecksOwnPosition) {
  load(0, tone_track("S", 48000 * 4), 1);
  Deck& d = e_->mixer.decks[0];
  dispatch_command(*e_, SeekDeck{0, 2.5});
  struct Case {
    double step, expected_seconds;
  };
  // Each step starts where the one before left the deck.
  const Case cases[] = {{1.0, 3.5},       {-1.0, 2.5},     {-10.0, 0.0}, {99.0, 4.0},
                        {NAN, 4.0},       {INFINITY, 4.0}, {-INFINITY, 4.0},
                        {-1.5, 2.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    dispatch_command(*e_, SeekDeckBy{0, c.step});
    EXPECT_NEAR(d.position, c.expected_seconds * 48000, 1.0);
  }

  // Refused like SeekDeck: while the deck loads, while the queue drives the
  // decks, and on an empty deck.
  dispatch_command(*e_, BeginDeckLoad{0, 2});
  dispatch_command(*e_, SeekDeckBy{0, 1.0});
  EXPECT_NEAR(d.position, 2.5 * 48000, 1.0);
  // The failed result ends the load and keeps the track, so the next refusal can only come from
  // the queue being active.
  dispatch_command(*e_, DeckLoadResult{fail("e"), 0, 2});
  e_->mixer.playout.active = true;
  dispatch_command(*e_, SeekDeckBy{0, 1.0});
  EXPECT_NEAR(d.position, 2.5 * 48000, 1.0);
  e_->mixer.playout.active = false;
  dispatch_command(*e_, SeekDeckBy{1, 1.0});
  EXPECT_EQ(e_->mixer.decks[1].position, 0.0);
}

TEST_F(Engine, MatchingTwoCorrectedBpmsComesAsCloseAsTheTempoStepsAllow) {
  load(0, tone_track("A", 48000), 1);
  load(1, tone_track("B", 48000), 2);
  // The deck is the last value of this command, not the first as in the other deck commands: 120
  // goes to deck 0 and 121 to deck 1, as the snapshot below confirms.
  dispatch_command(*e_, CorrectBpm{0, 120.0f, 0});
  dispatch_command(*e_, CorrectBpm{0, 121.0f, 1});
  dispatch_command(*e_, MatchDeckTempo{0});
  // 121 / 120 needs +0.83 %: the 0.1 % grid gives +0.8 % and 120.96 BPM.
  EXPECT_EQ(e_->decks.tempo_match, (std::array<std::int32_t, 2>{2, 0}));
  // The next step up, +0.9 %, would give 121.08 BPM, which is 0.08 off instead of 0.04.
  EXPECT_NEAR(e_->mixer.decks[0].tempo_percent, 0.8, 1e-9);
  const EngineStatus s = build_engine_status(*e_);
  EXPECT_EQ(s.decks[0].tempo_match, 2);
  EXPECT_EQ(s.decks[0].bpm.manual, 120.0f);
  EXPECT_EQ(s.decks[1].bpm.manual, 121.0f);
}

TEST_F(Engine, CorrectBpmOnAnEmptyDeckIsUnavailable) {
  dispatch_command(*e_, CorrectBpm{1, 0.0f, 0});
  EXPECT_EQ(e_->status_text, "BPM correction is unavailable.");
}

TEST_F(Engine, WithoutAnOutputBlocksFollowTheClockAndCatchUp) {
  // The failed opening has to be taken up first, so that the engine is on its own clock for the
  // whole measurement.
  settle_devices();
  ASSERT_FALSE(e_->outputs.main);
  // Steady pace: one block per 5,333,333 ns on average, never ahead of the clock.
  // The count is judged between two moments at which the engine had caught up
  // (a pass with nothing due), so a loaded machine that holds the loop back for
  // a while changes nothing: the engine renders the missed blocks on its return.
  using Clock = std::chrono::steady_clock;
  // Turns a time span into the number of blocks due in it: 400 ms gives 75.
  const auto blocks_in = [](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count() / 5333333.0; };
  // Passes until one renders nothing; returns the time just before that pass.
  const auto catch_up = [&] {
    // The pass limit makes an engine that always has a block due fail the test instead of hanging
    // it.
    for (int pass = 0; pass < 100000; ++pass) {
      // Taken before the pass, so a pass that renders nothing proves that the blocks due by this
      // moment were already done.
      const auto before = Clock::now();
      const std::uint64_t n = e_->blocks_rendered;
      engine_pass(*e_);
      if (e_->blocks_rendered == n) return before;
    }
    ADD_FAILURE() << "the engine never caught up";
    return Clock::now();
  };
  const auto t0 = catch_up();
  std::uint64_t b0 = e_->blocks_rendered;
  while (Clock::now() - t0 < 400ms) engine_pass(*e_);
  const auto caught_up = catch_up();
  double blocks = static_cast<double>(e_->blocks_rendered - b0);
  const double due_then = blocks_in(caught_up - t0);
  // Read after the last pass, so it may only be too high and serves as the upper bound. The lower
  // bound uses the earlier catch-up time. The margin of 2 allows for blocks that straddle either
  // end.
  double expected = blocks_in(Clock::now() - t0);
  EXPECT_LE(blocks, expected + 2.0);
  EXPECT_GE(blocks, due_then - 2.0);  // every block due by the moment it caught up

  // After a stall of 100 ms the engine renders back to back, one block per
  // pass without a pacing sleep, until it has caught up.
  e_->last_block -= std::chrono::milliseconds(100);
  b0 = e_->blocks_rendered;
  // Moving last_block back by 100 ms makes 100 / 5.333 = 18.75 blocks due at once, so 18 is the
  // largest number of passes that are each certain to find a whole block waiting.
  for (int pass = 0; pass < 18; ++pass) engine_pass(*e_);
  EXPECT_EQ(e_->blocks_rendered - b0, 18u);
}

TEST_F(Engine, SnapshotsAtMostEvery50ms) {
  int snapshots = 0;
  auto t0 = std::chrono::steady_clock::now();
  auto last = t0;
  // Starts above the 500 ms the loop runs, so the first measured gap replaces it.
  std::chrono::nanoseconds shortest = 1s;
  while (std::chrono::steady_clock::now() - t0 < 500ms) {
    engine_pass(*e_);
    if (auto s = status_.try_recv()) {
      // When the engine sent it: this loop may come back to it late.
      auto now = e_->last_status;
      // The first snapshot has no predecessor, so no gap is taken from it.
      if (snapshots > 0) shortest = std::min<std::chrono::nanoseconds>(shortest, now - last);
      last = now;
      ++snapshots;
      EXPECT_TRUE(s->audio_ready);
    }
  }
  EXPECT_GE(snapshots, 3);  // loose below: passes may be slow on a loaded machine
  // 500 ms at one snapshot per 50 ms gives at most 10.
  EXPECT_LE(snapshots, 10);
  EXPECT_GE(shortest, 49ms);
}

TEST_F(Engine, StopFlagEndsThePasses) {
  EXPECT_TRUE(engine_pass(*e_));
  // The engine looks at the shared flag during a pass, so a stop takes effect on the next one and
  // shows as a false return, which ends a loop over engine_pass.
  stop_->store(true);
  EXPECT_FALSE(engine_pass(*e_));
}

TEST_F(Engine, CommandsQueuedBeforeAPassAreAllHandledInOrder) {
  // The values rise from 0 to 0.95, so the final crossfader shows the order: handled in reverse it
  // would end at 0. The monitoring command comes last, so its effect shows that a single pass
  // emptied the queue.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(send_audio_command(commands_, SetCrossfader{i / 20.0f}));
  ASSERT_TRUE(send_audio_command(commands_, SetMonitoring{true}));
  engine_pass(*e_);
  EXPECT_FLOAT_EQ(e_->mixer.crossfader, 19 / 20.0f);
  EXPECT_TRUE(e_->outputs.monitoring);
}

TEST(SavedDeviceText, HostPartWithoutCase) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> name;
  };
  // The text is split at its first colon, so a device name may contain colons itself. The part
  // before it must be exactly the host, in whatever case: "pulsex" is refused, and so is a name
  // without a host.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"pulse:main", "main"},
      {"PULSE:main", "main"},
      {"Pulse:alsa_output.pci:analog-stereo", "alsa_output.pci:analog-stereo"},
      {"pulse:", ""},
      {"main", std::nullopt},
      {"wasapi:main", std::nullopt},
      {"pulsex:main", std::nullopt},
      {":main", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("<none>"));
    EXPECT_EQ(parse_saved_device(c.text), c.name);
  }
  EXPECT_EQ(saved_device_text("phones"), "pulse:phones");
  EXPECT_EQ(parse_saved_device(saved_device_text("a:b")), "a:b");
}

class EngineWithBadMicrophone : public Engine {
  EngineStartConfig config() override {
    EngineStartConfig c;
    // Has no colon, so no device name can be read from it. Parsing gives the same empty result as
    // for no saved device, but the engine still has to report it.
    c.microphone = "mic-without-host";
    return c;
  }
};

TEST_F(EngineWithBadMicrophone, StartupSaysTheMicrophoneWasNotRestored) {
  // The message is set during the start, in place of the ready text, and can be read before the
  // first pass.
  EXPECT_EQ(e_->status_text, "Could not restore the saved microphone. Select an available input.");
  EXPECT_FALSE(e_->microphone.name);
}

class EngineWithSettings : public Engine {
  EngineStartConfig config() override {
    EngineStartConfig c;
    c.deck_volumes = {0.5f, 0.25f};
    c.master_volume = 0.6f;
    c.cue_volume = 0.4f;
    c.microphone_volume = 0.3f;
    c.duck_db = -20.0f;
    // Two pads, one of each kind: pad 2 is an effects pad with a level above the range, and pad 9
    // is one that may duck.
    c.pads[2].volume = 3.0f;
    c.pads[2].duck = true;  // effects pads never duck
    c.pads[9].volume = NAN;
    c.pads[9].duck = true;
    c.output = "Pulse:main";
    return c;
  }
};

TEST_F(EngineWithSettings, StartConfigReachesTheMixer) {
  EXPECT_FLOAT_EQ(e_->mixer.decks[0].volume, 0.5f);
  EXPECT_FLOAT_EQ(e_->mixer.decks[1].volume, 0.25f);
  EXPECT_FLOAT_EQ(e_->mixer.master_volume, 0.6f);
  EXPECT_FLOAT_EQ(e_->mixer.cue_volume, 0.4f);
  EXPECT_FLOAT_EQ(e_->mixer.microphone_volume, 0.3f);
  EXPECT_FLOAT_EQ(e_->mixer.carts.duck_db, -20.0f);
  EXPECT_FLOAT_EQ(e_->mixer.carts.slots[2].volume, 1.0f);
  EXPECT_FALSE(e_->mixer.carts.slots[2].duck);
  // An unreadable saved pad level falls back to full volume, whereas NaN sent to a deck or master
  // level while running becomes 0.
  EXPECT_FLOAT_EQ(e_->mixer.carts.slots[9].volume, 1.0f);
  EXPECT_TRUE(e_->mixer.carts.slots[9].duck);
  // The name is the user's choice, not an open device: it is kept although no sound server can be
  // reached here.
  EXPECT_EQ(e_->outputs.main_name, "main");
  EXPECT_EQ(build_engine_status(*e_).output_name, "main");
}

}  // namespace
}  // namespace tarvik::engine_loop_test
