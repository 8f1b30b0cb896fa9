#include "media/deck_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_fixtures.h"
#include "media/streaming.h"

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using testing::fixture_dir;
using testing::wait_for_decoders;
using testing::make_fixture;
using testing::tone_source;

// Stands in for the engine: remembers every command and keeps a result only
// when its generation is still the deck's current one.
struct StandInEngine {
  struct Event {
    enum Kind { Begin, Path, Result } kind;
    std::uint64_t deck;
    std::uint64_t generation;
    std::string text;  // path, title, or error
    bool ok = true;
  };
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Event> events;
  std::uint64_t current[2] = {0, 0};
  std::optional<DeckTrack> decks[2];
  bool accept_sends = true;
  // While set, a loader thread waits in its path send (up to 10 s), so that
  // no result can arrive.
  bool hold_paths = false;
  bool held_too_long = false;

  bool begin(std::uint64_t deck, std::uint64_t gen) {
    std::lock_guard l(mu);
    events.push_back({Event::Begin, deck, gen, {}});
    if (deck < 2) current[deck] = gen;
    return accept_sends;
  }
  DeckLoadSink sink() {
    return DeckLoadSink{
        [this](std::filesystem::path p, std::uint64_t deck, std::uint64_t gen) {
          std::unique_lock l(mu);
          events.push_back({Event::Path, deck, gen, p.string()});
          if (!cv.wait_for(l, 10s, [&] { return !hold_paths; })) held_too_long = true;
          return accept_sends;
        },
        [this](Result<DeckTrack> r, std::uint64_t deck, std::uint64_t gen) {
          std::optional<DeckTrack> dropped;  // released outside the lock
          {
            std::lock_guard l(mu);
            events.push_back({Event::Result, deck, gen, r ? r->title : r.error(), r.has_value()});
            if (accept_sends && r && deck < 2 && gen == current[deck]) decks[deck] = std::move(*r);
            else if (r) dropped = std::move(*r);
          }
          cv.notify_all();
          return accept_sends;
        }};
  }
  std::size_t results() {
    std::size_t n = 0;
    for (const auto& e : events) n += e.kind == Event::Result;
    return n;
  }
  void release_paths() {
    {
      std::lock_guard l(mu);
      hold_paths = false;
    }
    cv.notify_all();
  }
  bool wait_results(std::size_t n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock l(mu);
    return cv.wait_for(l, limit, [&] { return results() >= n; });
  }
  LocalLoadRequest request(std::vector<std::string>* status = nullptr) {
    return LocalLoadRequest{[this](std::uint64_t d, std::uint64_t g) { return begin(d, g); },
                            [status](const std::string& s) {
                              if (status) status->push_back(s);
                            },
                            sink()};
  }
};

TEST(DeckLoader, SendsThePathThenTheTrack) {
  const auto file = make_fixture("loader_ok.flac", tone_source(1, 44100), "-metadata title=Tune");
  StandInEngine engine;
  engine.begin(1, 7);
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
  ASSERT_TRUE(wait_for_decoders(0));
  StandInEngine engine;
  engine.accept_sends = false;  // the engine's receiver is gone
  local_track_loader_thread(engine.sink(), file, 1, 0);
  ASSERT_EQ(engine.events.size(), 2u);  // the result was still sent after the path failed
  EXPECT_FALSE(engine.decks[0]);
  EXPECT_TRUE(wait_for_decoders(0, 5s));
}

TEST(DeckLoader, TenLoadsOnOneDeckLeaveOnlyTheLastTrack) {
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
    auto gen = on_load_local_track(0, files[i], counter, engine.request(&status));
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

TEST(DeckLoader, BothDecksLoadInParallel) {
  const auto a = make_fixture("deck_a.flac", tone_source(3, 44100), "-metadata title=Left");
  const auto b = make_fixture("deck_b.flac", tone_source(1, 48000), "-metadata title=Right");
  StandInEngine engine;
  std::atomic<std::uint64_t> counter{0};
  EXPECT_EQ(on_load_local_track(0, a, counter, engine.request()), 1u);
  EXPECT_EQ(on_load_local_track(1, b, counter, engine.request()), 2u);
  ASSERT_TRUE(engine.wait_results(2));
  std::lock_guard l(engine.mu);
  ASSERT_TRUE(engine.decks[0]);
  ASSERT_TRUE(engine.decks[1]);
  EXPECT_EQ(engine.decks[0]->title, "Left");
  EXPECT_EQ(engine.decks[1]->title, "Right");
  EXPECT_EQ(engine.decks[1]->sample_rate, 48000u);
}

TEST(DeckLoader, HandlerStartsNothingWhenItShouldNot) {
  const auto file = make_fixture("loader_handler.flac", tone_source(0.5, 44100), "");
  StandInEngine engine;
  std::atomic<std::uint64_t> counter{0};
  std::vector<std::string> status;
  EXPECT_EQ(on_load_local_track(2, file, counter, engine.request(&status)), std::nullopt);  // no such deck
  EXPECT_EQ(on_load_local_track(-1, file, counter, engine.request(&status)), std::nullopt);
  EXPECT_EQ(on_load_local_track(0, std::nullopt, counter, engine.request(&status)), std::nullopt);  // dialog cancelled
  EXPECT_EQ(counter.load(), 0u);
  EXPECT_TRUE(engine.events.empty());

  engine.accept_sends = false;  // BeginDeckLoad could not be sent
  EXPECT_EQ(on_load_local_track(0, file, counter, engine.request(&status)), std::nullopt);
  EXPECT_EQ(counter.load(), 1u);  // the generation was drawn
  EXPECT_TRUE(status.empty());
  std::this_thread::sleep_for(100ms);
  std::lock_guard l(engine.mu);
  ASSERT_EQ(engine.events.size(), 1u);  // only the refused BeginDeckLoad
  EXPECT_EQ(engine.events[0].kind, StandInEngine::Event::Begin);
}

}  // namespace
}  // namespace tarvik
