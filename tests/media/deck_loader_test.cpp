#include "media/deck_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_fixtures.h"
#include "deck_load_stand_in.h"
#include "media/streaming.h"

namespace tarvik::deck_loader_test {
namespace {

using namespace std::chrono_literals;
using testing::fixture_dir;
using testing::wait_for_decoders;
using testing::make_fixture;
using testing::tone_source;
using testing::StandInEngine;

TEST(DeckLoader, SendsThePathThenTheTrack) {
  const auto file = make_fixture("loader_ok.flac", tone_source(1, 44100), "-metadata title=Tune");
  StandInEngine engine;
  engine.begin(1, 7);
  // The generation comes before the deck here, the reverse of begin(1, 7). The call to begin
  // accounts for event 0, so the path and the result sit at 1 and 2.
  local_track_loader_thread(engine.sink(), file, 7, 1);
  ASSERT_EQ(engine.events.size(), 3u);
  EXPECT_EQ(engine.events[1].kind, StandInEngine::Event::Path);
  EXPECT_EQ(engine.events[1].text, file.string());
  EXPECT_EQ(engine.events[1].deck, 1u);
  EXPECT_EQ(engine.events[1].generation, 7u);
  EXPECT_EQ(engine.events[2].kind, StandInEngine::Event::Result);
  EXPECT_TRUE(engine.events[2].ok);
  EXPECT_EQ(engine.events[2].text, "Tune");
  EXPECT_EQ(engine.events[2].generation, 7u);
  ASSERT_TRUE(engine.decks[1]);
  EXPECT_EQ(engine.decks[1]->frames.size(), 44100u);
}

TEST(DeckLoader, FailedLoadSendsOnlyTheResult) {
  StandInEngine engine;
  local_track_loader_thread(engine.sink(), fixture_dir() / "nothing-here.mp3", 3, 0);
  ASSERT_EQ(engine.events.size(), 1u);
  EXPECT_EQ(engine.events[0].kind, StandInEngine::Event::Result);
  EXPECT_FALSE(engine.events[0].ok);
  EXPECT_EQ(engine.events[0].text, "Cannot open file: No such file or directory");
  EXPECT_EQ(engine.events[0].deck, 0u);
  EXPECT_EQ(engine.events[0].generation, 3u);
}

TEST(DeckLoader, FailedSendsAreIgnoredAndTheTrackReleased) {
  const auto file = make_fixture("loader_gone.flac", tone_source(3, 44100), "");
  // Starting from zero decoders means the wait at the end can only be held up by the decoder this
  // test creates.
  ASSERT_TRUE(wait_for_decoders(0));
  StandInEngine engine;
  engine.accept_sends = false;  // the engine's receiver is gone
  local_track_loader_thread(engine.sink(), file, 1, 0);
  ASSERT_EQ(engine.events.size(), 2u);  // the result was still sent after the path failed
  EXPECT_FALSE(engine.decks[0]);
  EXPECT_TRUE(wait_for_decoders(0, 5s));
}

}  // namespace
}  // namespace tarvik::deck_loader_test
