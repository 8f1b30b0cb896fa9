// The cart commands and the cart loader results, on an engine state driven
// directly (no devices, a stand-in decoder).
#include "engine/cart_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>

#include "engine/engine_loop.h"
#include "util/reclaim.h"

using namespace tarvik;
using namespace std::chrono_literals;

namespace cart_commands_test {
namespace {

// "/ok-N.wav" decodes to N frames at 44.1 kHz; "/bad.wav" fails.
Result<DeckTrack> stand_in_decode(const std::filesystem::path& path, const std::atomic<std::uint64_t>&,
                                  std::uint64_t) {
  // The path is never opened; its file name alone decides the result. `stoul` stops at the dot, so
  // "ok-1000.wav" gives 1000 frames.
  const std::string name = path.filename().string();
  if (!name.starts_with("ok-")) return fail("Unsupported audio file: " + name);
  DeckTrack t;
  t.sample_rate = 44100;
  t.frames.assign(std::stoul(name.substr(3)), Frame{0.25f, 0.25f});
  return t;
}

// The tests act as the engine thread: they hand commands to `e_` and then call `settle` to take in
// what the loader finished. Each test calls `start` itself, so that it can fill in saved pads
// first.
class CartCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    e_.mixer = mixer_new(ENGINE_RATE, false, true);
    // Gives each pad a status before the pads start. With an empty list `settle` would see nothing
    // loading and return after one pass.
    e_.carts.statuses.assign(kCartPadCount, CartPadStatus{});
  }
  // Runs while `e_` still exists, because the fixture's members are destroyed only after TearDown.
  void TearDown() override { reclaim_flush(); }

  // The configuration is moved into `e_` first, since the saved pads are then read from there.
  void start(EngineStartConfig cfg = {}) {
    e_.config = std::move(cfg);
    start_cart_pads(cart_target(e_), e_.config.pads, start_cart_loader(stand_in_decode));
  }
  // Engine passes until nothing is loading any more.
  void settle() {
    // The deadline keeps a load that never ends from hanging the run. `settle` then returns
    // without a failure of its own, and the caller's checks report it.
    const auto end = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      service_cart_loader(cart_target(e_));
      bool loading = false;
      for (const auto& s : e_.carts.statuses) loading = loading || s.loading;
      if (!loading || std::chrono::steady_clock::now() > end) return;
      std::this_thread::sleep_for(1ms);
    }
  }
  // Fills in a default headphone output, with no device behind it. Until then each prelisten is
  // refused.
  void give_headphones() { e_.outputs.headphone.emplace(); }

  EngineState e_;
};

}  // namespace

TEST_F(CartCommands, SavedPadsLoadAtStart) {
  EngineStartConfig cfg;
  cfg.pads[0].path = "/ok-1000.wav";
  cfg.pads[9].path = "/bad.wav";
  start(cfg);
  // Pads are marked as loading by the start itself, before any engine pass, which is what lets
  // `settle` wait for them.
  EXPECT_TRUE(e_.carts.statuses[0].loading);
  EXPECT_TRUE(e_.carts.statuses[9].loading);
  EXPECT_FALSE(e_.carts.statuses[1].loading);
  settle();
  ASSERT_TRUE(e_.mixer.carts.slots[0].audio);
  EXPECT_EQ(e_.mixer.carts.slots[0].audio->frame_count(), 1000u);
  // The slot keeps the file's own rate and frame count; the sound is not converted to the engine's
  // rate on loading.
  EXPECT_EQ(e_.mixer.carts.slots[0].rate, 44100u);
  EXPECT_EQ(e_.carts.statuses[0].error, "");
  EXPECT_FALSE(e_.mixer.carts.slots[9].audio);
  EXPECT_EQ(e_.carts.statuses[9].error, "Unsupported audio file: bad.wav");
  // Pads count from 0 in commands and statuses but from 1 in texts, so pad 9 is "cart 10".
  EXPECT_EQ(e_.status_text, "Could not load cart 10: Unsupported audio file: bad.wav");

  // Pressed later, the failed pad says again that it failed and why; an
  // empty one still asks for a sound.
  e_.status_text = "Ready.";
  // The status line was overwritten above, so this text has to be built again from the error kept
  // with the pad.
  handle_cart_command(cart_target(e_), TriggerCart{9, false});
  EXPECT_EQ(e_.status_text, "Could not load cart 10: Unsupported audio file: bad.wav");
  handle_cart_command(cart_target(e_), TriggerCart{1, false});
  EXPECT_EQ(e_.status_text, "Load a sound into this cart slot first.");
  EXPECT_FALSE(e_.mixer.carts.slots[9].playing);
}

TEST_F(CartCommands, RefusedSoundBecomesThePadError) {
  start();
  // A frame of two 4-byte floats takes 8 bytes, so 32 MiB holds 33554432 / 8 = 4194304 frames and
  // this sound is one frame too long. It decodes well and is refused afterwards, yet ends up as
  // the pad's error just like a decoding failure.
  handle_cart_command(cart_target(e_), SetCartSound{std::filesystem::path("/ok-4194305.wav"), 4});
  settle();
  EXPECT_EQ(e_.carts.statuses[4].error, "Cart audio exceeds the 32 MiB limit");
  EXPECT_EQ(e_.status_text, "Could not load cart 5: Cart audio exceeds the 32 MiB limit");
  // The next good load clears the error.
  handle_cart_command(cart_target(e_), SetCartSound{std::filesystem::path("/ok-10.wav"), 4});
  // Checked before any engine pass: the old error goes when the new load is ordered, not when it
  // succeeds.
  EXPECT_EQ(e_.carts.statuses[4], (CartPadStatus{"", false, true, false, false, 1})) << "loading, the refused load counted";
  settle();
  EXPECT_EQ(e_.carts.statuses[4].error, "");
  EXPECT_EQ(e_.carts.statuses[4].loads, 2u) << "each load ended once";
  EXPECT_TRUE(e_.mixer.carts.slots[4].audio);
}

// The status line's failure of a pad stops showing once that pad gets
// another sound or none; another pad's failure, or any other text, stays.
TEST_F(CartCommands, APadsFailureStopsShowingWhenThePadGetsAnotherSound) {
  // `failed` is the pad given the bad file, `next` the pad that then gets `sound`, where none
  // clears it. `stays` tells whether the failure text survives that second command.
  const struct {
    std::uint64_t failed, next;
    std::optional<std::filesystem::path> sound;
    bool stays;
  } cases[] = {
      {2, 2, std::filesystem::path("/ok-10.wav"), false},
      {2, 2, std::nullopt, false},
      {2, 3, std::filesystem::path("/ok-10.wav"), true},
      {0, 9, std::filesystem::path("/ok-10.wav"), true},  // "cart 1" is no prefix of "cart 10"
  };
  // The cases share one engine. Each first writes its own failure, and the ASSERT below confirms
  // it, so what an earlier case left behind does not matter.
  start();
  for (const auto& c : cases) {
    handle_cart_command(cart_target(e_), SetCartSound{std::filesystem::path("/bad.wav"), c.failed});
    settle();
    const std::string failure = "Could not load cart " + std::to_string(c.failed + 1) + ": Unsupported audio file: bad.wav";
    ASSERT_EQ(e_.status_text, failure);
    handle_cart_command(cart_target(e_), SetCartSound{c.sound, c.next});
    settle();
    EXPECT_EQ(e_.status_text, c.stays ? failure : "") << c.failed << " then " << c.next;
  }
  // Pad 2 still has its error from the third case, yet "Ready." survives. What counts is the text
  // being shown, not whether the pad had failed.
  e_.status_text = "Ready.";
  handle_cart_command(cart_target(e_), SetCartSound{std::filesystem::path("/ok-10.wav"), 2});
  EXPECT_EQ(e_.status_text, "Ready.");
}

TEST_F(CartCommands, SetCartSoundNoneClearsAndStopsPrelisten) {
  start();
  give_headphones();
  handle_cart_command(cart_target(e_), SetCartSound{std::filesystem::path("/ok-48000.wav"), 11});
  settle();
  handle_cart_command(cart_target(e_), TriggerCart{11, true});
  ASSERT_TRUE(e_.mixer.carts.prelisten.playing);
  // Clearing takes effect within the command, without an engine pass, and stops the prelisten of
  // that pad too. It is not counted as a load.
  handle_cart_command(cart_target(e_), SetCartSound{std::nullopt, 11});
  EXPECT_FALSE(e_.mixer.carts.prelisten.playing);
  EXPECT_FALSE(e_.mixer.carts.slots[11].audio);
  EXPECT_EQ(e_.carts.statuses[11], (CartPadStatus{"", false, false, false, false, 1})) << "cleared, its one load counted";
  // A load cancelled by the clear never arrives.
  handle_cart_command(cart_target(e_), SetCartSound{std::filesystem::path("/ok-100.wav"), 12});
  handle_cart_command(cart_target(e_), SetCartSound{std::nullopt, 12});
  // `settle` would not do here: the clear has already ended the loading state, so it would return
  // after one pass. Fifty passes of at least 1 ms each give a late result time to show up.
  for (int i = 0; i < 50; ++i) {
    service_cart_loader(cart_target(e_));
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(e_.mixer.carts.slots[12].audio);
  EXPECT_FALSE(e_.carts.statuses[12].loading);
}

TEST_F(CartCommands, TriggerRules) {
  start();
  // Prelisten without headphones: the headphone text, even for an empty slot.
  handle_cart_command(cart_target(e_), TriggerCart{2, true});
  EXPECT_EQ(e_.status_text, "Select an available headphone output before prelistening.");
  handle_cart_command(cart_target(e_), TriggerCart{2, false});
  EXPECT_EQ(e_.status_text, "Load a sound into this cart slot first.");
  give_headphones();
  // Emptied so that the next check sees a newly written text and not the same one left from
  // before.
  e_.status_text.clear();
  handle_cart_command(cart_target(e_), TriggerCart{2, true});
  EXPECT_EQ(e_.status_text, "Load a sound into this cart slot first.");

  handle_cart_command(cart_target(e_), SetCartSound{std::filesystem::path("/ok-48000.wav"), 2});
  settle();
  e_.status_text.clear();
  handle_cart_command(cart_target(e_), TriggerCart{2, false});
  EXPECT_TRUE(e_.mixer.carts.slots[2].playing);
  // Moves the play position away from 0; otherwise the check after the second trigger would hold
  // even without a restart.
  for (int i = 0; i < 100; ++i) mix_carts(e_.mixer.carts, ENGINE_RATE);
  handle_cart_command(cart_target(e_), TriggerCart{2, false});  // restarts
  EXPECT_EQ(e_.mixer.carts.slots[2].position, 0.0);
  handle_cart_command(cart_target(e_), TriggerCart{2, true});
  EXPECT_TRUE(e_.mixer.carts.prelisten.playing);
  // Prelisten plays apart from the slots and remembers which slot it took its sound from.
  EXPECT_EQ(e_.mixer.carts.prelisten.slot, 2u);
  EXPECT_TRUE(e_.mixer.carts.slots[2].playing);  // prelisten leaves the slot alone
  EXPECT_EQ(e_.status_text, "");
  handle_cart_command(cart_target(e_), TriggerCart{16, false});  // not a slot: nothing
  EXPECT_EQ(e_.status_text, "");

  // Both the slot and its prelisten are playing at this point, so one command has to stop the two.
  handle_cart_command(cart_target(e_), StopAllCarts{});
  EXPECT_FALSE(e_.mixer.carts.slots[2].playing);
  EXPECT_FALSE(e_.mixer.carts.prelisten.playing);
}

TEST_F(CartCommands, PadSettingsAndDepth) {
  start();
  // A NaN volume drops the whole update, not just the volume: ducking stays off although the
  // command asks for it.
  handle_cart_command(cart_target(e_), UpdateCartPad{3, std::nanf(""), true});
  EXPECT_EQ(e_.mixer.carts.slots[3].volume, 1.0f);
  EXPECT_FALSE(e_.mixer.carts.slots[3].duck);
  handle_cart_command(cart_target(e_), UpdateCartPad{13, 0.4f, false});
  EXPECT_EQ(e_.mixer.carts.slots[13].volume, 0.4f);
  EXPECT_FALSE(e_.mixer.carts.slots[13].duck);
  // A finite volume out of range is limited instead, 7 to 1, and the rest of the update still
  // applies.
  handle_cart_command(cart_target(e_), UpdateCartPad{13, 7.0f, true});
  EXPECT_EQ(e_.mixer.carts.slots[13].volume, 1.0f);
  EXPECT_TRUE(e_.mixer.carts.slots[13].duck);

  // Finite values are limited to -30 to 0 dB, so -45 gives -30 and 6 gives 0. NaN and minus
  // infinity come after the -9 pair because they leave that value in place; minus infinity is not
  // taken as a very low level and limited to -30.
  for (auto [in, out] : {std::pair{-45.0f, -30.0f}, {6.0f, 0.0f}, {-9.0f, -9.0f}, {std::nanf(""), -9.0f},
                         {-std::numeric_limits<float>::infinity(), -9.0f}}) {
    handle_cart_command(cart_target(e_), SetCartDuckDb{in});
    EXPECT_EQ(e_.mixer.carts.duck_db, out) << in;
  }
}

// Sends each of the five cart commands through the engine's general dispatch, to show that they
// reach the cart handler with the same effects as the direct calls above.
TEST_F(CartCommands, ThroughTheEngineDispatch) {
  start();
  dispatch_command(e_, EngineCommand{SetCartSound{std::filesystem::path("/ok-2000.wav"), 8}});
  settle();
  ASSERT_TRUE(e_.mixer.carts.slots[8].audio);
  dispatch_command(e_, EngineCommand{TriggerCart{8, false}});
  EXPECT_TRUE(e_.mixer.carts.slots[8].playing);
  // The value is out of range on purpose: a result of -30 shows that the limit applies on this
  // route too.
  dispatch_command(e_, EngineCommand{SetCartDuckDb{-40.0f}});
  EXPECT_EQ(e_.mixer.carts.duck_db, -30.0f);
  dispatch_command(e_, EngineCommand{UpdateCartPad{8, 0.5f, true}});
  EXPECT_EQ(e_.mixer.carts.slots[8].volume, 0.5f);
  dispatch_command(e_, EngineCommand{StopAllCarts{}});
  EXPECT_FALSE(e_.mixer.carts.slots[8].playing);
}
}  // namespace cart_commands_test
