// Deck resampler against libswresample (its own engine and the soxr engine),
// converting the same stereo 1 kHz sine in the same run:
//   - ns per output frame, real-time factor and share of one core per deck;
//   - THD+N of each converter's output (measured once, outside the timing);
//   - the worst seek (repositioning plus the pre-roll and skip until the
//     first frame) and the build time, against the 5.33 ms block budget.
//
//   bench_resampler [--benchmark_repetitions=N] [--benchmark_min_time=T]
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_common.h"
#include "mixer/resampling.h"
#include "tests/support/tone_measure.h"

using namespace tarvik;

namespace {

// Output rate for both converters, and also the rate thdn_of hands to the tone fit, so a change
// here moves the conversion and its measurement together.
constexpr std::uint32_t kOut = 48000;
// 256 * 1000 / 48000 = 5.33 ms, the divisor of the last column in the seek table.
constexpr double kBlockMs = 256.0 * 1000.0 / kOut;

using bench::fixed;
using bench::pad;

// Interleaved stereo 1 kHz: left 0.5 sin, right 0.25 cos.
std::vector<float> sine(std::uint32_t rate, std::size_t frames) {
  std::vector<float> v(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    // The phase comes from the frame index instead of a running sum, so rounding does not build up
    // over a long signal.
    const double ph = 2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate;
    v[2 * i] = static_cast<float>(0.5 * std::sin(ph));
    v[2 * i + 1] = static_cast<float>(0.25 * std::cos(ph));
  }
  return v;
}

// Repacks the samples of sine() as deck frames, so the deck path converts exactly the signal that
// libswresample gets.
DeckTrack sine_track(std::uint32_t rate, std::size_t frames) {
  const std::vector<float> s = sine(rate, frames);
  DeckTrack t;
  t.sample_rate = rate;
  t.frames.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) t.frames[i] = {s[2 * i], s[2 * i + 1]};
  return t;
}

double thdn_of(const std::vector<float>& interleaved) {
  std::vector<double> left;
  const std::size_t n = interleaved.size() / 2;
  // Looks at the left channel only and drops an eighth at each end, which keeps the converter's
  // start-up and the cut at the end out of the figure. Two seconds of output, 96,000 frames, leave
  // frames 12,000 to 83,999.
  for (std::size_t i = n / 8; i < n - n / 8; ++i) left.push_back(interleaved[2 * i]);
  return test::fit_tone(left, kOut, 1000.0).thdn_db;
}

// ---- libswresample ----

enum class Swr { Default, Soxr, SoxrVhq };

// The names are also the first part of the benchmark names and of the keys in the summary. main
// spells "swr soxr/" out once more for its reference column, so renaming that entry here alone
// would turn the column into "-".
const char* swr_name(Swr e) {
  switch (e) {
    case Swr::Default: return "swr default";
    case Swr::Soxr: return "swr soxr";
    case Swr::SoxrVhq: return "swr soxr p28";
  }
  return "";
}

// Returns an initialised context that the caller must release with swr_free, or null if
// libswresample refuses the settings, for instance when it was built without soxr.
SwrContext* make_swr(Swr engine, std::uint32_t in) {
  SwrContext* s = nullptr;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  // The output layout, format and rate come before those of the input. Both sides are packed
  // float, which is why a single plane pointer is enough in the swr_convert calls.
  if (swr_alloc_set_opts2(&s, &stereo, AV_SAMPLE_FMT_FLT, kOut, &stereo, AV_SAMPLE_FMT_FLT, static_cast<int>(in),
                          0, nullptr) < 0)
    return nullptr;
  // Options have to be set before swr_init, which picks and builds the resampling engine from
  // them. The precision is an option of the soxr engine.
  if (engine != Swr::Default) {
    av_opt_set_int(s, "resampler", SWR_ENGINE_SOXR, 0);
    if (engine == Swr::SoxrVhq) av_opt_set_double(s, "precision", 28.0, 0);
  }
  if (swr_init(s) < 0) {
    swr_free(&s);
    return nullptr;
  }
  return s;
}

// Converts the whole signal in blocks for the THD+N measurement; the result is empty if no context
// could be made. The frames the converter still holds after the last block are not drained, and
// thdn_of drops the end of the output anyway.
std::vector<float> swr_convert_all(Swr engine, std::uint32_t in, const std::vector<float>& src) {
  SwrContext* s = make_swr(engine, in);
  std::vector<float> out;
  if (!s) return out;
  const int block = 1024;
  // 20,480 floats, or 10,240 stereo frames: room for eight times a block of 1024 and 2048 frames
  // more. A block at 44,100 Hz gives only about 1115.
  std::vector<float> buf(static_cast<std::size_t>(block) * 2 * 8 + 4096);
  const std::size_t frames = src.size() / 2;
  for (std::size_t pos = 0; pos < frames; pos += block) {
    // The last block is usually short: 88,200 frames are 86 blocks of 1024 and one of 136.
    const int n = static_cast<int>(std::min<std::size_t>(block, frames - pos));
    const auto* ip = reinterpret_cast<const std::uint8_t*>(&src[pos * 2]);
    auto* op = reinterpret_cast<std::uint8_t*>(buf.data());
    // swr_convert counts frames per channel on both sides, so the buffer's size in floats is
    // halved here and the result is doubled again for the copy.
    const int got = swr_convert(s, &op, static_cast<int>(buf.size() / 2), &ip, n);
    if (got > 0) out.insert(out.end(), buf.begin(), buf.begin() + got * 2);
  }
  swr_free(&s);
  return out;
}

void BM_Swr(benchmark::State& state, Swr engine, std::uint32_t in) {
  // Four seconds of input are built before the timed loop, so generating the sine costs the figure
  // nothing.
  const std::vector<float> src = sine(in, in * 4);
  SwrContext* s = make_swr(engine, in);
  if (!s) {
    state.SkipWithError("libswresample refused the configuration");
    return;
  }
  const int block = 1024;
  std::vector<float> buf(static_cast<std::size_t>(block) * 2 * 8 + 4096);
  const std::size_t frames = src.size() / 2;
  std::size_t pos = 0;
  std::int64_t produced = 0;
  for (auto _ : state) {
    // Starts over when less than a full block is left, so each call gets 1024 frames. At 44,100 Hz
    // that is after 172 blocks, with the last 272 frames unused. The jump in phase only affects
    // the sound, which is not measured here.
    if (pos + block > frames) pos = 0;
    const auto* ip = reinterpret_cast<const std::uint8_t*>(&src[pos * 2]);
    auto* op = reinterpret_cast<std::uint8_t*>(buf.data());
    const int got = swr_convert(s, &op, static_cast<int>(buf.size() / 2), &ip, block);
    benchmark::DoNotOptimize(buf.data());
    produced += got;
    pos += block;
  }
  swr_free(&s);
  // A rate that is then inverted gives seconds per output frame, in spite of the counter's name:
  // 2.5e-8 stands for 25 ns. Collector multiplies by 1e9 for the summary.
  state.counters["ns_per_frame"] =
      benchmark::Counter(static_cast<double>(produced), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- ours ----

std::vector<float> ours_convert_all(std::uint32_t in, const DeckTrack& t) {
  // Asks for one frame at a time and consumes it after copying. Pending means no frame yet, so the
  // same request is repeated; End or Failed stops the loop with whatever was collected so far.
  auto r = build_deck_resampler(in, kOut);
  // resample_deck takes a non-const track, hence the cast.
  DeckTrack& track = const_cast<DeckTrack&>(t);
  std::vector<float> out;
  for (;;) {
    const FrameRead f = resample_deck(*r, track);
    if (f.kind == FrameReadKind::End || f.kind == FrameReadKind::Failed) break;
    if (f.kind == FrameReadKind::Pending) continue;
    out.push_back(f.first.left);
    out.push_back(f.first.right);
    consume_resampled_frame(*r);
  }
  return out;
}

// The converter alone, chunk by chunk.
void BM_Converter(benchmark::State& state, std::uint32_t in, SincConverter::Plan plan,
                  std::optional<SincConverter::Kernel> kernel) {
  const std::vector<float> src = sine(in, in * 4);
  auto c = SincConverter::create(in, kOut, plan);
  // Without a kernel argument the converter keeps the one create() gave it. A kernel that
  // set_kernel turns down skips the benchmark, so its name gets no figure.
  if (kernel && !c->set_kernel(*kernel)) {
    state.SkipWithError("this processor lacks the instruction set");
    return;
  }
  // 256 floats hold the 128 stereo frames that are counted for each process call.
  std::vector<float> out(256);
  const std::size_t frames = src.size() / 2;
  std::size_t pos = 0;
  std::int64_t produced = 0;
  for (auto _ : state) {
    // Must be asked anew before each call, because the input needed for 128 output frames is not
    // constant: at 44,100 Hz it averages 117.6 frames.
    const std::size_t n = c->input_frames_next();
    if (pos + n > frames) pos = 0;
    auto r = c->process(std::span(src).subspan(pos * 2, n * 2), out);
    benchmark::DoNotOptimize(out.data());
    if (!r) state.SkipWithError("process failed");
    produced += 128;
    pos += n;
  }
  // Shows the kernel and plan in effect, which matters where no kernel was asked for.
  state.SetLabel(std::string(c->kernel_name()) + ", " + c->plan_name());
  state.counters["ns_per_frame"] =
      benchmark::Counter(static_cast<double>(produced), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The deck's way: one frame request and one consume per output frame, fed
// from a decoded track.
void BM_DeckResampler(benchmark::State& state, std::uint32_t in) {
  DeckTrack t = sine_track(in, in * 10);
  auto r = build_deck_resampler(in, kOut);
  std::int64_t produced = 0;
  for (auto _ : state) {
    // An iteration is 256 requests, not necessarily 256 frames: a Pending or End answer uses up a
    // turn without giving one. Only frames really delivered are counted, so the time of the other
    // turns is spread over them.
    for (int i = 0; i < 256; ++i) {  // one block
      const FrameRead f = resample_deck(*r, t);
      if (f.kind == FrameReadKind::End) {
        // Back to the start of the ten-second track, so the run can last as long as the library
        // wants. The cost of this seek is part of the figure.
        reposition_deck_resampler(*r, 0);
        continue;
      }
      benchmark::DoNotOptimize(f);
      if (f.kind == FrameReadKind::Frames) {
        consume_resampled_frame(*r);
        ++produced;
      }
    }
  }
  state.counters["ns_per_frame"] =
      benchmark::Counter(static_cast<double>(produced), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- seeks and builds (timed by hand: each is a one-off on the engine thread) ----

struct SeekFigures {
  // worst_pending and worst_skip describe the target that gave worst_ms; they are not maxima of
  // their own.
  double worst_ms = 0.0, median_ms = 0.0, build_ms = 0.0;
  std::uint64_t worst_pending = 0, worst_skip = 0;
};

// Times builds and seeks on a 30-second track. The builds come first, as the best of five; then
// one resampler serves all the seeks, so no build time gets into them.
SeekFigures measure_seeks(std::uint32_t in) {
  using clock = std::chrono::steady_clock;
  SeekFigures s;
  DeckTrack t = sine_track(in, static_cast<std::size_t>(in) * 30);
  double build_best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = clock::now();
    auto r = build_deck_resampler(in, kOut);
    const auto t1 = clock::now();
    benchmark::DoNotOptimize(r.get());
    // The clock is read before the resampler goes out of scope, so destroying it is not timed.
    build_best = std::min(build_best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  s.build_ms = build_best;
  auto r = build_deck_resampler(in, kOut);
  std::vector<double> times;
  const std::uint64_t total = resampled_length(t.length(), in, kOut);
  // Targets spread over the track, each hit a few times (best of 3 against noise).
  for (std::uint64_t k = 1; k <= 61; ++k) {
    // For a total of 1,440,000 output frames the targets run from 22,507 (k = 1) to 1,372,927 (k =
    // 61). The last one still leaves some 67,000 frames of track after it.
    const std::uint64_t f = total * k / 64 + k * 7;
    double best = 1e9;
    std::uint64_t pending = 0, skip = 0;
    for (int rep = 0; rep < 3; ++rep) {
      pending = 0;
      const auto t0 = clock::now();
      reposition_deck_resampler(*r, f);
      // Read right after repositioning, before the requests below start working through the
      // pre-roll.
      skip = r->skip;
      FrameRead fr;
      while ((fr = resample_deck(*r, t)).kind == FrameReadKind::Pending) ++pending;
      const auto t1 = clock::now();
      benchmark::DoNotOptimize(fr);
      best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    times.push_back(best);
    // With worst_ms starting at 0, the first target is always taken; on a tie the later one wins.
    if (best >= s.worst_ms) {
      s.worst_ms = best;
      s.worst_pending = pending;
      s.worst_skip = skip;
    }
  }
  std::sort(times.begin(), times.end());
  // 61 times, so index 30 is the exact middle.
  s.median_ms = times[times.size() / 2];
  return s;
}

// Collects ns per frame of each run for the summary.
class Collector : public benchmark::ConsoleReporter {
 public:
  // Notes the figures and then passes the runs on, so the usual console output still appears.
  // Benchmarks without the counter, such as skipped ones, leave no entry, and main leaves out
  // their rows.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("ns_per_frame");
      if (it == r.counters.end()) continue;
      // One figure per benchmark: the single run, or the median of repetitions.
      if (r.run_type == Run::RT_Iteration && !ns.count(r.run_name.str()))
        ns[r.run_name.str()] = it->second.value * 1e9;
      // The median replaces a figure taken from a single run. With one repetition the library
      // computes no aggregates, and the single run's figure stays.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        ns[r.run_name.str()] = it->second.value * 1e9;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> ns;
};

}  // namespace

// Registers the benchmarks, runs them through Collector, and then prints two tables. The first
// joins the collected times with THD+N values measured afterwards, by benchmark name, so the names
// registered here and the row keys below must agree. The seek table is measured on its own and
// does not depend on the benchmark flags.
int main(int argc, char** argv) {
  const std::uint32_t rates[] = {44100, 96000};
  for (std::uint32_t in : rates) {
    const std::string r = std::to_string(in);
    benchmark::RegisterBenchmark(("ours/deck/" + r).c_str(), BM_DeckResampler, in);
    benchmark::RegisterBenchmark(("ours/converter/" + r).c_str(), BM_Converter, in, SincConverter::Plan::Blocks,
                                 std::nullopt);
    for (Swr e : {Swr::Default, Swr::Soxr, Swr::SoxrVhq})
      benchmark::RegisterBenchmark((std::string(swr_name(e)) + "/" + r).c_str(), BM_Swr, e, in);
  }
  // The slower plans: one output at a time from cached rows, and rates whose
  // phase count is too large to cache, which interpolate per frame.
  using Plan = SincConverter::Plan;
  for (std::uint32_t in : rates)
    benchmark::RegisterBenchmark(("ours/converter-rows/" + std::to_string(in)).c_str(), BM_Converter, in,
                                 Plan::Phases, std::nullopt);
  benchmark::RegisterBenchmark("ours/converter-interpolated/44100", BM_Converter, 44100u, Plan::Interpolated,
                               std::nullopt);
  // In lowest terms 48000/11127 is 16000/3709, against 160/147 for 44,100 Hz.
  benchmark::RegisterBenchmark("ours/converter/11127", BM_Converter, 11127u, Plan::Blocks, std::nullopt);
  // The narrower inner loops, for machines without AVX-512.
  for (std::uint32_t in : rates) {
    const std::string r = std::to_string(in);
    benchmark::RegisterBenchmark(("ours/converter-avx2/" + r).c_str(), BM_Converter, in, Plan::Blocks,
                                 std::optional(SincConverter::Kernel::Avx2));
    benchmark::RegisterBenchmark(("ours/converter-sse2/" + r).c_str(), BM_Converter, in, Plan::Blocks,
                                 std::optional(SincConverter::Kernel::Sse2));
  }

  // Unless told otherwise: short repetitions in random order, summarised by
  // their medians, so that a slow spell of a shared machine does not fall on
  // one converter only.
  const bool quick = bench::take_quick(argc, argv);
  std::vector<char*> args(argv, argv + argc);
  // These strings own the characters that args points to, so they have to outlive the call to
  // Initialize.
  std::string repetitions = quick ? "--benchmark_repetitions=1" : "--benchmark_repetitions=9", interleave = "--benchmark_enable_random_interleaving=true",
              min_time = quick ? "--benchmark_min_time=0.005" : "--benchmark_min_time=0.1", aggregates = "--benchmark_report_aggregates_only=true";
  // Either of the two flags on the command line drops all four defaults, the random interleaving
  // included.
  const bool chosen = std::any_of(args.begin() + 1, args.end(), [](const char* a) {
    return std::string_view(a).starts_with("--benchmark_repetitions") ||
           std::string_view(a).starts_with("--benchmark_min_time");
  });
  if (!chosen) {
    for (std::string* a : {&repetitions, &interleave, &min_time, &aggregates}) args.push_back(a->data());
  }
  // Counted before the closing null pointer is added, as argc does not include it.
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  std::puts("\n== quality and speed, 1 kHz stereo sine -> 48,000 Hz ==");
  std::puts("input   converter        ns/frame   x real time  % of a core  vs soxr   THD+N (dB)");
  for (std::uint32_t in : rates) {
    const std::string r = std::to_string(in);
    const std::vector<float> src = sine(in, in * 2);
    const DeckTrack track = sine_track(in, in * 2);
    // 0 stands for no soxr time, for example when a filter left that benchmark out; the column
    // then shows "-".
    const double soxr_ns = collector.ns.count("swr soxr/" + r) ? collector.ns["swr soxr/" + r] : 0.0;
    struct Row {
      std::string name, key;
      double thdn;
    };
    // Measured once through the deck path and used for both of our rows.
    const double ours_thdn = thdn_of(ours_convert_all(in, track));
    std::vector<Row> rows = {{"ours (deck)", "ours/deck/" + r, ours_thdn},
                             {"ours (converter)", "ours/converter/" + r, ours_thdn}};
    for (Swr e : {Swr::Default, Swr::Soxr, Swr::SoxrVhq})
      rows.push_back({swr_name(e), std::string(swr_name(e)) + "/" + r, thdn_of(swr_convert_all(e, in, src))});
    for (const Row& row : rows) {
      if (!collector.ns.count(row.key)) continue;
      const double ns = collector.ns[row.key];
      // One output frame lasts 1e9 / 48000 = 20,833 ns. At 25 ns per frame the factor is 833x,
      // which is 0.120 % of a core.
      const double factor = 1e9 / kOut / ns;
      std::puts((pad(r, 8) + pad(row.name, 17) + pad(fixed(ns, 1), 11) + pad(fixed(factor, 0) + "x", 13) +
                 pad(fixed(100.0 / factor, 3), 13) + pad(soxr_ns > 0 ? fixed(ns / soxr_ns, 2) + "x" : "-", 9) +
                 fixed(row.thdn, 1))
                    .c_str());
    }
  }

  std::puts(("\n== seek: repositioning, pre-roll and skip until the first frame (block budget " +
             fixed(kBlockMs, 2) + " ms) ==").c_str());
  std::puts("input    ratio     build (ms)  seek median (ms)  worst (ms)  worst skip  Pending answers  worst / budget");
  // The ratios run from 0.25 at 192,000 Hz to about 255.3 at 188 Hz. At 188 Hz the 1 kHz tone
  // folds down to 60 Hz, which does no harm as only time is measured here.
  for (std::uint32_t in : {44100u, 11127u, 8000u, 22050u, 96000u, 192000u, 188u}) {
    const SeekFigures s = measure_seeks(in);
    std::puts((pad(std::to_string(in), 9) + pad(fixed(double(kOut) / in, 4), 10) + pad(fixed(s.build_ms, 3), 12) +
               pad(fixed(s.median_ms, 4), 18) + pad(fixed(s.worst_ms, 4), 12) + pad(std::to_string(s.worst_skip), 12) +
               pad(std::to_string(s.worst_pending), 17) + fixed(100.0 * s.worst_ms / kBlockMs, 2) + " %")
                  .c_str());
  }
  benchmark::Shutdown();
  return 0;
}
