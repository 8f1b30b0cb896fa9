// A streaming deck whose decoder stored an error plays the frames decoded
// before it, and the error is reported once, when the deck fails.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "engine/audio.h"
#include "util/reclaim.h"

namespace tarvik {
namespace {

class BrokenAfter final : public StreamingSource {
 public:
  explicit BrokenAfter(std::uint64_t good) : good_(good) {}
  std::uint64_t streaming_length() const noexcept override { return 48000 * 10; }
  std::optional<std::pair<Frame, Frame>> streaming_fetch_window(std::uint64_t) noexcept override { return {}; }
  FrameRead streaming_read_frame(std::uint64_t i) noexcept override {
    if (i < good_) return FrameRead::frames({0.25f, 0.25f}, {0.25f, 0.25f});
    return FrameRead::failed();
  }
  std::uint64_t streaming_decoded_frames() const noexcept override { return good_; }
  void streaming_set_position(std::uint64_t) noexcept override {}
  std::optional<std::string> streaming_take_error() override { return std::string("Cannot decode audio: broken"); }

 private:
  std::uint64_t good_;
};

TEST(StreamingDeckError, HeldFramesPlayOnAndTheErrorIsReportedOnce) {
  auto dir = std::filesystem::temp_directory_path() / "tarvik-decode-error-no-server";
  std::filesystem::create_directories(dir);
  setenv("PULSE_SERVER", ("unix:" + (dir / "none").string()).c_str(), 1);
  auto [ctx, crx] = make_channel<EngineCommand>(ENGINE_COMMAND_CAPACITY);
  auto [stx, srx] = make_channel<EngineStatus>(ENGINE_STATUS_CAPACITY);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  EngineOptions opts;
  opts.start_broadcast_group = false;
  auto e = engine_startup(std::move(crx), std::move(stx), stop, EngineStartConfig{}, opts);

  // Let the device openers and listings answer (they all fail here) first.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while ((e->output_listing || e->input_listing) &&
         std::chrono::steady_clock::now() < until)
    engine_pass(*e);
  for (int i = 0; i < 100; ++i) engine_pass(*e);

  DeckTrack t;
  t.title = "Broken";
  t.source = std::make_unique<BrokenAfter>(48000);  // one good second, then the error
  dispatch_command(*e, BeginDeckLoad{0, 1});
  dispatch_command(*e, DeckLoadResult{std::move(t), 0, 1});
  dispatch_command(*e, PlayPauseDeck{0});
  e->status_text = "playing";
  const std::uint64_t start = e->blocks_rendered;
  while (e->blocks_rendered < start + 150) {  // 0.8 s: still inside the good frames
    engine_pass(*e);
    ASSERT_EQ(e->status_text, "playing");
  }
  EXPECT_TRUE(e->mixer.decks[0].playing);
  while (e->blocks_rendered < start + 250) engine_pass(*e);  // past them: the deck fails
  EXPECT_FALSE(e->mixer.decks[0].playing);
  EXPECT_TRUE(e->mixer.decks[0].failed);
  EXPECT_EQ(e->status_text, "Deck 1: Cannot decode audio: broken");
  e->status_text = "later";
  while (e->blocks_rendered < start + 300) engine_pass(*e);
  EXPECT_EQ(e->status_text, "later");  // once

  engine_shutdown(*e);
  e.reset();
  reclaim_flush();
}

}  // namespace
}  // namespace tarvik
