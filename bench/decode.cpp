// Decoding speed against the ffmpeg command line on the same files in the same
// run, and the time from a load request to the first playable frame.
//
//   bench_decode                      all figures
//   counters: ratio_vs_cli = our decode time / `ffmpeg -i f -f f32le -` time
//             (target <= 1.1);
//   load benchmarks: ms = median time from the load request to the first
//             playable frame, ref_ms the reference timed alternately in the
//             same iterations, faults = minor page faults of the loading thread.
#include <benchmark/benchmark.h>

#include "bench/bench_common.h"
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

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
    // A tenth of the lengths in quick mode: the comparison only.
    const std::string five = tarvik::bench::quick_run() ? "30'" : "300'";
    const std::string ten = tarvik::bench::quick_run() ? "60'" : "600'";
    make("mp3_5min", music + five, "-c:a libmp3lame -b:a 192k", "a.mp3");
    make("flac_5min", music + five, "-c:a flac", "a.flac");
    make("mp3_10min", music + ten, "-c:a libmp3lame -b:a 192k", "b.mp3");
    make("mp3_10min_no_length", music + ten, "-c:a libmp3lame -b:a 192k -write_xing 0", "c.mp3");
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
BENCHMARK_CAPTURE(BM_DecodeVsCli, mp3_5min, std::string("mp3_5min"))->UseManualTime()->Iterations(tarvik::bench::iterations(5))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeVsCli, flac_5min, std::string("flac_5min"))->UseManualTime()->Iterations(tarvik::bench::iterations(5))->Unit(benchmark::kMillisecond);

// From the load request to the first frame the deck can play, on this thread
// (the decoder threads start only after the prefill is in).
struct LoadFigures {
  double seconds = 0;
  long faults = 0;  // minor page faults of this thread
};

long thread_minor_faults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

LoadFigures load_to_first_frame(const fs::path& file) {
  const long f0 = thread_minor_faults();
  const auto t0 = Clock::now();
  auto track = tarvik::load_audio_track(file);
  if (!track || !track->source) std::abort();
  while (track->source->streaming_read_frame(0).kind != tarvik::FrameReadKind::Frames) std::this_thread::yield();
  LoadFigures out{std::chrono::duration<double>(Clock::now() - t0).count(), thread_minor_faults() - f0};
  track = tarvik::fail("released");  // drop the source and its threads outside the timing
  return out;
}

// The work no load can skip: probe and decode the two-second prefill into
// memory that is already there.
LoadFigures probe_and_prefill(const fs::path& file, std::vector<tarvik::Frame>& into) {
  into.clear();
  const long f0 = thread_minor_faults();
  const auto t0 = Clock::now();
  auto probed = tarvik::probe_audio_file(file);
  if (!probed) std::abort();
  for (;;) {
    const std::uint64_t r = probed->decoder.sample_rate();
    if (r != 0 && into.size() >= tarvik::kPrefillSeconds * r) break;
    auto p = tarvik::check_audio_packet(probed->decoder);
    if (!p || !*p) std::abort();
    into.insert(into.end(), (*p)->frames.begin(), (*p)->frames.end());
  }
  return {std::chrono::duration<double>(Clock::now() - t0).count(), thread_minor_faults() - f0};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Each iteration times the load and, alternately before or after it, the
// reference: ms / ref_ms and ratio are medians, faults per load.
template <typename Reference>
void report_against(benchmark::State& state, const fs::path& file, Reference reference) {
  std::vector<double> ours, ref, ratio;
  double faults = 0, ref_faults = 0;
  bool ref_first = false;
  for (auto _ : state) {
    LoadFigures a, b;
    if (ref_first) b = reference();
    a = load_to_first_frame(file);
    if (!ref_first) b = reference();
    ref_first = !ref_first;
    state.SetIterationTime(a.seconds);
    ours.push_back(a.seconds * 1000.0);
    ref.push_back(b.seconds * 1000.0);
    ratio.push_back(a.seconds / b.seconds);
    faults += static_cast<double>(a.faults);
    ref_faults += static_cast<double>(b.faults);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ms"] = median(ours);
  state.counters["ref_ms"] = median(ref);
  state.counters["ratio"] = median(ratio);
  state.counters["faults"] = faults / n;
  state.counters["ref_faults"] = ref_faults / n;
}

// A 10-minute MP3 with a length header (target <= 5 ms); reference: its bare
// probe and prefill decode.
void BM_LoadToFirstFrame(benchmark::State& state) {
  const fs::path file = fixtures().files.at("mp3_10min");
  std::vector<tarvik::Frame> into;
  into.reserve(4 * 44100);
  probe_and_prefill(file, into);  // the buffer's pages are touched before the figures
  report_against(state, file, [&] { return probe_and_prefill(file, into); });
}
BENCHMARK(BM_LoadToFirstFrame)->UseManualTime()->Iterations(tarvik::bench::iterations(30))->Unit(benchmark::kMillisecond);

// The same music as a CBR MP3 without a length header (target < 100 ms);
// reference: the MP3 with the header, loaded the same way.
void BM_LoadToFirstFrameNoLength(benchmark::State& state) {
  const fs::path file = fixtures().files.at("mp3_10min_no_length");
  const fs::path with_header = fixtures().files.at("mp3_10min");
  report_against(state, file, [&] { return load_to_first_frame(with_header); });
  // How long the count behind it takes, for the record.
  const auto t0 = Clock::now();
  auto track = tarvik::load_audio_track(file);
  if (!track || !track->source) std::abort();
  while (!track->source->streaming_length_known()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  state.counters["count_ms"] = std::chrono::duration<double>(Clock::now() - t0).count() * 1000.0;
}
BENCHMARK(BM_LoadToFirstFrameNoLength)->UseManualTime()->Iterations(tarvik::bench::iterations(15))->Unit(benchmark::kMillisecond);

// Peak memory of probing and decoding a file that yields no audio: 1 GiB of
// zeros named .mp3, and a 5-minute MP3 followed by 1 GiB of zeros, beside
// the real 5-minute MP3 and 1 GiB of zeros named .flac. Each runs in a child
// of its own; mb = its peak resident size, base_mb = a child that only starts.
double child_peak_mb(const fs::path& file) {
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    if (!file.empty()) {
      auto probed = tarvik::probe_audio_file(file);
      if (probed)
        for (auto p = tarvik::check_audio_packet(probed->decoder); p && *p;) p = tarvik::check_audio_packet(probed->decoder);
    }
    _exit(0);
  }
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid) std::abort();
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_PeakMemoryNoAudio(benchmark::State& state) {
  const fs::path real = fixtures().files.at("mp3_5min");
  const fs::path zeros = fixtures().dir / "zeros.mp3", zeros_flac = fixtures().dir / "zeros.flac",
                 tail = fixtures().dir / "tail.mp3";
  for (const auto& p : {zeros, zeros_flac}) {
    std::ofstream{p};
    fs::resize_file(p, 1ull << 30);
  }
  fs::copy_file(real, tail, fs::copy_options::overwrite_existing);
  fs::resize_file(tail, fs::file_size(real) + (1ull << 30));
  double mb = 0, tail_mb = 0, ref = 0, flac = 0, base = 0;
  for (auto _ : state) {
    base = std::max(base, child_peak_mb({}));
    mb = std::max(mb, child_peak_mb(zeros));
    tail_mb = std::max(tail_mb, child_peak_mb(tail));
    ref = std::max(ref, child_peak_mb(real));
    flac = std::max(flac, child_peak_mb(zeros_flac));
  }
  state.counters["mb"] = mb;
  state.counters["tail_mb"] = tail_mb;
  state.counters["ref_mp3_mb"] = ref;
  state.counters["ref_flac_mb"] = flac;
  state.counters["base_mb"] = base;
  state.counters["ratio"] = mb / ref;
}
BENCHMARK(BM_PeakMemoryNoAudio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

TARVIK_BENCHMARK_MAIN()
