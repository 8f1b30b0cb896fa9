// The play queue driven through the engine itself: commands on its channel,
// the engine's own queue loader decoding generated WAV files, blocks paced by
// the engine's clock (no sound server is reachable, so no output opens).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/wav_writer.h"
#include "engine_harness.h"

namespace tarvik::queue_engine_test {
namespace {

using namespace std::chrono_literals;

void write_wav(const std::filesystem::path& path, double seconds) {
  test::write_pcm16_wav(path, static_cast<std::uint32_t>(seconds * 48000),
                        [](std::uint32_t i) { return 6000.0 * std::sin(i * 0.0575); });
}

class QueueEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tarvik-queue-engine-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void send(EngineCommand c) { ASSERT_TRUE(send_audio_command(commands_, std::move(c))); }
  // Engine passes until pred holds (or the time is up).
  template <typename Pred>
  bool until(Pred pred, std::chrono::seconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      engine_pass(*e_);
      if (pred()) return true;
    }
    return false;
  }
  // Engine passes until the queue's notice reads the text (or the time is up).
  bool until_notice(const std::string& text, std::chrono::seconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      engine_pass(*e_);
      if (e_->mixer.playout.notice == text) return true;
    }
    return false;
  }

  std::filesystem::path dir_;
  test::NoServerEngine engine_;
  EngineCommandSender& commands_ = engine_.commands;
  std::unique_ptr<EngineState>& e_ = engine_.e;
};

TEST_F(QueueEngine, PlaysTheQueueToItsEnd) {
  write_wav(dir_ / "A.wav", 1.0);
  write_wav(dir_ / "B.wav", 1.0);
  send(AddToQueue{{dir_ / "A.wav", dir_ / "B.wav"}});
  send(SetCrossfadeSeconds{0});
  // A manual load in progress keeps the queue from starting.
  send(BeginDeckLoad{1, 1});
  send(StartQueue{});
  ASSERT_TRUE(until_notice("Wait until manual deck loading finishes before starting the queue.", 2s));
  EXPECT_FALSE(e_->mixer.playout.active);
  send(DeckLoadResult{fail("Cannot open file: gone"), 1, 1});
  send(StartQueue{});
  ASSERT_TRUE(until_notice("Playing A.wav."));
  // The snapshot the user interface gets shows it.
  EngineStatus s = build_engine_status(*e_);
  ASSERT_TRUE(s.queue);
  EXPECT_TRUE(s.queue->active);
  ASSERT_TRUE(s.queue->current);
  EXPECT_EQ(s.queue->current->title, "A.wav");
  EXPECT_EQ(s.queue->upcoming.size(), 1u);
  ASSERT_TRUE(until_notice("Playing B.wav."));
  EXPECT_EQ(e_->mixer.playout.current->deck, 1u);
  const std::uint64_t b_playing = e_->blocks_rendered;
  while (e_->blocks_rendered < b_playing + 3) engine_pass(*e_);
  EXPECT_EQ(*e_->broadcast.now_playing, "B.wav");
  ASSERT_TRUE(until_notice("Queue finished."));
  EXPECT_FALSE(e_->mixer.playout.active);
  EXPECT_TRUE(e_->mixer.playout.upcoming.empty());
  // Both decks keep their tracks, and neither plays: no title goes out.
  const std::uint64_t ended = e_->blocks_rendered;
  while (e_->blocks_rendered < ended + 3) engine_pass(*e_);
  EXPECT_TRUE(e_->mixer.decks[0].track && e_->mixer.decks[1].track);
  EXPECT_EQ(*e_->broadcast.now_playing, "Live broadcast");
}

TEST_F(QueueEngine, MissingFileStopsTheQueue) {
  send(AddToQueue{{dir_ / "missing.wav"}});
  send(StartQueue{});
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < end && e_->mixer.playout.notice.rfind("Cannot play", 0) != 0)
    engine_pass(*e_);
  const std::string& n = e_->mixer.playout.notice;
  EXPECT_EQ(n.rfind("Cannot play missing.wav: Cannot open file: ", 0), 0u) << n;
  EXPECT_TRUE(n.ends_with(". Remove it or retry the queue.")) << n;
  EXPECT_FALSE(e_->mixer.playout.active);
}

// A big add is built on the queue builder's thread and installed whole; the
// commands sent after it wait for it, so they find its entries.
TEST_F(QueueEngine, ABigAddIsBuiltOffTheEngineThreadAndLaterCommandsFollowIt) {
  std::vector<std::filesystem::path> many;
  for (std::size_t i = 1; i <= 5000; ++i) many.push_back(dir_ / (std::to_string(i) + ".mp3"));
  e_->queue.build_wait = 60s;  // a loaded machine may keep the builder from a core for long
  send(AddToQueue{{dir_ / "first.mp3"}});  // small: made in place
  send(AddToQueue{many});
  send(MoveQueueEntryTo{5001, 0});  // the last new entry to the front
  send(SetCrossfadeSeconds{7});
  const Playout& p = e_->mixer.playout;
  ASSERT_TRUE(until([&] { return p.crossfade_seconds == 7; }));
  ASSERT_EQ(p.upcoming.size(), 5001u);
  EXPECT_EQ(p.upcoming.front()->title, "5000.mp3");
  EXPECT_EQ(p.upcoming[1]->title, "first.mp3");
  EXPECT_EQ(p.upcoming.back()->title, "4999.mp3");
  EXPECT_EQ(p.crossfade_seconds, 7u);

  // An import over the limit is refused whole, its crossfade time unused.
  send(ImportQueue{std::vector<std::filesystem::path>(5000, dir_ / "x.mp3"), 12});
  ASSERT_TRUE(until_notice("The queue supports at most 10,000 current and upcoming tracks."));
  EXPECT_EQ(p.upcoming.size(), 5001u);
  EXPECT_EQ(p.crossfade_seconds, 7u);
  // One that fits is added and sets it.
  send(ImportQueue{std::vector<std::filesystem::path>(4999, dir_ / "y.mp3"), 12});
  ASSERT_TRUE(until_notice("Added 4999 tracks to the queue."));
  EXPECT_EQ(p.upcoming.size(), 10000u);
  EXPECT_EQ(p.crossfade_seconds, 12u);
  // The status's snapshot shares the list the builder made.
  EngineStatus s = build_engine_status(*e_);
  ASSERT_TRUE(s.queue);
  EXPECT_EQ(s.queue->upcoming.size(), 10000u);
  EXPECT_TRUE(s.queue->upcoming.shared_refs() == p.upcoming_list);
}

// While an add is being built (here by the test, as slowly as a busy
// machine would), every other command goes on at once and the engine never
// makes the add itself; the queue's own commands wait behind it, more of them
// than the room for them too, and follow it in their order.
TEST_F(QueueEngine, WhileABigAddIsBuiltOnlyTheQueuesCommandsWaitBehindIt) {
  auto [job_tx, job_rx] = make_channel<QueueAddJob>(1);
  auto [result_tx, result_rx] = make_channel<QueueAddJob>(1);
  e_->queue.builder = QueueBuilder{std::move(job_tx), std::move(result_rx)};
  std::vector<std::filesystem::path> many;
  for (std::size_t i = 1; i <= 5000; ++i) many.push_back(dir_ / (std::to_string(i) + ".mp3"));
  send(AddToQueue{many});
  send(SetMasterVolume{0.25f, 1});
  send(MoveQueueEntryTo{5000, 0});  // the last new entry to the front
  // At least one pass, however long the test's thread waits for a core.
  auto passes = [&](std::chrono::milliseconds how_long) {
    const auto until = std::chrono::steady_clock::now() + how_long;
    do engine_pass(*e_);
    while (std::chrono::steady_clock::now() < until);
  };
  passes(50ms);
  EXPECT_FLOAT_EQ(e_->mixer.master_volume, 0.25f);
  // In batches the command channel holds.
  constexpr std::uint32_t kQueueCommands = kHeldQueueCommands + 8;
  for (std::uint32_t n = 1; n <= kQueueCommands; ++n) {
    send(SetCrossfadeSeconds{1 + n % 30});
    if (n % 16 == 0) passes(10ms);
  }
  send(SetMasterVolume{0.5f, 2});  // behind more queue commands than wait beside the engine
  const Playout& p = e_->mixer.playout;
  passes(300ms);
  EXPECT_FLOAT_EQ(e_->mixer.master_volume, 0.25f);
  EXPECT_EQ(e_->queue.held.size(), kHeldQueueCommands);
  EXPECT_TRUE(p.upcoming.empty()) << "the engine made the add itself";
  EXPECT_EQ(p.crossfade_seconds, 3u);

  auto job = job_rx.try_recv();
  ASSERT_TRUE(job);
  EXPECT_FALSE(job_rx.try_recv()) << "one build at a time";
  playout_prepare_add(job->add, *job->base);
  ASSERT_TRUE(result_tx.try_send(std::move(*job)));
  ASSERT_TRUE(this->until([&] { return e_->mixer.master_volume == 0.5f; }));
  ASSERT_EQ(p.upcoming.size(), 5000u);
  EXPECT_EQ(p.upcoming.front()->title, "5000.mp3");
  EXPECT_EQ(p.upcoming[1]->title, "1.mp3");
  EXPECT_EQ(p.crossfade_seconds, 1 + kQueueCommands % 30);
  EXPECT_TRUE(e_->queue.held.empty());
}

}  // namespace
}  // namespace tarvik::queue_engine_test
