// Decoding speed against the ffmpeg command line on the same files in the same
// run, and the time from a load request to the first playable frame.
//
//   bench_decode                      all figures
//   counters: ratio_vs_cli = our decode time / `ffmpeg -i f -f f32le -` time
//             (target <= 1.1); load benchmarks report ms to the first frame
//             (target < 100 ms for a 10-minute MP3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "media/decode.h"
#include "media/streaming.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Fixtures {
  fs::path dir;
  std::map<std::string, fs::path> files;

  Fixtures() {
    std::string tmpl = (fs::temp_directory_path() / "tarvik-bench-decode-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    const std::string music =
        "-f lavfi -i 'aevalsrc=0.4*sin(440*2*PI*t)*sin(0.5*PI*t)+0.2*sin(1250*2*PI*t)|"
        "0.4*sin(660*2*PI*t)+0.1*random(0):s=44100:d=";
    make("mp3_5min", music + "300'", "-c:a libmp3lame -b:a 192k", "a.mp3");
    make("flac_5min", music + "300'", "-c:a flac", "a.flac");
    make("mp3_10min", music + "600'", "-c:a libmp3lame -b:a 192k", "b.mp3");
    make("mp3_10min_no_length", music + "600'", "-c:a libmp3lame -b:a 192k -write_xing 0", "c.mp3");
  }
  ~Fixtures() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void make(const std::string& key, const std::string& in, const std::string& out, const std::string& name) {
    const fs::path p = dir / name;
    const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y " + in + " " + out + " '" + p.string() + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
    files[key] = p;
  }
};

Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

std::uint64_t our_decode(const fs::path& file) {
  auto probed = tarvik::probe_audio_file(file);
  if (!probed) std::abort();
  std::uint64_t frames = 0;
  for (;;) {
    auto p = tarvik::check_audio_packet(probed->decoder);
    if (!p) std::abort();
    if (!*p) break;
    frames += (*p)->frames.size();
    benchmark::DoNotOptimize((*p)->frames.data());
  }
  return frames;
}

double cli_decode_seconds(const fs::path& file) {
  const std::string cmd =
      "ffmpeg -hide_banner -loglevel error -nostdin -i '" + file.string() + "' -f f32le - > /dev/null";
  const auto t0 = Clock::now();
  if (std::system(cmd.c_str()) != 0) std::abort();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Each iteration decodes the file both ways; the reported time is ours.
void BM_DecodeVsCli(benchmark::State& state, const std::string& key) {
  const fs::path file = fixtures().files.at(key);
  double ours = 0, cli = 0;
  std::uint64_t frames = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    frames = our_decode(file);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(s);
    ours += s;
    cli += cli_decode_seconds(file);
  }
  state.counters["ratio_vs_cli"] = ours / cli;
  state.counters["cli_s"] = cli / static_cast<double>(state.iterations());
  state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
  state.counters["x_realtime"] = static_cast<double>(frames) / 44100.0 / (ours / static_cast<double>(state.iterations()));
}
BENCHMARK_CAPTURE(BM_DecodeVsCli, mp3_5min, std::string("mp3_5min"))->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeVsCli, flac_5min, std::string("flac_5min"))->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// From the load request to the first frame the deck can play.
void BM_LoadToFirstFrame(benchmark::State& state, const std::string& key) {
  const fs::path file = fixtures().files.at(key);
  double worst = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto track = tarvik::load_audio_track(file);
    if (!track || !track->source) std::abort();
    while (track->source->streaming_read_frame(0).kind != tarvik::FrameReadKind::Frames) std::this_thread::yield();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(s);
    worst = std::max(worst, s);
    state.PauseTiming();
    track = tarvik::fail("released");  // drop the source and its decoder thread outside the timing
    state.ResumeTiming();
  }
  state.counters["worst_ms"] = worst * 1000.0;
}
BENCHMARK_CAPTURE(BM_LoadToFirstFrame, mp3_10min, std::string("mp3_10min"))->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
// A file that declares no length is decoded through once to count it.
BENCHMARK_CAPTURE(BM_LoadToFirstFrame, mp3_10min_no_length, std::string("mp3_10min_no_length"))
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
