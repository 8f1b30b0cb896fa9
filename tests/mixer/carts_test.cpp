/*
 * Checks cart playback: sixteen pads that hold short audio, a separate prelisten player, and the
 * ducking gain they cause. Each test starts from a fresh bank or mixer, admits audio into slots,
 * sets and triggers pads, then mixes and compares output with values worked out by hand. Mixing
 * changes the bank, since it advances the positions, ends finished carts and moves the ducking
 * gain, so the number and order of mix calls are part of what is tested. The last two tests drive
 * the same bank through the whole mixer render and through block mixing.
 */
#include "mixer/carts.h"
#include "mixer/mixer_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tarvik;

namespace carts_test {
namespace {

// The default rate equals the 48000 Hz the tests mix at, so a cart then advances exactly one
// source frame per mixed frame and positions can be compared as whole numbers.
std::shared_ptr<const CartAudio> audio_of(std::vector<Frame> frames, std::uint32_t rate = 48000) {
  auto a = std::make_shared<CartAudio>();
  a->frames = std::move(frames);
  a->sample_rate = rate;
  return a;
}

// Both channels hold the same value throughout, so interpolation gives v at any position and the
// expected output depends only on volume and on whether the cart still plays.
std::shared_ptr<const CartAudio> constant_audio(std::size_t n, float v, std::uint32_t rate = 48000) {
  return audio_of(std::vector<Frame>(n, Frame{v, v}), rate);
}

const char* kSlotLimit = "Cart audio exceeds the 32 MiB limit";
const char* kBankLimit = "Cart audio exceeds the 128 MiB bank limit. Clear another slot first.";

}  // namespace

TEST(Carts, NewBank) {
  CartBank b = new_cart_bank();
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(b.slots[i].duck, i >= 8) << i;
    EXPECT_EQ(b.slots[i].volume, 1.0f);
    EXPECT_EQ(b.slots[i].rate, 0u);
    EXPECT_FALSE(b.slots[i].audio);
  }
  EXPECT_EQ(b.duck_db, -12.0f);
  EXPECT_EQ(b.cart_duck_gain, 1.0f);
  // Mixing a bank with no audio must give silence and leave the ducking gain at 1.
  const CartMix m = mix_carts(b, 48000);
  EXPECT_EQ(m.master_left, 0.0f);
  EXPECT_EQ(m.duck_gain, 1.0f);
}

TEST(Carts, SlotLimit) {
  CartBank b = new_cart_bank();
  // A Frame is two floats, 8 bytes, so 32 MiB is 4,194,304 frames. Exactly that many is accepted
  // and one more is refused.
  EXPECT_TRUE(admit_cart_audio(b, 0, constant_audio(kCartSlotMaxFrames, 0.1f)).has_value());
  EXPECT_EQ(b.slots[0].audio->frame_count(), 4'194'304u);
  auto big = constant_audio(kCartSlotMaxFrames + 1, 0.1f);
  auto r = admit_cart_audio(b, 1, big);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), kSlotLimit);
  EXPECT_FALSE(b.slots[1].audio);

  // One refused admission. These share a single error text, unlike the two size limits.
  struct Bad {
    std::uint64_t slot;
    std::shared_ptr<const CartAudio> audio;
  };
  // In order: a slot one past the last, a sample rate of zero, audio with no frames, and no audio
  // at all.
  const Bad bad[] = {{16, constant_audio(10, 0.1f)}, {2, constant_audio(10, 0.1f, 0)}, {2, audio_of({})}, {2, nullptr}};
  for (const auto& c : bad) {
    auto e = admit_cart_audio(b, c.slot, c.audio);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error(), "Invalid cart audio");
  }
}

TEST(Carts, BankLimit) {
  CartBank b = new_cart_bank();
  // One buffer shared by 15 slots still counts 15 times: the limit is per slot held.
  auto million = constant_audio(1'000'000, 0.1f);
  for (std::uint64_t s = 0; s < 15; ++s) ASSERT_TRUE(admit_cart_audio(b, s, million).has_value());
  // The bank holds 128 MiB / 8 = 16,777,216 frames. Fifteen slots use 15,000,000, which leaves
  // 1,777,216, so this request is one frame too long.
  auto over = admit_cart_audio(b, 15, constant_audio(1'777'217, 0.1f));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), kBankLimit);
  EXPECT_FALSE(b.slots[15].audio);
  ASSERT_TRUE(admit_cart_audio(b, 15, constant_audio(1'777'216, 0.1f)).has_value());
  EXPECT_EQ(cart_bank_frames(b), kCartBankMaxFrames);

  // Replacing a loaded slot counts only the new audio for that slot.
  EXPECT_TRUE(admit_cart_audio(b, 3, constant_audio(1'000'000, 0.2f)).has_value());
  // The bank is exactly full, so slot 3 can take back its own 1,000,000 frames but not one more.
  auto bigger = admit_cart_audio(b, 3, constant_audio(1'000'001, 0.2f));
  ASSERT_FALSE(bigger.has_value());
  EXPECT_EQ(bigger.error(), kBankLimit);
  EXPECT_EQ(b.slots[3].audio->frames[0].left, 0.2f);  // unchanged after the refusal
  // Clearing slot 4 frees 1,000,000 frames, which lets slot 3 grow to 2,000,000 and fills the bank
  // exactly again.
  clear_cart(b, 4);
  EXPECT_TRUE(admit_cart_audio(b, 3, constant_audio(2'000'000, 0.2f)).has_value());
}

TEST(Carts, AdmissionStopsTheSlotAndKeepsItsSettings) {
  CartBank b = new_cart_bank();
  ASSERT_TRUE(admit_cart_audio(b, 9, constant_audio(1000, 0.1f, 44100)).has_value());
  set_cart_pad(b, 9, 0.5f, false);
  trigger_cart(b, 9);
  prelisten_cart(b, 9);
  // Moves the slot off position zero, so that the last check can tell a kept position from a reset
  // one.
  for (int i = 0; i < 10; ++i) mix_carts(b, 48000);
  ASSERT_TRUE(admit_cart_audio(b, 9, constant_audio(500, 0.3f, 32000)).has_value());
  EXPECT_FALSE(b.slots[9].playing);
  EXPECT_FALSE(b.prelisten.playing);
  EXPECT_EQ(b.slots[9].rate, 32000u);
  EXPECT_EQ(b.slots[9].volume, 0.5f);
  EXPECT_FALSE(b.slots[9].duck);
  EXPECT_GT(b.slots[9].position, 0.0);  // the position stays until the next trigger
}

TEST(Carts, ResamplesLinearlyAndEndsByItself) {
  CartBank b = new_cart_bank();
  ASSERT_TRUE(admit_cart_audio(b, 0, audio_of({{0.0f, 1.0f}, {1.0f, 0.0f}, {0.5f, 0.5f}}, 44100)).has_value());
  set_cart_pad(b, 0, 0.5f, false);
  trigger_cart(b, 0);
  const double step = 44100.0 / 48000.0;
  ASSERT_DOUBLE_EQ(step, 0.91875);
  std::vector<Frame> want;
  // Computes the interpolation independently of the mixer. For k = 1, p = 0.91875, so left is
  // 0.91875 * 0.5 = 0.459375 and right is 0.08125 * 0.5 = 0.040625.
  for (int k = 0; k < 4; ++k) {
    const double p = k * step;
    const auto frames = std::vector<Frame>{{0.0f, 1.0f}, {1.0f, 0.0f}, {0.5f, 0.5f}};
    const std::size_t i = static_cast<std::size_t>(p);
    const Frame f0 = frames[i], f1 = frames[std::min<std::size_t>(i + 1, 2)];  // last frame toward itself
    const float t = static_cast<float>(p - std::floor(p));
    want.push_back({(f0.left + (f1.left - f0.left) * t) * 0.5f, (f0.right + (f1.right - f0.right) * t) * 0.5f});
  }
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(b.slots[0].playing) << k;
    const CartMix m = mix_carts(b, 48000);
    EXPECT_NEAR(m.master_left, want[k].left, 1e-6f) << k;
    EXPECT_NEAR(m.master_right, want[k].right, 1e-6f) << k;
    // The position is already advanced when the mix returns, so after output k it stands at k + 1
    // steps.
    EXPECT_DOUBLE_EQ(b.slots[0].position, (k + 1) * step);
  }
  EXPECT_NEAR(want[3].left, 0.25f, 1e-6f);  // p = 2.756 on the last frame: itself
  EXPECT_FALSE(b.slots[0].playing);         // 3.675 >= 3 frames
  EXPECT_EQ(mix_carts(b, 48000).master_left, 0.0f);

  // Triggering a playing pad restarts it; stop all keeps positions.
  trigger_cart(b, 0);
  mix_carts(b, 48000);
  mix_carts(b, 48000);
  trigger_cart(b, 0);
  EXPECT_EQ(b.slots[0].position, 0.0);
  EXPECT_TRUE(b.slots[0].playing);
  mix_carts(b, 48000);
  stop_all_carts(b);
  EXPECT_FALSE(b.slots[0].playing);
  EXPECT_DOUBLE_EQ(b.slots[0].position, step);
}

TEST(Carts, PrelistenHasItsOwnPositionAndUsesTheSlotVolume) {
  CartBank b = new_cart_bank();
  ASSERT_TRUE(admit_cart_audio(b, 5, constant_audio(100, 0.5f)).has_value());
  set_cart_pad(b, 5, 0.5f, false);
  trigger_cart(b, 5);
  // Puts the slot at frame 40 before prelisten starts, so the two players would show it if they
  // shared a position.
  for (int i = 0; i < 40; ++i) mix_carts(b, 48000);
  prelisten_cart(b, 5);
  CartMix m = mix_carts(b, 48000);
  EXPECT_EQ(m.prelisten_left, 0.25f);
  EXPECT_EQ(m.master_left, 0.25f);
  EXPECT_EQ(b.prelisten.position, 1.0);
  EXPECT_EQ(b.slots[5].position, 41.0);
  // The slot goes from 41 to 100 and ends, while prelisten only reaches 60. Another 40 mixes then
  // take prelisten to its own end.
  for (int i = 0; i < 59; ++i) mix_carts(b, 48000);
  EXPECT_FALSE(b.slots[5].playing);  // reached its 100 frames
  EXPECT_TRUE(b.prelisten.playing);
  for (int i = 0; i < 40; ++i) mix_carts(b, 48000);
  EXPECT_FALSE(b.prelisten.playing);

  // Clearing the slot stops the prelisten player on it; one on an empty slot stops.
  prelisten_cart(b, 5);
  clear_cart(b, 5);
  EXPECT_FALSE(b.prelisten.playing);
  EXPECT_FALSE(b.slots[5].audio);
  prelisten_cart(b, 6);
  m = mix_carts(b, 48000);
  EXPECT_FALSE(b.prelisten.playing);
  EXPECT_EQ(m.prelisten_left, 0.0f);
}

TEST(Carts, PadSettingsAndDepth) {
  CartBank b = new_cart_bank();
  // One pad setting and the stored result. Slots below 8 never keep the duck flag, volume is held
  // to 0..1, and NaN or infinity ends at 1.0.
  struct Case {
    std::uint64_t slot;
    float volume;
    bool duck;
    float want_volume;
    bool want_duck;
  };
  const Case cases[] = {
      {3, 0.5f, true, 0.5f, false},  {8, 1.5f, true, 1.0f, true},
      {9, -0.1f, false, 0.0f, false}, {10, std::nanf(""), true, 1.0f, true},
      {0, std::numeric_limits<float>::infinity(), true, 1.0f, false},
  };
  for (const auto& c : cases) {
    set_cart_pad(b, c.slot, c.volume, c.duck);
    EXPECT_EQ(b.slots[c.slot].volume, c.want_volume) << c.slot;
    EXPECT_EQ(b.slots[c.slot].duck, c.want_duck) << c.slot;
  }
  set_cart_pad(b, 16, 0.1f, true);  // out of range: nothing
  // The order matters: the NaN case expects -6 because the case before it stored -6, which shows
  // that NaN leaves the depth as it was.
  for (auto [in, out] : {std::pair{-45.0f, -30.0f}, {6.0f, 0.0f}, {-6.0f, -6.0f}, {std::nanf(""), -6.0f}}) {
    set_cart_duck_db(b, in);
    EXPECT_EQ(b.duck_db, out) << in;
  }
}

TEST(Carts, DuckingTable) {
  // The expected gain is 10^(dB / 20): -12 dB gives 0.2512 and -30 dB gives 0.0316.
  struct Case {
    const char* name;
    std::uint64_t slot;
    float volume;
    float duck_db;
    float want;  // settled ducking gain while the cart plays
  };
  const Case cases[] = {
      {"Liner at -12 dB", 8, 1.0f, -12.0f, 0.2512f},
      {"Liner at volume 0", 9, 0.0f, -12.0f, 1.0f},
      {"Effects pad asking to duck", 2, 1.0f, -12.0f, 1.0f},
      {"depth -40 acts as -30", 15, 1.0f, -40.0f, 0.0316f},
      {"depth +3 acts as 0", 12, 1.0f, 3.0f, 1.0f},
      {"NaN depth acts as -12", 12, 1.0f, std::nanf(""), 0.2512f},
  };
  for (const auto& c : cases) {
    CartBank b = new_cart_bank();
    ASSERT_TRUE(admit_cart_audio(b, c.slot, constant_audio(48000, 0.1f)).has_value());
    set_cart_pad(b, c.slot, c.volume, true);
    b.duck_db = c.duck_db;  // as stored; the mix applies its own range
    trigger_cart(b, c.slot);
    CartMix m;
    // 200 ms is ten of the 20 ms time constants, so what remains of the fade is about e^-10, or
    // 0.00005, inside the tolerance. The cart lasts one second and is still playing.
    for (int i = 0; i < 9600; ++i) m = mix_carts(b, 48000);  // 200 ms
    EXPECT_NEAR(m.duck_gain, c.want, 1e-4f) << c.name;
  }
}

TEST(Carts, DuckingTimeConstants) {
  CartBank b = new_cart_bank();
  ASSERT_TRUE(admit_cart_audio(b, 8, constant_audio(24000, 0.1f)).has_value());  // 0.5 s
  trigger_cart(b, 8);
  const float target = std::pow(10.0f, -12.0f / 20.0f);
  std::vector<float> g;
  for (int i = 0; i < 48000; ++i) g.push_back(mix_carts(b, 48000).duck_gain);
  // 20 ms in: 1 - 1/e of the way down.
  EXPECT_NEAR((1.0f - g[959]) / (1.0f - target), 1.0f - std::exp(-1.0f), 1e-3f);
  EXPECT_NEAR(g[23999], target, 1e-4f);
  // The cart ends at frame 24000; 250 ms later the gain is 1 - 1/e of the way back.
  EXPECT_NEAR((g[23999 + 12000] - target) / (1.0f - target), 1.0f - std::exp(-1.0f), 2e-3f);
}

TEST(Carts, RenderRoutesCartsToMasterAndPrelistenToHeadphones) {
  Mixer m = mixer_new(48000, false, true);
  // Keeps the microphone out of the output, so the levels below come from the carts alone.
  m.microphone_muted = true;
  m.master_volume = 1.0f;
  m.master_gain = 1.0f;
  m.cue_volume = 0.5f;
  m.crossfader = 1.0f;  // carts ignore the crossfader
  ASSERT_TRUE(admit_cart_audio(m.carts, 1, constant_audio(48000, 0.4f)).has_value());
  ASSERT_TRUE(admit_cart_audio(m.carts, 2, constant_audio(48000, 0.2f)).has_value());
  trigger_cart(m.carts, 1);
  prelisten_cart(m.carts, 2);
  std::vector<Frame> master(BLOCK_FRAMES), phones(BLOCK_FRAMES);
  std::vector<FrameSource> sources(BLOCK_FRAMES);
  mixer_render(m, master, {}, phones, 0, sources);
  for (std::size_t i = 0; i < 240; ++i) ASSERT_EQ(master[i], Frame{}) << i;  // the look-ahead
  // Only the triggered cart reaches the master: 0.4, not 0.6 with the prelistened one added.
  EXPECT_NEAR(master[250].left, 0.4f, 1e-6f);
  // Prelisten is 0.2 times the cue volume 0.5. It is present from frame 0, so the headphones do
  // not have the master's 240-frame delay.
  EXPECT_NEAR(phones[0].left, 0.1f, 1e-6f);
  EXPECT_NEAR(phones[255].right, 0.1f, 1e-6f);
}

// The block render mixes the carts a run of frames at a time: the runs give
// exactly what one frame at a time gives, with slots and prelisten ending at
// different frames inside a run, a ducking slot ending early, and runs of
// every length.
// Each run length through the processor's widest path and through SSE2
// alone: the same frames as one at a time.
TEST(Carts, RunsOfFramesMatchFrameByFrame) {
  std::vector<Frame> ramp(500);
  // The channels differ in sign and slope, so a swapped channel or a position off by one frame
  // changes the result.
  for (std::size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = {0.001f * static_cast<float>(i), -0.0007f * static_cast<float>(i)};
  // Builds an identical bank for each pass, because mixing uses up positions, playing flags and
  // the ducking gain.
  auto make = [&] {
    CartBank b = new_cart_bank();
    const std::uint32_t rates[] = {48000, 44100, 22050, 96000, 11025};
    for (std::uint64_t s = 0; s < 16; ++s) {
      std::vector<Frame> f(ramp.begin(), ramp.begin() + static_cast<std::ptrdiff_t>(40 + 29 * s));
      // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
      // lambda that returns a bank.
      EXPECT_TRUE(admit_cart_audio(b, s, audio_of(std::move(f), rates[s % 5])).has_value());
      set_cart_pad(b, s, 0.3f + 0.04f * static_cast<float>(s), true);
      trigger_cart(b, s);
    }
    set_cart_pad(b, 15, 0.0f, true);  // silent: does not duck
    prelisten_cart(b, 9);
    return b;
  };
  CartBank one = make();
  std::vector<CartMix> expected;
  for (int i = 0; i < 1200; ++i) expected.push_back(mix_carts(one, 48000));
  for (const auto& [run, avx] : {std::pair<std::size_t, bool>{1, true}, {7, true}, {64, true}, {256, true}, {7, false}, {256, false}}) {
    CartBank b = make();
    // The flag can only be turned off here, so a processor without AVX is never sent down that
    // path.
    b.avx = b.avx && avx;
    std::vector<CartMix> got(expected.size());
    // The last run is cut to what is left: with runs of 256, 1200 frames end in a run of 176.
    for (std::size_t at = 0; at < got.size(); at += run)
      mix_carts_block(b, 48000, std::span(got).subspan(at, std::min(run, got.size() - at)));
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Equality is exact, with no tolerance, so a change in the block path that only alters float
      // rounding also fails.
      ASSERT_EQ(got[i].master_left, expected[i].master_left) << run << " " << i;
      ASSERT_EQ(got[i].master_right, expected[i].master_right) << run << " " << i;
      ASSERT_EQ(got[i].prelisten_left, expected[i].prelisten_left) << run << " " << i;
      ASSERT_EQ(got[i].prelisten_right, expected[i].prelisten_right) << run << " " << i;
      ASSERT_EQ(got[i].duck_gain, expected[i].duck_gain) << run << " " << i;
    }
    // Compares the state left behind as well as the output. Both outcomes occur: slot 0 ends after
    // 40 frames, while slot 14, 446 frames at 11025 Hz, is still playing after 1200.
    for (std::uint64_t s = 0; s < 16; ++s) {
      EXPECT_EQ(b.slots[s].position, one.slots[s].position) << s;
      EXPECT_EQ(b.slots[s].playing, one.slots[s].playing) << s;
    }
    EXPECT_EQ(b.prelisten.position, one.prelisten.position);
  }
}
}  // namespace carts_test
