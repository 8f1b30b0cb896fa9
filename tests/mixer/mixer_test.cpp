/*
 * Renders whole blocks through mixer_render and checks the master, the headphones, the per-frame
 * on-air record and the mixer's counters. Tests set up decks, faders or the playout queue directly
 * on a Mixer, render, then inspect the buffers and the state left behind. That state carries over
 * between renders: gains glide towards their targets, and the limiter delays the master by its
 * look-ahead, so several tests first render blocks to let things settle. Constant tracks make each
 * expected level a plain product of gains.
 */
#include "mixer/mixer_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tarvik;

namespace mixer_test {
namespace {

// With equal samples throughout, interpolation at another rate leaves the value unchanged, so a
// level change in the output comes from a gain and not from the material.
DeckTrack constant_track(std::size_t n, float value, std::uint32_t rate = 48000) {
  DeckTrack t;
  t.title = "tone";
  t.sample_rate = rate;
  t.frames.assign(n, Frame{value, value});
  return t;
}

// A streaming source that is never ready; with `decoded` it claims to hold
// frames it does not give, as a failed hand-over from its decoder would.
class PendingSource final : public StreamingSource {
 public:
  // The count changes no read, as each one stays pending. It decides how the wait is classed: 0
  // means the frame is not decoded yet, while a count beyond the deck's position means it was held
  // but not delivered.
  explicit PendingSource(std::uint64_t decoded = 0) : decoded_(decoded) {}
  // A length far above zero keeps a deck at position 0 from counting as ended.
  std::uint64_t streaming_length() const noexcept override { return 100000; }
  std::optional<std::pair<Frame, Frame>> streaming_fetch_window(std::uint64_t) noexcept override { return {}; }
  FrameRead streaming_read_frame(std::uint64_t) noexcept override { return FrameRead::pending(); }
  std::uint64_t streaming_decoded_frames() const noexcept override { return decoded_; }
  void streaming_set_position(std::uint64_t) noexcept override {}
  std::optional<std::string> streaming_take_error() override { return {}; }

 private:
  std::uint64_t decoded_;
};

// Buffers for one block, reused by each render call, so a test sees the last block rendered. An
// empty mic span means no microphone input.
struct Blocks {
  std::vector<Frame> master = std::vector<Frame>(BLOCK_FRAMES);
  std::vector<Frame> phones = std::vector<Frame>(BLOCK_FRAMES);
  std::vector<FrameSource> sources = std::vector<FrameSource>(BLOCK_FRAMES);
  void render(Mixer& m, std::uint64_t preferred = 0, std::span<const Frame> mic = {}) {
    mixer_render(m, master, mic, phones, preferred, sources);
  }
};

Mixer test_mixer() {
  Mixer m = mixer_new(48000, false, true);
  // Muted so that the master carries nothing but the decks.
  m.microphone_muted = true;
  return m;
}

}  // namespace

TEST(MixerCrossfader, GainsSettleOnTheEqualPowerLaw) {
  struct Case {
    // Equal power means the squares add up to 1: 0.7071 squared is 0.5 for each side at the
    // centre. Position -5 acts as -1.
    float position, a, b;
  } cases[] = {{0.0f, 0.7071f, 0.7071f}, {-1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f}, {-5.0f, 1.0f, 0.0f}};
  for (auto c : cases) {
    Mixer m = test_mixer();
    m.crossfader = c.position;
    Blocks b;
    for (int i = 0; i < 20; ++i) b.render(m);  // about 100 ms: many time constants
    EXPECT_NEAR(m.gain_a, c.a, 1e-4f) << c.position;
    EXPECT_NEAR(m.gain_b, c.b, 1e-4f) << c.position;
  }
}

TEST(MixerSmoothing, VolumeAndMasterChangesRampOverAbout5ms) {
  using Change = void (*)(Mixer&);
  // The unary plus turns each lambda into a plain function pointer; two lambdas have different
  // types and could not share the list otherwise.
  for (Change change : {+[](Mixer& m) { m.decks[0].volume = 0.5f; }, +[](Mixer& m) { m.master_volume = 0.4f; }}) {
    Mixer m = test_mixer();
    m.crossfader = -1.0f;
    load_deck_track(m.decks[0], constant_track(480000, 0.5f));
    m.decks[0].playing = true;
    Blocks b;
    // Lets the gains settle and fills the limiter's delay line, so the ramp measured next starts
    // from a steady level.
    for (int i = 0; i < 40; ++i) b.render(m);
    change(m);
    std::vector<Frame> seq(8 * BLOCK_FRAMES), ph(seq.size());
    std::vector<FrameSource> src(seq.size());
    mixer_render(m, seq, {}, ph, 0, src);
    // The change applies to the first frame rendered, but the limiter holds that frame back by its
    // look-ahead, so the ramp appears at this index in the output.
    const std::size_t at = m.limiter.lookahead_frames;  // the first frame after the change
    // 0.5 from the track times the starting volumes of 1.0 and 0.8 gives 0.4. Either change halves
    // one factor, so both cases share the target 0.2.
    const float before = 0.4f, target = 0.2f;
    EXPECT_NEAR(seq[at - 1].left, before, 1e-4f);
    EXPECT_LT(seq[at].left, before);
    EXPECT_GT(seq[at].left, before - 0.01f);  // a small first step, not a jump
    // One time constant (240 frames) later, 1/e of the way is left.
    const float left_after_tau = (seq[at + 239].left - target) / (before - target);
    EXPECT_NEAR(left_after_tau, std::exp(-1.0f), 0.02f);
    EXPECT_NEAR(seq.back().left, target, 1e-3f);
  }
}

TEST(MixerQueue, ActiveQueueDrivesTheCrossfaderWithoutSmoothing) {
  Mixer m = test_mixer();
  m.playout.active = true;
  m.playout.queue_crossfader = 1.0f;
  m.crossfader = -1.0f;
  // One-frame buffers expose the gains after exactly one frame. A smoothed gain would have covered
  // a small part of the way by then, while these must have arrived.
  std::vector<Frame> one(1), ph(1);
  std::vector<FrameSource> src(1);
  mixer_render(m, one, {}, ph, 0, src);
  // The queue's position overwrites the manual crossfader, which was at the opposite end.
  EXPECT_EQ(m.crossfader, 1.0f);
  EXPECT_NEAR(m.gain_a, 0.0f, 1e-6f);
  EXPECT_EQ(m.gain_b, 1.0f);
  // Frame by frame: the gains follow every queue position at once.
  for (float x : {0.0f, -0.5f, 0.25f}) {
    m.playout.queue_crossfader = x;
    mixer_render(m, one, {}, ph, 0, src);
    // Exact equality is intended: the gains must be the law's own values, with no remainder of a
    // ramp.
    EXPECT_EQ(m.gain_a, crossfader_gains(x).a);
    EXPECT_EQ(m.gain_b, crossfader_gains(x).b);
  }
}

TEST(MixerOnAir, NamesTheDeckThatIsHeard) {
  // The preferred deck while it is heard; else the other deck if that one is
  // heard; else none (paused, stopped, cued, at volume 0 or shut out by the
  // crossfader's far end).
  enum State { Stopped, Playing, Cued };
  struct Case {
    const char* what;
    std::uint64_t preferred;
    State a, b;
    float crossfader;
    float volume_a;
    // Written as on_air, then deck. The deck is compared just for cases that expect one on air.
    FrameSource want;
  } cases[] = {
      {"A plays", 0, Playing, Stopped, 0.0f, 1.0f, {1, 0}},
      {"A paused, B stopped", 0, Stopped, Stopped, 0.0f, 1.0f, {0, 0}},
      {"B preferred and stopped", 1, Stopped, Stopped, 0.0f, 1.0f, {0, 1}},
      {"A paused, B plays", 0, Stopped, Playing, 0.0f, 1.0f, {1, 1}},
      {"both play, A preferred", 0, Playing, Playing, 0.0f, 1.0f, {1, 0}},
      {"both play, B preferred but faded out", 1, Playing, Playing, -1.0f, 1.0f, {1, 0}},
      {"A plays faded out, B stopped", 0, Playing, Stopped, 1.0f, 1.0f, {0, 0}},
      {"A plays at volume 0, B plays", 0, Playing, Playing, 0.0f, 0.0f, {1, 1}},
      {"A cued, B stopped", 0, Cued, Stopped, 0.0f, 1.0f, {0, 0}},
      {"A cued, B plays", 0, Cued, Playing, 0.0f, 1.0f, {1, 1}},
      {"A cued, B plays but faded out", 0, Cued, Playing, -1.0f, 1.0f, {0, 0}},
  };
  for (const Case& c : cases) {
    Mixer m = test_mixer();
    m.crossfader = c.crossfader;
    m.decks[0].volume = c.volume_a;
    const State states[] = {c.a, c.b};
    for (std::size_t d = 0; d < 2; ++d) {
      // Stopped decks get a track too, so they are silent because of their state and not because
      // they are empty.
      load_deck_track(m.decks[d], constant_track(100000, 0.1f));
      // Cueing a freshly loaded deck also starts it, so the cued cases test a running deck that
      // must stay off the master.
      if (states[d] == Cued) cue_play_pause(m.decks[d]);
      if (states[d] == Playing) m.decks[d].playing = true;
    }
    Blocks b;
    b.render(m, c.preferred);
    for (const FrameSource& s : b.sources) {
      EXPECT_EQ(s.on_air, c.want.on_air) << c.what;
      if (c.want.on_air) EXPECT_EQ(s.deck, c.want.deck) << c.what;
    }
  }
  // A cued deck is heard only in the headphones.
  Mixer m = test_mixer();
  load_deck_track(m.decks[0], constant_track(100000, 0.1f));
  cue_play_pause(m.decks[0]);
  Blocks b;
  b.render(m, 0);
  // Headphones start at a level of 0.8, and they carry the cued deck without the limiter's delay,
  // so the first frame already has sound.
  for (std::size_t i = 0; i < BLOCK_FRAMES; ++i) EXPECT_NEAR(b.phones[i].left, 0.1f * 0.8f, 1e-6f);
}

TEST(MixerOnAir, QueueFadeHandsOverAtHalfway) {
  Mixer m = test_mixer();
  m.playout.active = true;
  // Elapsed 0 of 1000 frames, moving from -1 to 1. The position crosses the centre at frame 500,
  // where deck B becomes the louder one.
  m.playout.fade = Crossfade{0, 0, 1000, -1.0f, 1.0f};
  m.playout.current = CurrentEntry{QueueEntry{"b.wav", "b.wav", 2}, 1};
  for (Deck& d : m.decks) {
    load_deck_track(d, constant_track(100000, 0.1f));
    d.playing = true;
  }
  const auto revision = m.playout.revision;
  // The extra 100 frames run past the end of the fade, so its clean-up is covered by the same
  // call.
  std::vector<Frame> master(1100), ph(1100);
  std::vector<FrameSource> src(1100);
  // Deck B is preferred throughout, yet the first 500 frames must name deck A: during a fade the
  // halfway point decides.
  mixer_render(m, master, {}, ph, 1, src);
  for (std::size_t i = 0; i < 1100; ++i) {
    EXPECT_EQ(src[i].on_air, 1u) << i;  // deck A stops at the end of the fade; B goes on
    EXPECT_EQ(src[i].deck, i < 500 ? 0u : 1u) << i;
  }
  EXPECT_FALSE(m.playout.fade);
  EXPECT_EQ(m.playout.queue_crossfader, 1.0f);
  EXPECT_GT(m.playout.revision, revision);
}

TEST(MixerQueue, PendingDeckHoldsTheFade) {
  Mixer m = test_mixer();
  DeckTrack pending;
  pending.source = std::make_unique<PendingSource>();
  load_deck_track(m.decks[1], std::move(pending));
  m.decks[1].playing = true;
  load_deck_track(m.decks[0], constant_track(100000, 0.5f));
  m.decks[0].playing = true;
  m.playout.active = true;
  // Deliberately not where the fade would put it: 10 of 1000 frames gives -1 + 2 * 0.01 = -0.98.
  // If the held fade still wrote its position, -0.2 would be lost.
  m.playout.queue_crossfader = -0.2f;
  m.playout.fade = Crossfade{0, 10, 1000, -1.0f, 1.0f};
  Blocks b;
  b.render(m);
  EXPECT_EQ(m.playout.fade->elapsed, 10u);
  EXPECT_EQ(m.playout.queue_crossfader, -0.2f);
  // The ready deck waits as well. If it ran on, it would use up its track while the fade stood
  // still.
  EXPECT_EQ(m.decks[0].position, 0.0);
  // Both decks are left at the bottom of their fade-in, so sound returns as a ramp and not as a
  // step.
  EXPECT_EQ(m.decks[0].fade_gain, 0.0f);
  EXPECT_EQ(m.decks[1].fade_gain, 0.0f);
  for (auto& f : b.master) EXPECT_EQ(f, Frame{});
}

// A playing deck without a frame is a stall only when its decoder held the
// frame; a wait for frames not decoded yet is counted apart, and a paused
// deck or one at its end is not counted at all.
TEST(MixerStalls, CountedByWhatTheDeckWaitedFor) {
  struct Case {
    const char* what;
    std::uint64_t decoded;  // what the source claims to hold
    bool playing;
    std::uint64_t stalled, undecoded;
  } cases[] = {{"decoded but not given", 50000, true, 3, 0},
               {"not decoded yet", 0, true, 0, 3},
               {"paused", 50000, false, 0, 0}};
  for (const Case& c : cases) {
    Mixer m = test_mixer();
    DeckTrack t;
    t.source = std::make_unique<PendingSource>(c.decoded);
    load_deck_track(m.decks[0], std::move(t));
    m.decks[0].playing = c.playing;
    Blocks b;
    // Waits are counted per block and not per frame: three blocks without a frame give 3.
    for (int i = 0; i < 3; ++i) b.render(m);
    EXPECT_EQ(m.stalled_blocks, c.stalled) << c.what;
    EXPECT_EQ(m.undecoded_blocks, c.undecoded) << c.what;
    EXPECT_EQ(m.tempo_wait_blocks, 0u) << c.what;
  }
  // A deck that plays to its end within the block.
  Mixer m = test_mixer();
  // The track ends 100 frames into the first block. The rest of that block and the two after it
  // lack deck frames, yet none of this is a wait.
  load_deck_track(m.decks[0], constant_track(100, 0.5f));
  m.decks[0].playing = true;
  Blocks b;
  for (int i = 0; i < 3; ++i) b.render(m);
  EXPECT_FALSE(m.decks[0].playing);
  EXPECT_EQ(m.stalled_blocks + m.undecoded_blocks + m.tempo_wait_blocks, 0u);
}

TEST(MixerHeadphones, NeverExceedFullScale) {
  Mixer m = test_mixer();
  m.cue_volume = 1.0f;
  for (auto& d : m.decks) {
    load_deck_track(d, constant_track(100000, 0.9f));
    // Both decks go to the headphones together, so their sum of 0.9 + 0.9 is over full scale.
    cue_play_pause(d);
  }
  Blocks b;
  b.render(m);
  for (auto& f : b.phones) {
    EXPECT_LE(std::fabs(f.left), 1.0f);
    EXPECT_LE(std::fabs(f.right), 1.0f);
  }
  EXPECT_EQ(b.phones.back().left, 1.0f);  // 1.8 clamped
}

TEST(MixerSilence, NothingInGivesSilenceAndNoGainReduction) {
  Mixer m = test_mixer();
  Blocks b;
  for (int i = 0; i < 3; ++i) b.render(m);
  for (auto& f : b.master) EXPECT_EQ(f, Frame{});
  for (auto& f : b.phones) EXPECT_EQ(f, Frame{});
  EXPECT_EQ(m.limiter_meters.gain_reduction_db, 0.0f);
  // Negative zero compares equal to 0, so the check above would accept it. A gain of 1 gives
  // exactly that in -20 * log10(1), hence the separate look at the sign.
  EXPECT_FALSE(std::signbit(m.limiter_meters.gain_reduction_db));
}

TEST(MixerDeck, BlockAdvancesByTrackRateOverOutputRate) {
  for (std::uint32_t rate : {48000u, 44100u, 96000u}) {
    Mixer m = test_mixer();
    load_deck_track(m.decks[0], constant_track(200000, 0.1f, rate));
    m.decks[0].playing = true;
    Blocks b;
    b.render(m);
    // In one block of 256 frames a 44100 Hz track moves 235.2 frames and a 96000 Hz track 512. The
    // tolerance leaves room for rounding over the block.
    EXPECT_NEAR(m.decks[0].position, 256.0 * rate / 48000.0, 1e-9) << rate;
  }
}

TEST(MixerDeck, NonFiniteSampleFailsTheDeckAndNeverReachesTheMaster) {
  for (float bad : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
    Mixer m = test_mixer();
    m.crossfader = -1.0f;
    auto t = constant_track(10000, 0.25f);
    // One channel is enough to fail the deck; the left sample of this frame stays finite.
    t.frames[100].right = bad;
    load_deck_track(m.decks[0], std::move(t));
    m.decks[0].playing = true;
    Blocks b;
    // The bad frame falls in the first block. The later ones carry the output past the limiter's
    // delay, where a leaked sample would come out.
    for (int i = 0; i < 4; ++i) {
      b.render(m);
      for (auto& f : b.master) {
        EXPECT_TRUE(std::isfinite(f.left));
        EXPECT_TRUE(std::isfinite(f.right));
      }
    }
    EXPECT_TRUE(m.decks[0].failed);
    EXPECT_FALSE(m.decks[0].playing);
    // Frame 99 reads (99, 100) as its pair, so the bad sample is seen there.
    EXPECT_EQ(m.nonfinite_deck_frames, 1u);
    // The deck stops on the frame it could not play, without stepping over it.
    EXPECT_EQ(m.decks[0].position, 99.0);
  }
}

TEST(MixerRender, ShortSideBuffersAreAllowed) {
  Mixer m = test_mixer();
  // The side buffers are shorter than the master, and each is filled to its own length. Prefilling
  // with 9 and 7 shows that every element was written and not just left at zero.
  std::vector<Frame> master(256, Frame{9, 9}), phones(10, Frame{9, 9});
  std::vector<FrameSource> src(5, FrameSource{7, 7});
  mixer_render(m, master, {}, phones, 0, src);
  for (auto& f : master) EXPECT_EQ(f, Frame{});
  for (auto& f : phones) EXPECT_EQ(f, Frame{});
  for (auto& s : src) {  // written: no deck is heard
    EXPECT_EQ(s.on_air, 0u);
    EXPECT_EQ(s.deck, 0u);
  }
}
}  // namespace mixer_test
