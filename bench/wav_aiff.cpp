// Reading a 10-minute 24-bit stereo WAV and AIFF with our own container
// reader against FFmpeg's own demuxer on the same files, in the same run.
// "decode" goes through the whole prober path (probe, packets, codec decoder,
// conversion to stereo float frames), which differs only in the container
// reader; "demux" reads the packets alone. Target: ours at least as fast.
// The decode figures that count are judged as ratios of interleaved runs (a
// decode by ours, then one by FFmpeg, 20 pairs a round, 3 rounds; each
// round's figure the median of its pairs' ratios, goal <= 0.9), printed after
// Google Benchmark's own, so that the shared machine's load falls on both
// sides alike (bench_common.h).
#include <benchmark/benchmark.h>

#include "bench/bench_common.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media/decode.h"
#include "util/expected.h"
#include "media/wav_aiff/aiff.h"
#include "media/wav_aiff/common.h"
#include "media/wav_aiff/wave.h"

using namespace tarvik;

namespace {

constexpr std::uint32_t kRate = 44100;
// One minute in quick mode.
const std::uint64_t kFrames = (bench::quick_run() ? 1ull : 10ull) * 60 * kRate;

void put(std::vector<std::uint8_t>& b, std::uint64_t v, int bytes, bool be) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * (be ? bytes - 1 - i : i))));
}

std::vector<std::uint8_t> samples24(bool be) {
  std::vector<std::uint8_t> d;
  d.reserve(kFrames * 6);
  std::uint32_t noise = 1;
  for (std::uint64_t i = 0; i < kFrames; ++i) {
    for (int ch = 0; ch < 2; ++ch) {
      noise = noise * 1664525u + 1013904223u;
      const double v = 0.5 * std::sin(static_cast<double>(i) * (ch ? 0.094 : 0.0627)) + (noise >> 8) * 1e-9;
      const auto s = static_cast<std::int32_t>(v * 8388607.0);
      put(d, static_cast<std::uint32_t>(s) & 0xFFFFFF, 3, be);
    }
  }
  return d;
}

struct Files {
  std::filesystem::path dir, wav, aiff;
  Files() {
    std::string t = (std::filesystem::temp_directory_path() / "tarvik-bench-wavaiff-XXXXXX").string();
    if (!mkdtemp(t.data())) std::abort();
    dir = t;
    wav = dir / "ten_minutes.wav";
    aiff = dir / "ten_minutes.aiff";
    {
      auto data = samples24(false);
      std::vector<std::uint8_t> h;
      for (char c : std::string("RIFF")) h.push_back(static_cast<std::uint8_t>(c));
      put(h, 4 + 24 + 8 + data.size(), 4, false);
      for (char c : std::string("WAVEfmt ")) h.push_back(static_cast<std::uint8_t>(c));
      put(h, 16, 4, false);
      put(h, 1, 2, false);
      put(h, 2, 2, false);
      put(h, kRate, 4, false);
      put(h, kRate * 6, 4, false);
      put(h, 6, 2, false);
      put(h, 24, 2, false);
      for (char c : std::string("data")) h.push_back(static_cast<std::uint8_t>(c));
      put(h, data.size(), 4, false);
      std::ofstream f(wav, std::ios::binary);
      f.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
      f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    {
      auto data = samples24(true);
      std::vector<std::uint8_t> h;
      for (char c : std::string("FORM")) h.push_back(static_cast<std::uint8_t>(c));
      put(h, 4 + 26 + 16 + data.size(), 4, true);
      for (char c : std::string("AIFFCOMM")) h.push_back(static_cast<std::uint8_t>(c));
      put(h, 18, 4, true);
      put(h, 2, 2, true);
      put(h, kFrames, 4, true);
      put(h, 24, 2, true);
      const std::uint8_t rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
      h.insert(h.end(), rate, rate + 10);
      for (char c : std::string("SSND")) h.push_back(static_cast<std::uint8_t>(c));
      put(h, 8 + data.size(), 4, true);
      put(h, 0, 8, true);
      std::ofstream f(aiff, std::ios::binary);
      f.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
      f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Files& files() {
  static Files f;
  return f;
}

FormatRegistry& ours() {
  static FormatRegistry r;
  static bool once = (wav_aiff::register_wav_aiff_readers(r), true);
  (void)once;
  return r;
}

const std::filesystem::path& pick(int which) { return which == 0 ? files().wav : files().aiff; }

const FormatRegistry& ffmpeg_only() {
  static FormatRegistry none;
  return none;
}

// The whole prober path once; `registry` decides whose container reader
// runs. The frames decoded, or the failure.
expected<std::uint64_t, std::string> decode_once(const std::filesystem::path& path, const FormatRegistry& registry) {
  auto probed = probe_audio_file(path, registry);
  if (!probed) return unexpected(probed.error());
  std::uint64_t frames = 0;
  for (;;) {
    auto p = check_audio_packet(probed->decoder);
    if (!p) return unexpected(p.error());
    if (!*p) break;
    frames += (*p)->frames.size();
    benchmark::DoNotOptimize((*p)->frames.data());
  }
  return frames;
}

void decode_file(benchmark::State& state, const FormatRegistry& registry) {
  const auto& path = pick(static_cast<int>(state.range(0)));
  std::uint64_t frames = 0;
  for (auto _ : state) {
    auto decoded = decode_once(path, registry);
    if (!decoded) {
      state.SkipWithError(decoded.error().c_str());
      return;
    }
    frames = *decoded;
  }
  if (frames != kFrames) state.SkipWithError("wrong frame count");
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(kFrames) / kRate * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}

void BM_decode_ours(benchmark::State& state) { decode_file(state, ours()); }
void BM_decode_ffmpeg(benchmark::State& state) { decode_file(state, ffmpeg_only()); }

// The figures that count: each file decoded by ours and by FFmpeg in turn.
const bool interleaved = [] {
  for (int which : {0, 1})
    bench::interleave(which == 0 ? "decode WAV" : "decode AIFF", [which] { (void)decode_once(pick(which), ours()); },
                      [which] { (void)decode_once(pick(which), ffmpeg_only()); }, "FFmpeg", 0.9);
  return true;
}();

void BM_demux_ours(benchmark::State& state) {
  const auto& path = pick(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto s = ByteStream::open_file(path);
    auto r = state.range(0) == 0 ? wav_aiff::open_wave_reader(std::move(*s)) : wav_aiff::open_aiff_reader(std::move(*s));
    std::uint64_t bytes = 0;
    for (;;) {
      auto p = r->read_packet();
      if (!p || !*p) break;
      bytes += (*p)->data.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_demux_ffmpeg(benchmark::State& state) {
  const auto& path = pick(static_cast<int>(state.range(0)));
  AVPacket* pkt = av_packet_alloc();
  for (auto _ : state) {
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) {
      state.SkipWithError("ffmpeg open failed");
      break;
    }
    std::uint64_t bytes = 0;
    while (av_read_frame(ic, pkt) >= 0) {
      bytes += static_cast<std::uint64_t>(pkt->size);
      av_packet_unref(pkt);
    }
    avformat_close_input(&ic);
    benchmark::DoNotOptimize(bytes);
  }
  av_packet_free(&pkt);
}

}  // namespace

// Argument 0: the WAV file, 1: the AIFF file.
BENCHMARK(BM_decode_ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(bench::min_time(2));
BENCHMARK(BM_decode_ffmpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(bench::min_time(2));
BENCHMARK(BM_demux_ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(bench::min_time(1));
BENCHMARK(BM_demux_ffmpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(bench::min_time(1));

TARVIK_BENCHMARK_MAIN()
