// The block render allocates nothing, takes no lock and makes no system call,
// with every source of the mixer at work:
// both decks playing (one resampled from 44.1 kHz) under a queue crossfade,
// a ducking liner, an effect and the prelisten pad, the microphone with its
// filter, compressor and ducking, the headphones and the limiter. Installing
// an add built off the engine thread neither allocates nor frees, whatever
// its size.
#include <gtest/gtest.h>

#include <ctime>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mixer/mixer_render.h"
#include "mixer/playout.h"
#include "tests/support/realtime_guard.h"

namespace tarvik::render_allocation_test {
namespace {

DeckTrack tone_track(std::uint32_t rate, float value) {
  DeckTrack t;
  t.title = "tone";
  t.sample_rate = rate;
  t.frames.assign(rate * 20, Frame{value, -value});
  return t;
}

std::shared_ptr<const CartAudio> cart_audio(float value) {
  auto a = std::make_shared<CartAudio>();
  a->frames.assign(48000 * 10, Frame{value, value});
  return a;
}

// The guard itself sees each thing the render must never do.
TEST(RealtimeGuard, CountsAllocationsLocksAndSystemCallsOfItsOwnThreadOnly) {
  std::mutex mutex;
  test::RealtimeGuard guard;
  auto p = std::make_unique<int>(1);
  { std::lock_guard lock(mutex); }
  timespec nap{0, 1000};
  nanosleep(&nap, nullptr);
  std::fputs("", stderr);
  std::thread other([&] {
    std::lock_guard lock(mutex);
    auto q = std::make_unique<int>(2);
    nanosleep(&nap, nullptr);
  });
  other.join();
  const test::RealtimeCounts c = guard.counts();
  EXPECT_GE(c.allocations, 1u);  // the thread's own start allocates too
  EXPECT_EQ(c.locks, 1u);
  EXPECT_GE(c.system_calls, 2u);
  {
    test::RealtimeGuard inner;
    std::lock_guard lock(mutex);
    EXPECT_EQ(inner.counts(), (test::RealtimeCounts{.locks = 1}));
  }
  EXPECT_EQ(guard.counts().locks, c.locks);  // an inner guard keeps its counts to itself
}

TEST(RenderAllocation, ABlockWithEverySourceActiveAllocatesNothing) {
  Mixer m = mixer_new(48000, true, true);
  load_deck_track(m.decks[0], tone_track(48000, 0.5f));
  load_deck_track(m.decks[1], tone_track(44100, 0.4f));
  m.decks[0].playing = m.decks[1].playing = true;
  m.playout.active = true;
  m.playout.fade = Crossfade{0, 0, 48000 * 8, -1.0f, 1.0f};
  ASSERT_TRUE(admit_cart_audio(m.carts, 0, cart_audio(0.2f)).has_value());
  ASSERT_TRUE(admit_cart_audio(m.carts, 9, cart_audio(0.3f)).has_value());
  ASSERT_TRUE(admit_cart_audio(m.carts, 3, cart_audio(0.1f)).has_value());
  set_cart_pad(m.carts, 9, 1.0f, true);
  trigger_cart(m.carts, 0);
  trigger_cart(m.carts, 9);
  prelisten_cart(m.carts, 3);
  m.microphone_muted = false;
  m.voice_highpass_hz = 80;
  m.voice_compressor = 2;
  m.ducking.enabled = true;
  m.cue_volume = 1.0f;

  std::vector<Frame> master(BLOCK_FRAMES), phones(BLOCK_FRAMES), mic(BLOCK_FRAMES);
  // A 1 kHz square wave: the voice filter's high pass lets it through.
  for (std::size_t i = 0; i < mic.size(); ++i) mic[i] = (i / 24) % 2 ? Frame{0.6f, 0.6f} : Frame{-0.6f, -0.6f};
  std::vector<FrameSource> sources(BLOCK_FRAMES);
  // Warmed up: the first blocks may set up what the render keeps.
  for (int i = 0; i < 8; ++i) mixer_render(m, master, mic, phones, 0, sources);

  const std::size_t before = test::allocations();
  test::RealtimeCounts during;
  {
    test::RealtimeGuard guard;
    for (int i = 0; i < 400; ++i) mixer_render(m, master, mic, phones, 0, sources);
    during = guard.counts();
  }
  EXPECT_EQ(test::allocations() - before, 0u);
  EXPECT_EQ(during, test::RealtimeCounts{});

  // Every source was at work while counted.
  EXPECT_TRUE(m.decks[0].playing && m.decks[1].playing);
  EXPECT_TRUE(m.playout.fade.has_value());
  EXPECT_TRUE(m.carts.slots[0].playing && m.carts.slots[9].playing && m.carts.prelisten.playing);
  EXPECT_TRUE(m.ducking_active);
  EXPECT_LT(m.carts.cart_duck_gain, 1.0f);
  EXPECT_GT(m.microphone_peak, 0.0f);
}

TEST(RenderAllocation, InstallingABuiltAddAllocatesAndFreesNothingWhateverItsSize) {
  for (std::size_t n : {10u, 10000u - 50u}) {
    Playout p = playout_new();
    ASSERT_TRUE(playout_add_tracks(p, std::vector<std::filesystem::path>(50, "/music/old.mp3")));
    p.upcoming_list.reset();  // the snapshot after an in-place add copies the list
    const QueueSnapshot base = playout_snapshot(p);
    std::vector<std::filesystem::path> paths;
    for (std::size_t i = 0; i < n; ++i) paths.emplace_back("/music/Some Artist/" + std::to_string(i) + " new.mp3");
    PreparedAdd a;
    a.paths = std::make_shared<const std::vector<std::filesystem::path>>(std::move(paths));
    a.revision = p.revision;
    a.first_id = p.next_entry_id;
    playout_prepare_add(a, base);

    const std::size_t allocated = test::allocations(), freed = test::frees();
    EXPECT_EQ(playout_install_add(p, a), AddInstall::Installed) << n;
    EXPECT_EQ(test::allocations() - allocated, 0u) << n;
    EXPECT_EQ(test::frees() - freed, 0u) << n;
    EXPECT_EQ(p.upcoming.size(), 50 + n);
    // The snapshot shares the list that came made.
    const QueueSnapshot after = playout_snapshot(p);
    EXPECT_TRUE(after.upcoming.shared_refs() == p.upcoming_list);
    EXPECT_EQ(after.upcoming.size(), 50 + n);
    EXPECT_EQ(a.upcoming.size(), 50u) << "the old list is left to be freed elsewhere";
  }
}

}  // namespace
}  // namespace tarvik::render_allocation_test
