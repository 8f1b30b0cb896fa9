// A playing deck whose decoder gets no processor: once it has played what
// was read ahead it plays silence, counts every frame of it and says so once
// on the status line; as soon as its decoder runs again it refills and plays
// on from where it stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "engine_harness.h"
#include "media/streaming.h"
#include "tests/support/wav_writer.h"

namespace tarvik::deck_read_ahead_test {
namespace {

using namespace std::chrono_literals;

struct DecodersHeld {
  DecodersHeld() { hold_streaming_decoders(true); }
  ~DecodersHeld() { hold_streaming_decoders(false); }
};

// Renders n blocks at once: the engine's clock is set back, so it catches up.
void render_blocks(EngineState& e, std::uint64_t n) {
  const std::uint64_t until = e.blocks_rendered + n;
  while (e.blocks_rendered < until) {
    e.last_block = std::chrono::steady_clock::now() - 1s;
    engine_pass(e);
  }
}

TEST(DeckReadAhead, ADeckWhoseDecoderIsHeldCountsAndSaysItsSilenceAndRefillsOnceReleased) {
  const auto dir = std::filesystem::temp_directory_path() / ("tarvik-read-ahead-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "tone.wav";
  test::write_pcm16_wav(file, 48000 * 30, [](std::uint32_t i) {
    return static_cast<std::int16_t>(8000.0 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
  });
  test::NoServerEngine engine;
  auto& e = *engine.e;
  engine.settle();

  auto held = std::make_unique<DecodersHeld>();  // from the load on: only the prefill is decoded
  auto track = load_audio_track(file);
  ASSERT_TRUE(track) << track.error();
  ASSERT_TRUE(track->source);
  dispatch_command(e, BeginDeckLoad{0, 1});
  dispatch_command(e, DeckLoadResult{std::move(*track), 0, 1});
  dispatch_command(e, PlayPauseDeck{0});
  e.status_text = "playing";
  const Deck& deck = e.mixer.decks[0];

  // Through the prefill (2 s, 375 blocks) and on until the deck runs dry.
  for (int i = 0; i < 1000 && e.mixer.dry_frames[0] == 0; ++i) render_blocks(e, 1);
  ASSERT_GT(e.mixer.dry_frames[0], 0u) << "the deck never ran dry";
  EXPECT_EQ(e.status_text, kTextDeckARanDry);
  EXPECT_TRUE(deck.playing);
  const double stuck_at = deck.position;
  EXPECT_NEAR(stuck_at, 2.0 * 48000, 4096);

  // Every frame of the silence is counted; the text is given once a spell.
  e.status_text = "later";
  const std::uint64_t dry = e.mixer.dry_frames[0];
  render_blocks(e, 50);
  EXPECT_EQ(e.mixer.dry_frames[0] - dry, 50u * BLOCK_FRAMES);
  EXPECT_EQ(e.status_text, "later");
  EXPECT_EQ(deck.position, stuck_at);
  EXPECT_EQ(build_engine_status(e).deck_underruns, e.mixer.dry_frames[0]);
  EXPECT_EQ(e.mixer.dry_frames[1], 0u);

  // Released, the decoder refills and the deck plays on from where it stopped.
  held.reset();
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (deck.position < stuck_at + 48000 && std::chrono::steady_clock::now() < give_up) engine_pass(e);
  ASSERT_GE(deck.position, stuck_at + 48000) << "the deck did not play on";
  // Well ahead again, the deck plays without a dry frame. (On a busy machine
  // the decoder can fall behind again while it catches up, in real time:
  // the count starts once it is ahead.)
  const auto source = deck.track->source.get();
  while (source->streaming_decoded_frames() < static_cast<std::uint64_t>(deck.position) + 96000 &&
         std::chrono::steady_clock::now() < give_up)
    engine_pass(e);
  ASSERT_GE(source->streaming_decoded_frames(), static_cast<std::uint64_t>(deck.position) + 96000)
      << "the decoder never got ahead again";
  const std::uint64_t after = e.mixer.dry_frames[0];
  e.status_text = "later";
  render_blocks(e, 100);
  EXPECT_EQ(e.mixer.dry_frames[0], after);
  EXPECT_EQ(e.status_text, "later");

  // A second spell says so again.
  held = std::make_unique<DecodersHeld>();
  for (int i = 0; i < 2000 && e.mixer.dry_frames[0] == after; ++i) render_blocks(e, 1);
  EXPECT_GT(e.mixer.dry_frames[0], after);
  EXPECT_EQ(e.status_text, kTextDeckARanDry);
  held.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarvik::deck_read_ahead_test
