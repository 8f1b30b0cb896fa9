// BPM analysis of a 5-minute track against the SoundTouch command-line tool on
// the same file in the same run (target: ratio at most 1.0), and the tempo
// worker's speed at +8 % as a multiple of real time (target: at least 20x).
#include <benchmark/benchmark.h>

#include "bench/bench_common.h"
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include "media/bpm.h"
#include "mixer/deck.h"

using namespace tarvik;
namespace fs = std::filesystem;

namespace {

// A 16-bit stereo WAV click track at 120 BPM.
fs::path write_click_wav(double seconds, std::uint32_t rate) {
  fs::path p = fs::temp_directory_path() / ("tarvik-bench-bpm-" + std::to_string(::getpid()) + ".wav");
  const std::uint32_t frames = static_cast<std::uint32_t>(seconds * rate);
  std::ofstream f(p, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("RIFF", 4);
  // The RIFF size counts what follows its own 8 bytes: 36 bytes of headers plus 4 per stereo
  // frame. 300 s at 44100 Hz is 13,230,000 frames, so 52,920,000 data bytes.
  u32(36 + frames * 4);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(rate);
  u32(rate * 4);
  u16(4);
  u16(16);
  f.write("data", 4);
  u32(frames * 4);
  // Half a second per beat gives 120 BPM: 22,050 frames at 44100 Hz.
  const std::uint32_t period = rate / 2;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const std::uint32_t k = i % period;
    // Each click is 20 ms of a 1 kHz sine (882 frames at 44100 Hz) with a 4 ms decay constant. It
    // has fallen to exp(-5), under 1 %, where it is cut to silence, so the cut adds no second
    // onset.
    double s = k < rate / 50 ? std::exp(-static_cast<double>(k) / (rate * 0.004)) * std::sin(2 * std::numbers::pi * 1000.0 * k / rate) : 0.0;
    const auto v = static_cast<std::int16_t>(s * 20000);
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v));
  }
  return p;
}

// The file is written on the first call and reused after that, so both analyses read the same
// samples.
const fs::path& track() {
  static const fs::path p = write_click_wav(300.0, 44100);
  return p;
}

// Seconds taken by the latest measured iteration, not a mean. The reference stays 0 until a
// soundstretch run succeeds.
double g_ours_s = 0, g_reference_s = 0;

void BM_OurAnalysis(benchmark::State& state) {
  std::atomic<bool> stop{false};
  const BpmOpener opener = default_bpm_opener();
  float bpm = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = decode_for_bpm(track(), [] { return true; }, stop, opener);
    g_ours_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Two ways to fail: an empty outer result carries an error text, while an empty inner one
    // means the analysis ran but found no tempo.
    if (!r || !r->has_value()) {
      state.SkipWithError(r ? "no BPM found" : r.error().c_str());
      return;
    }
    bpm = **r;
  }
  state.counters["bpm"] = bpm;
}
BENCHMARK(BM_OurAnalysis)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(3));

void BM_SoundstretchCli(benchmark::State& state) {
  // The tool's output is discarded; its time includes starting the shell and the process.
  const std::string cmd = "soundstretch '" + track().string() + "' -bpm >/dev/null 2>&1";
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("soundstretch failed");
      return;
    }
    g_reference_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
}
BENCHMARK(BM_SoundstretchCli)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(3));

// Pulls 60 s of output through a deck at +8 % as fast as the worker delivers.
void BM_TempoWorkerPlus8(benchmark::State& state) {
  constexpr std::uint32_t kRate = 48000;
  double factor = 0;
  for (auto _ : state) {
    DeckTrack t;
    t.sample_rate = kRate;
    // At +8 %, 70 s of input lasts about 64.8 s, enough for the 60 s pulled below without reaching
    // the end.
    t.frames.resize(kRate * 70);
    for (std::size_t i = 0; i < t.frames.size(); ++i) {
      const float s = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * i / kRate));
      t.frames[i] = {s, s};
    }
    Deck d = deck_new(kRate, true);
    load_deck_track(d, std::move(t));
    set_deck_tempo(d, 8.0);
    d.playing = true;
    std::size_t produced = 0;
    // Started after the tone is built and loaded, so the factor covers only the pulling.
    auto t0 = std::chrono::steady_clock::now();
    while (produced < kRate * 60) {
      FrameRead r = next_deck_frame(d);
      // No frame is ready yet: the wait counts as time but not as output.
      if (r.kind == FrameReadKind::Pending) {
        std::this_thread::yield();
        continue;
      }
      if (r.kind != FrameReadKind::Frames) break;
      benchmark::DoNotOptimize(read_deck_frame(d, r, kRate));
      ++produced;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Seconds of audio per second of wall time: 60 s pulled in 2 s gives 30.
    factor = produced / static_cast<double>(kRate) / secs;
  }
  state.counters["x_realtime"] = factor;
}
BENCHMARK(BM_TempoWorkerPlus8)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  (void)bench::initialize(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Without a successful reference run there is nothing to divide by, so no ratio is printed.
  if (g_reference_s > 0)
    std::printf("BPM analysis of 5 min: ours %.3f s, soundstretch %.3f s, ratio %.2f (target <= 1.0)\n", g_ours_s,
                g_reference_s, g_ours_s / g_reference_s);
  fs::remove(track());
  benchmark::Shutdown();
  return 0;
}
