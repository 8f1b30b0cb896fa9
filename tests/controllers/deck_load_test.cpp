// The user interface's side of a manual deck load: the generation each load
// draws, nothing started for a bad deck, a cancel or a refused begin, and
// the loads themselves, which never wait for a decode.
#include "controllers/deck_load.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/media/audio_fixtures.h"
#include "tests/media/deck_load_stand_in.h"

namespace tarvik::deck_load_test {
namespace {

using namespace std::chrono_literals;
using testing::fixture_dir;
using testing::make_fixture;
using testing::StandInEngine;
using testing::tone_source;
using testing::wait_for_decoders;

LocalLoadRequest request(StandInEngine& engine, std::vector<std::string>* status = nullptr) {
  return LocalLoadRequest{[&engine](std::uint64_t d, std::uint64_t g) { return engine.begin(d, g); },
                          [status](const std::string& s) {
                            if (status) status->push_back(s);
                          },
                          engine.sink()};
}

TEST(DeckLoadOrder, TenLoadsOnOneDeckLeaveOnlyTheLastTrack) {
  const auto src = make_fixture("loader_stream.flac", tone_source(3, 44100), "");
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < 10; ++i) {
    files.push_back(fixture_dir() / ("load_" + std::to_string(i) + ".flac"));
    std::filesystem::copy_file(src, files.back(), std::filesystem::copy_options::overwrite_existing);
  }
  ASSERT_TRUE(wait_for_decoders(0));
  StandInEngine engine;
  std::atomic<std::uint64_t> counter{0};
  std::vector<std::string> status;
  // The calls return without waiting for any decode: every loader thread is
  // held before its result, and all ten calls come back.
  engine.hold_paths = true;
  for (int i = 0; i < 10; ++i) {
    auto gen = on_load_local_track(0, files[i], counter, request(engine, &status));
    ASSERT_EQ(gen, static_cast<std::uint64_t>(i + 1));
  }
  {
    std::lock_guard l(engine.mu);
    EXPECT_EQ(engine.results(), 0u);
    EXPECT_FALSE(engine.held_too_long);
  }
  engine.release_paths();
  ASSERT_TRUE(engine.wait_results(10));
  {
    std::lock_guard l(engine.mu);
    ASSERT_TRUE(engine.decks[0]);
    EXPECT_EQ(engine.decks[0]->title, "load_9.flac");
    EXPECT_FALSE(engine.decks[1]);
    // Each thread sent its path before its result, with its own generation.
    for (std::uint64_t g = 1; g <= 10; ++g) {
      int path_at = -1, result_at = -1;
      for (int k = 0; k < static_cast<int>(engine.events.size()); ++k) {
        const auto& e = engine.events[k];
        if (e.generation != g || e.deck != 0) continue;
        if (e.kind == StandInEngine::Event::Path) path_at = k;
        if (e.kind == StandInEngine::Event::Result) result_at = k;
      }
      EXPECT_GE(path_at, 0) << g;
      EXPECT_GT(result_at, path_at) << g;
    }
  }
  EXPECT_EQ(status, std::vector<std::string>(10, "Decoding local audio…"));
  // Only the deck's own track still has a decoder thread.
  EXPECT_TRUE(wait_for_decoders(1, 5s));
  engine.decks[0].reset();
  EXPECT_TRUE(wait_for_decoders(0, 5s));
}

TEST(DeckLoadOrder, BothDecksLoadInParallel) {
  const auto a = make_fixture("deck_a.flac", tone_source(3, 44100), "-metadata title=Left");
  const auto b = make_fixture("deck_b.flac", tone_source(1, 48000), "-metadata title=Right");
  StandInEngine engine;
  std::atomic<std::uint64_t> counter{0};
  EXPECT_EQ(on_load_local_track(0, a, counter, request(engine)), 1u);
  EXPECT_EQ(on_load_local_track(1, b, counter, request(engine)), 2u);
  ASSERT_TRUE(engine.wait_results(2));
  std::lock_guard l(engine.mu);
  ASSERT_TRUE(engine.decks[0]);
  ASSERT_TRUE(engine.decks[1]);
  EXPECT_EQ(engine.decks[0]->title, "Left");
  EXPECT_EQ(engine.decks[1]->title, "Right");
  EXPECT_EQ(engine.decks[1]->sample_rate, 48000u);
}

TEST(DeckLoadOrder, HandlerStartsNothingWhenItShouldNot) {
  const auto file = make_fixture("loader_handler.flac", tone_source(0.5, 44100), "");
  StandInEngine engine;
  std::atomic<std::uint64_t> counter{0};
  std::vector<std::string> status;
  EXPECT_EQ(on_load_local_track(2, file, counter, request(engine, &status)), std::nullopt);  // no such deck
  EXPECT_EQ(on_load_local_track(-1, file, counter, request(engine, &status)), std::nullopt);
  EXPECT_EQ(on_load_local_track(0, std::nullopt, counter, request(engine, &status)), std::nullopt);  // dialog cancelled
  EXPECT_EQ(counter.load(), 0u);
  EXPECT_TRUE(engine.events.empty());

  engine.accept_sends = false;  // BeginDeckLoad could not be sent
  EXPECT_EQ(on_load_local_track(0, file, counter, request(engine, &status)), std::nullopt);
  EXPECT_EQ(counter.load(), 1u);  // the generation was drawn
  EXPECT_TRUE(status.empty());
  std::this_thread::sleep_for(100ms);
  std::lock_guard l(engine.mu);
  ASSERT_EQ(engine.events.size(), 1u);  // only the refused BeginDeckLoad
  EXPECT_EQ(engine.events[0].kind, StandInEngine::Event::Begin);
}

}  // namespace
}  // namespace tarvik::deck_load_test
