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
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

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

// Google Benchmark's main with the quick mode.
inline int benchmark_main(int argc, char** argv) {
  (void)initialize(argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace tarvik::bench

#define TARVIK_BENCHMARK_MAIN() \
  int main(int argc, char** argv) { return tarvik::bench::benchmark_main(argc, argv); }
