// What every benchmark shares: the figures' text and the quick mode.
//
// `--quick` (anywhere among the arguments) runs a few iterations and still
// prints each comparison: the test command runs every benchmark so, and a
// benchmark that no longer starts fails it.
//
//   const bool quick = bench::take_quick(argc, argv);    // removes the flag
//   int rounds = bench::rounds_argument(argc, argv, 40, 3);
//   BENCHMARK(X)->Iterations(bench::iterations(30));   // 1 in quick mode
//   TARVIK_BENCHMARK_MAIN()                              // for Google Benchmark files
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "util/allocator_limits.h"

namespace tarvik::bench {

// A figure with `digits` decimals, whatever the locale.
inline std::string fixed(double v, int digits) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
  return std::string(buf, r.ptr);
}

// `s` padded with spaces to `width`.
inline std::string pad(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// Whether this process was started with `--quick`, for what is decided
// before main (a benchmark's registered iterations, its fixtures).
inline bool quick_run() {
  static const bool quick = [] {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(cmdline, arg, '\0'))
      if (arg == "--quick") return true;
    return false;
  }();
  return quick;
}

// `full` registered iterations, 1 in quick mode.
inline int iterations(int full) { return quick_run() ? 1 : full; }
// A registered minimum time of `full` seconds, a few milliseconds in quick mode.
inline double min_time(double full) { return quick_run() ? 0.005 : full; }

// Whether `--quick` was given; the flag is taken out of argv.
inline bool take_quick(int& argc, char** argv) {
  bool quick = false;
  int out = 0;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::string_view(argv[i]) == "--quick")
      quick = true;
    else
      argv[out++] = argv[i];
  }
  argc = out;
  if (argc >= 0 && argv) argv[argc] = nullptr;
  return quick;
}

// The first argument as a count (`full` without one), or `quick` in quick
// mode; at least 1.
inline int rounds_argument(int& argc, char** argv, int full, int quick) {
  if (take_quick(argc, argv)) return quick;
  int n = full;
  if (argc > 1) std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), n);
  return std::max(n, 1);
}

// Google Benchmark's set-up, with the quick flag taken first; true in quick
// mode, where each benchmark runs only briefly.
inline bool initialize(int& argc, char** argv) {
  // The allocator as the program sets it up (util/allocator_limits.h), so a
  // figure does not depend on what ran before it in the same process.
  fix_allocator_thresholds();
  const bool quick = take_quick(argc, argv);
  static std::string min_time = "--benchmark_min_time=0.005";
  std::vector<char*> args(argv, argv + argc);
  if (quick) args.push_back(min_time.data());
  args.push_back(nullptr);
  int n = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&n, args.data());
  for (int i = 0; i <= n; ++i) argv[i] = args[static_cast<std::size_t>(i)];
  argc = n;
  return quick;
}

// A comparison judged as the ratio of interleaved runs: in each of 3 rounds,
// `pairs` times one run of ours and then one of the reference, each timed on
// its own; a round's figure is the median of its pairs' ratios, so that a
// busy moment of a shared machine falls on one pair rather than on one side,
// and no round can say otherwise than the others for the machine's sake.
// Registered before main; benchmark_main runs each one the filter
// (--benchmark_filter) lets through after Google Benchmark's own figures, one
// round of 3 pairs in quick mode.
//
//   const bool registered = bench::interleave("PlaylistRead10k", ours, nlohmann, "nlohmann", 0.9);
struct Interleaved {
  std::string name, reference;
  std::function<void()> ours, theirs;
  double goal = 1.0;  // the highest ratio that passes
  int pairs = 20;
};

inline std::vector<Interleaved>& interleaved_comparisons() {
  static std::vector<Interleaved> all;
  return all;
}

inline bool interleave(std::string name, std::function<void()> ours, std::function<void()> theirs,
                       std::string reference, double goal, int pairs = 20) {
  interleaved_comparisons().push_back({std::move(name), std::move(reference), std::move(ours), std::move(theirs), goal, pairs});
  return true;
}

inline std::string load_average_text() {
  std::ifstream f("/proc/loadavg");
  std::string one, five, fifteen;
  f >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Runs the comparisons whose names `filter` matches (Google Benchmark's
// regular expression; empty, "all" or "." for every one); false when a
// round's ratio missed its goal.
inline bool run_interleaved(const std::string& filter, bool quick) {
  using Clock = std::chrono::steady_clock;
  auto timed = [](const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  };
  const bool all = filter.empty() || filter == "all" || filter == ".";
  const std::regex matcher(all ? std::string(".") : filter);
  bool ahead = true;
  for (const Interleaved& c : interleaved_comparisons()) {
    if (!all && !std::regex_search(c.name, matcher)) continue;
    const int rounds = quick ? 1 : 3, pairs = quick ? 3 : c.pairs;
    c.ours();  // once each unmeasured: the files read, the code paged in
    c.theirs();
    std::printf("%s, interleaved against %s (load %s):\n", c.name.c_str(), c.reference.c_str(), load_average_text().c_str());
    for (int round = 1; round <= rounds; ++round) {
      std::vector<double> ours, theirs, ratios;
      for (int i = 0; i < pairs; ++i) {
        ours.push_back(timed(c.ours));
        theirs.push_back(timed(c.theirs));
        ratios.push_back(ours.back() / theirs.back());
      }
      const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
      const double ratio = median(ratios);
      ahead = ahead && ratio <= c.goal;
      std::printf("  round %d: ours %s ms, %s %s ms; ratio %s [%s-%s] over %d pairs (goal <= %s)%s\n", round,
                  fixed(median(ours), 3).c_str(), c.reference.c_str(), fixed(median(theirs), 3).c_str(),
                  fixed(ratio, 2).c_str(), fixed(*lo, 2).c_str(), fixed(*hi, 2).c_str(), pairs, fixed(c.goal, 2).c_str(),
                  ratio <= c.goal ? "" : "  MISSED");
    }
    std::fflush(stdout);
  }
  return ahead;
}

// Google Benchmark's main with the quick mode, then the interleaved
// comparisons. A missed goal is printed, never a failure: the figures are
// read, not asserted.
inline int benchmark_main(int argc, char** argv) {
  const bool quick = initialize(argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  (void)run_interleaved(benchmark::GetBenchmarkFilter(), quick);
  benchmark::Shutdown();
  return 0;
}

}  // namespace tarvik::bench

#define TARVIK_BENCHMARK_MAIN() \
  int main(int argc, char** argv) { return tarvik::bench::benchmark_main(argc, argv); }
