// Block render cost against the real-time budget: one 256-frame block at
// 48 kHz must be made in well under its period of 5,333 µs.
//
//   TwoDecks:  both decks playing (one resampled from 44.1 kHz), the
//              crossfader moving every block.
//   WorstCase: the same two decks in a queue crossfade, all 16 carts playing
//              (resampled, one ducking), prelisten, the microphone chain with
//              ducking, the limiter working on a hot mix.
//
// Each line shows the render time per block (`ns_per_block`), the block
// period it is measured against (`period_ns`) and their ratio in per cent
// (`budget_pct`, target: below 5).
//
// The render runs as the engine's thread runs it: in the real-time class
// where the system grants it (`realtime` 1), so that on a loaded machine
// other processes' turns are not counted as render time; `realtime` 0 means
// it ran in the normal class.
#include <benchmark/benchmark.h>

#include "bench/bench_common.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "mixer/mixer_render.h"
#include "util/realtime.h"

using namespace tarvik;

namespace {

constexpr double kBlockPeriodSeconds = static_cast<double>(BLOCK_FRAMES) / ENGINE_RATE;  // 5.333 ms

std::vector<Frame> tone(std::size_t n, std::uint32_t rate, double hz, float level) {
  std::vector<Frame> f(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float s = level * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
    f[i] = {s, -s};
  }
  return f;
}

DeckTrack deck_track(std::uint32_t rate, double hz) {
  DeckTrack t;
  t.title = "bench";
  t.sample_rate = rate;
  t.frames = tone(static_cast<std::size_t>(rate) * 30, rate, hz, 0.9f);
  return t;
}

void start_decks(Mixer& m) {
  for (auto& d : m.decks) {
    seek_deck(d, 0.0);
    d.playing = true;
  }
}

bool decks_need_restart(const Mixer& m) {
  for (const auto& d : m.decks)
    if (!d.playing || d.position + 4 * BLOCK_FRAMES >= static_cast<double>(deck_length(d))) return true;
  return false;
}

Mixer two_deck_mixer() {
  Mixer m = mixer_new(ENGINE_RATE, true, true);
  m.microphone_muted = true;
  load_deck_track(m.decks[0], deck_track(44100, 440.0));
  load_deck_track(m.decks[1], deck_track(48000, 660.0));
  start_decks(m);
  return m;
}

// Times the render calls alone (not the restarts between them), in the
// engine's scheduling class while it lives.
struct BlockClock {
  const bool realtime = request_realtime(kEnginePriority);
  BlockClock() = default;
  BlockClock(const BlockClock&) = delete;
  BlockClock& operator=(const BlockClock&) = delete;
  ~BlockClock() { run_at_normal_priority(); }
  std::chrono::steady_clock::duration total{};
  std::uint64_t blocks = 0;
  template <typename F>
  void time(F&& render) {
    const auto t0 = std::chrono::steady_clock::now();
    render();
    total += std::chrono::steady_clock::now() - t0;
    ++blocks;
  }
  void report(benchmark::State& state) const {
    const double ns = blocks ? std::chrono::duration<double, std::nano>(total).count() / blocks : 0.0;
    state.counters["ns_per_block"] = ns;
    state.counters["period_ns"] = kBlockPeriodSeconds * 1e9;
    state.counters["budget_pct"] = ns / (kBlockPeriodSeconds * 1e9) * 100.0;
    state.counters["realtime"] = realtime ? 1.0 : 0.0;
  }
};

void BM_RenderTwoDecks(benchmark::State& state) {
  Mixer m = two_deck_mixer();
  std::vector<Frame> master(BLOCK_FRAMES), phones(BLOCK_FRAMES);
  std::vector<FrameSource> sources(BLOCK_FRAMES);
  std::uint64_t block = 0;
  BlockClock clock;
  for (auto _ : state) {
    m.crossfader = static_cast<float>(std::sin(static_cast<double>(block++) * 0.05));
    clock.time([&] { mixer_render(m, master, {}, phones, 0, sources); });
    benchmark::DoNotOptimize(master.data());
    if (decks_need_restart(m)) {
      state.PauseTiming();
      start_decks(m);
      state.ResumeTiming();
    }
  }
  clock.report(state);
}
BENCHMARK(BM_RenderTwoDecks);

void BM_RenderWorstCase(benchmark::State& state) {
  Mixer m = two_deck_mixer();
  // Queue automation in a long crossfade from deck A to deck B.
  auto arm_fade = [&m] {
    Playout& q = m.playout;
    q.active = true;
    q.paused = false;
    q.current.emplace(QueueEntry{"/bench/b.wav", "b", 2}, 1);
    q.fade = Crossfade{0, 0, 48000 * 20, -1.0f, 1.0f};
    q.queue_crossfader = -1.0f;
  };
  arm_fade();
  // Sixteen carts, all at 44.1 kHz so every one interpolates; Liners duck.
  auto cart = std::make_shared<CartAudio>();
  cart->frames = tone(44100 * 10, 44100, 880.0, 0.2f);
  cart->sample_rate = 44100;
  for (std::uint64_t s = 0; s < kCartPadCount; ++s) {
    if (!admit_cart_audio(m.carts, s, cart)) {
      state.SkipWithError("cart refused");
      return;
    }
    trigger_cart(m.carts, s);
  }
  prelisten_cart(m.carts, 3);
  // Microphone on with voice processing and music ducking.
  m.microphone_muted = false;
  m.microphone_volume = 1.0f;
  m.voice_highpass_hz = 100;
  m.voice_compressor = 2;
  const std::vector<Frame> mic = tone(BLOCK_FRAMES, ENGINE_RATE, 220.0, 0.3f);
  m.master_volume = 1.0f;

  std::vector<Frame> master(BLOCK_FRAMES), phones(BLOCK_FRAMES);
  std::vector<FrameSource> sources(BLOCK_FRAMES);
  BlockClock clock;
  for (auto _ : state) {
    clock.time([&] { mixer_render(m, master, mic, phones, 0, sources); });
    benchmark::DoNotOptimize(master.data());
    for (std::uint64_t s = 0; s < kCartPadCount; ++s)
      if (!m.carts.slots[s].playing) trigger_cart(m.carts, s);
    if (!m.carts.prelisten.playing) prelisten_cart(m.carts, 3);
    if (!m.playout.fade || decks_need_restart(m)) {
      state.PauseTiming();
      arm_fade();
      start_decks(m);
      state.ResumeTiming();
    }
  }
  clock.report(state);
  state.counters["gain_reduction_db"] = m.limiter_meters.gain_reduction_db;
}
BENCHMARK(BM_RenderWorstCase);

}  // namespace

TARVIK_BENCHMARK_MAIN()
