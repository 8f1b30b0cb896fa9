// The block render of a fixed scene, bit for bit as it was: both decks
// under a queue crossfade (one resampled from 44.1 kHz, the other at +3 %
// tempo), all 16 carts at four rates (the liners ducking the decks, some
// ending on the way), the prelisten pad and each deck cued for a while in
// the headphones, the microphone through its filter, compressor and
// ducking, and the limiter on a hot mix. Each stretch of the master and
// the headphones is compared with its digest in render_reference.txt, for
// each inner loop of the resampler this processor has and with the carts'
// four-frame (AVX) loop on and off, which must give the same bits.
//
// The digests change only on purpose: scripts/render-reference renders the
// scene again and rewrites the file (the lines of loops this processor lacks
// are kept). A change that moves one bit of one sample fails here.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mixer/cpu_features.h"
#include "mixer/mixer_render.h"

#ifndef TARVIK_SOURCE_DIR
#error "TARVIK_SOURCE_DIR names the source tree (CMakeLists.txt sets it)"
#endif

namespace tarvik::render_reference_test {
namespace {

constexpr std::size_t kBlocks = 600;  // 3.2 s
constexpr std::size_t kStretchBlocks = 50;
const char* const kReferencePath = TARVIK_SOURCE_DIR "/tests/mixer/render_reference.txt";

// A repeatable noise, the same on every machine and compiler.
struct Noise {
  std::uint32_t state;
  float next() noexcept {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;  // -1 .. 1
  }
};

// Three partials and some noise, the left and right channels apart.
std::vector<Frame> music(std::size_t frames, std::uint32_t rate, double hz, float level, std::uint32_t seed) {
  std::vector<Frame> f(frames);
  Noise noise{seed};
  const double w = 2.0 * 3.14159265358979323846 * hz / rate;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i);
    const float tone = static_cast<float>(std::sin(w * t) + 0.5 * std::sin(2.01 * w * t) + 0.25 * std::sin(3.03 * w * t));
    f[i] = {level * (0.55f * tone + 0.1f * noise.next()), level * (0.5f * tone - 0.1f * noise.next())};
  }
  return f;
}

DeckTrack deck_track(std::uint32_t rate, double hz, std::uint32_t seed) {
  DeckTrack t;
  t.title = "scene";
  t.sample_rate = rate;
  t.frames = music(static_cast<std::size_t>(rate) * 20, rate, hz, 0.9f, seed);
  return t;
}

// The microphone: a voice-like buzz that stops now and then, so the
// ducking lets go and takes hold again.
std::vector<Frame> voice(std::size_t frames) {
  std::vector<Frame> f(frames);
  Noise noise{7};
  for (std::size_t i = 0; i < frames; ++i) {
    const bool speaking = (i / 24000) % 3 != 2;
    const float buzz = (i / 40) % 2 ? 0.5f : -0.5f;
    const float s = speaking ? buzz * 0.8f + 0.2f * noise.next() : 0.0f;
    f[i] = {s, s};
  }
  return f;
}

// Waits until the deck's tempo stage has frames well ahead of the deck, so
// that the render never meets a stage that has not kept up (which would make
// the frames depend on the worker's speed): while the deck hands over to the
// stage, all it may look at to line the two up; then two blocks.
bool tempo_stage_ahead(const Deck& d) {
  if (!d.tempo_stage) return true;
  const TempoStage& s = *d.tempo_stage;
  const std::size_t wanted = d.handover.active ? 1536 : 2 * BLOCK_FRAMES;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (s.ring->occupied() + (s.ahead_count - s.ahead_head) < wanted) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// 64-bit FNV-1a of the samples' bits.
struct Digest {
  std::uint64_t h = 14695981039346656037ull;
  void add(const Frame& f) noexcept {
    for (float x : {f.left, f.right}) {
      std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
      for (int b = 0; b < 4; ++b, bits >>= 8) h = (h ^ (bits & 0xffu)) * 1099511628211ull;
    }
  }
};

// One digest per stretch, of the master and of the headphones.
struct Render {
  std::vector<std::uint64_t> master, phones;
};

Render render_scene(SincConverter::Kernel kernel, bool carts_avx) {
  Mixer m = mixer_new(ENGINE_RATE, true, true);
  load_deck_track(m.decks[0], deck_track(44100, 220.0, 1));
  load_deck_track(m.decks[1], deck_track(48000, 330.0, 2));
  EXPECT_TRUE(m.decks[0].resampler && m.decks[0].resampler->resampler.set_kernel(kernel));
  EXPECT_TRUE(set_deck_tempo(m.decks[1], 3.0));
  m.decks[0].playing = m.decks[1].playing = true;
  m.decks[0].volume = m.decks[1].volume = 1.0f;
  m.playout.active = true;
  m.playout.fade = Crossfade{0, 0, ENGINE_RATE * 2, -1.0f, 1.0f};

  static constexpr std::uint32_t kCartRates[] = {48000, 44100, 32000, 22050};
  m.carts.avx = carts_avx;
  m.carts.duck_db = -18.0f;
  for (std::size_t i = 0; i < kCartPadCount; ++i) {
    auto a = std::make_shared<CartAudio>();
    a->sample_rate = kCartRates[i % 4];
    // From a quarter of a second to over three seconds: some end on the way.
    a->frames = music(a->sample_rate / 4 + i * a->sample_rate / 5, a->sample_rate, 500.0 + 70.0 * i, 0.3f,
                      static_cast<std::uint32_t>(100 + i));
    EXPECT_TRUE(admit_cart_audio(m.carts, i, std::move(a)).has_value());
    set_cart_pad(m.carts, i, 0.4f + 0.035f * static_cast<float>(i), true);
  }
  prelisten_cart(m.carts, 3);

  m.microphone_muted = false;
  m.microphone_volume = 0.9f;
  m.voice_highpass_hz = 80;
  m.voice_compressor = 2;
  m.ducking.enabled = true;
  m.cue_volume = 0.8f;
  m.master_volume = 1.0f;

  const std::vector<Frame> mic = voice(kBlocks * BLOCK_FRAMES);
  std::vector<Frame> master(BLOCK_FRAMES), phones(BLOCK_FRAMES);
  std::vector<FrameSource> sources(BLOCK_FRAMES);
  Render r;
  Digest dm, dp;
  for (std::size_t block = 0; block < kBlocks; ++block) {
    // Deck A is cued (in the headphones, out of the master) at first, deck B
    // once it plays alone.
    m.decks[0].cue = block < 100;
    m.decks[1].cue = block >= 450;
    // The carts start one after another, a block apart, and two again later.
    if (block < kCartPadCount) trigger_cart(m.carts, block);
    if (block == 300) {
      trigger_cart(m.carts, 0);
      trigger_cart(m.carts, 12);
    }
    if (!tempo_stage_ahead(m.decks[1])) {
      ADD_FAILURE() << "the tempo stage did not keep up";
      return r;
    }
    mixer_render(m, master, std::span(mic).subspan(block * BLOCK_FRAMES, BLOCK_FRAMES), phones, 0, sources);
    for (const Frame& f : master) dm.add(f);
    for (const Frame& f : phones) dp.add(f);
    if ((block + 1) % kStretchBlocks == 0) {
      r.master.push_back(std::exchange(dm, Digest{}).h);
      r.phones.push_back(std::exchange(dp, Digest{}).h);
    }
  }
  // Every source was at work.
  EXPECT_GT(m.limiter_events, 0u);
  EXPECT_EQ(m.tempo_wait_blocks, 0u);
  EXPECT_EQ(m.stalled_blocks + m.undecoded_blocks, 0u);
  EXPECT_TRUE(m.decks[1].tempo_stage != nullptr);
  return r;
}

// ---- the reference file: "<kernel> master|headphones <digest> ..." per line ----

using Reference = std::map<std::string, std::vector<std::uint64_t>>;  // "<kernel> <output>" -> digests

Reference read_reference() {
  Reference ref;
  std::ifstream in(kReferencePath);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kernel, output;
    words >> kernel >> output;
    std::vector<std::uint64_t>& d = ref[kernel + " " + output];
    std::string hex;
    while (words >> hex) d.push_back(std::stoull(hex, nullptr, 16));
  }
  return ref;
}

void write_reference(const Reference& ref) {
  std::ofstream out(kReferencePath);
  out << "# The fixed scene of tests/mixer/render_reference_test.cpp: FNV-1a digests of the master and the\n"
         "# headphones, one per stretch of "
      << kStretchBlocks << " blocks, for each inner loop of the resampler.\n"
      << "# Written by scripts/render-reference (on purpose only), never by hand.\n";
  for (const auto& [key, digests] : ref) {
    out << key;
    for (std::uint64_t d : digests) {
      char hex[17];
      std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(d));
      out << ' ' << hex;
    }
    out << '\n';
  }
}

// Where the render first parts from the reference, or empty.
std::string first_difference(const std::vector<std::uint64_t>& got, const std::vector<std::uint64_t>& want) {
  if (want.size() != got.size()) return "a reference of " + std::to_string(want.size()) + " stretches";
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i]) {
      const double from = static_cast<double>(i * kStretchBlocks * BLOCK_FRAMES) / ENGINE_RATE;
      const double to = static_cast<double>((i + 1) * kStretchBlocks * BLOCK_FRAMES) / ENGINE_RATE;
      std::ostringstream s;
      s << "stretch " << i << " (" << from << " s to " << to << " s) and after";
      return s.str();
    }
  return {};
}

TEST(RenderReference, TheFixedSceneRendersAsItsDigestsSayForEveryLoopThisProcessorHas) {
  const bool write = std::getenv("TARVIK_WRITE_RENDER_REFERENCE") != nullptr;
  Reference ref = read_reference();
  if (!write) {
    ASSERT_FALSE(ref.empty()) << "no reference at " << kReferencePath << ": run scripts/render-reference";
  }
  const std::pair<SincConverter::Kernel, const char*> kernels[] = {{SincConverter::Kernel::Scalar, "scalar"},
                                                                   {SincConverter::Kernel::Sse2, "sse2"},
                                                                   {SincConverter::Kernel::Avx2, "avx2+fma"},
                                                                   {SincConverter::Kernel::Avx512, "avx512"}};
  int rendered = 0;
  for (const auto& [kernel, name] : kernels) {
    auto probe = SincConverter::create(44100, ENGINE_RATE);
    if (!probe->set_kernel(kernel)) {
      std::printf("[ note     ] no %s loop on this processor: its reference is not checked\n", name);
      continue;
    }
    SCOPED_TRACE(name);
    const Render plain = render_scene(kernel, false);
    if (cpu_features().avx) {
      const Render wide = render_scene(kernel, true);
      EXPECT_EQ(first_difference(wide.master, plain.master), "") << "the carts' AVX loop changed the master";
      EXPECT_EQ(first_difference(wide.phones, plain.phones), "") << "the carts' AVX loop changed the headphones";
    }
    ++rendered;
    for (const auto& [output, digests] : {std::pair{"master", &plain.master}, std::pair{"headphones", &plain.phones}}) {
      const std::string key = std::string(name) + " " + output;
      if (write) {
        ref[key] = *digests;
        continue;
      }
      ASSERT_TRUE(ref.contains(key)) << "no reference for " << key << ": run scripts/render-reference";
      const std::string diff = first_difference(*digests, ref[key]);
      EXPECT_TRUE(diff.empty()) << key << " differs from its reference from " << diff
                                << "; if the change is meant, run scripts/render-reference";
    }
  }
  EXPECT_GE(rendered, 1);
  if (write) {
    write_reference(ref);
    std::printf("[ written  ] %s\n", kReferencePath);
  }
}

}  // namespace
}  // namespace tarvik::render_reference_test
