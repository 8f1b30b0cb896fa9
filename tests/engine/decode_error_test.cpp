// A streaming deck whose decoder stored an error plays the frames decoded
// before it, and the error is reported once, when the deck fails.
#include <gtest/gtest.h>


#include "engine_harness.h"

namespace tarvik::decode_error_test {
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
  test::NoServerEngine engine;
  auto& e = engine.e;
  engine.settle();  // the device openers and listings answer (they all fail here) first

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
  EXPECT_EQ(e->status_text, "Deck A: Cannot decode audio: broken");
  e->status_text = "later";
  while (e->blocks_rendered < start + 300) engine_pass(*e);
  EXPECT_EQ(e->status_text, "later");  // once

}

}  // namespace
}  // namespace tarvik::decode_error_test
