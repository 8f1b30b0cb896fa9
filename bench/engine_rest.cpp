// The first play after a rest against a play while the engine is awake: the
// engine on a null sink of a private sound server, a tone on deck A, played
// for half a second and paused, in rounds that alternate between a play once
// the engine rests and a play 100 ms after the last pause (it rests after
// 300 ms here, 10 s in the program). Prints, for each kind, the output's
// underrun frames from the play command to half a second into the play:
// how many rounds had any, the median and the worst.
//
//   bench_engine_rest            40 rounds of each
//   bench_engine_rest 100
//   bench_engine_rest --quick    3 rounds
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "bench/engine_bench.h"
#include "engine/engine_loop.h"
#include "tests/support/pulse_daemon.h"

using namespace tarvik;
using bench::fixed;
using bench::fresh;
using namespace std::chrono_literals;

namespace {

struct Play {
  std::uint64_t underruns = 0;
  std::uint64_t lowest_fill = 0;  // the main ring's, as the engine's passes saw it
};

// Underrun frames from the play command until 500 ms of playing.
Play play_once(EngineHandle& engine) {
  const EngineStatus before = fresh(engine);
  engine.counters->lowest_ring_fill.exchange(UINT64_MAX);
  (void)send_audio_command(engine.commands, PlayPauseDeck{0});
  for (;;) {
    if (fresh(engine).decks[0].playing) break;
  }
  std::this_thread::sleep_for(500ms);
  const EngineStatus after = fresh(engine);
  const std::uint64_t lowest = engine.counters->lowest_ring_fill.load();
  (void)send_audio_command(engine.commands, PlayPauseDeck{0});
  for (;;) {
    if (!fresh(engine).decks[0].playing) break;
  }
  return {after.output_underruns - before.output_underruns, lowest};
}

void print_row(const char* name, const std::vector<Play>& plays) {
  std::vector<std::uint64_t> v, fill;
  for (const Play& p : plays) {
    v.push_back(p.underruns);
    fill.push_back(p.lowest_fill);
  }
  std::sort(v.begin(), v.end());
  std::sort(fill.begin(), fill.end());
  const auto with = std::count_if(v.begin(), v.end(), [](std::uint64_t n) { return n > 0; });
  std::uint64_t sum = 0;
  for (std::uint64_t n : v) sum += n;
  std::printf("  %-26s rounds with underruns %3td of %zu   median %5llu   worst %6llu   total %7llu frames;"
              "   lowest ring fill: median %4llu, lowest %4llu frames\n",
              name, with, v.size(), static_cast<unsigned long long>(v[v.size() / 2]),
              static_cast<unsigned long long>(v.back()), static_cast<unsigned long long>(sum),
              static_cast<unsigned long long>(fill[fill.size() / 2]), static_cast<unsigned long long>(fill.front()));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = bench::rounds_argument(argc, argv, 40, 3);

  auto daemon = test::PulseDaemon::start({{"main", "Main", 48000, 2}});
  if (!daemon) {
    std::fprintf(stderr, "engine_rest: %s\n", daemon.error().c_str());
    return 1;
  }
  EngineOptions options;
  options.rest_after = 300ms;
  std::optional<EngineHandle> started = bench::start_engine_on_main("engine_rest", options);
  if (!started) return 1;
  EngineHandle& engine = *started;
  (void)send_audio_command(engine.commands, BeginDeckLoad{0, 1});
  (void)send_audio_command(engine.commands, DeckLoadResult{bench::tone(rounds * 1.2 + 5.0, 0.5f, "Rest tone"), 0, 1});
  (void)send_audio_command(engine.commands, SetCrossfader{-1.0f});
  (void)send_audio_command(engine.commands, SetMonitoring{true});
  const EngineCounters& c = *engine.counters;

  std::vector<Play> after_rest, awake;
  int missed_rests = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!c.resting.load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(200ms);  // a while into the rest: the stream paused
    if (!c.resting.load()) ++missed_rests;
    after_rest.push_back(play_once(engine));
    std::this_thread::sleep_for(100ms);
    if (c.resting.load()) ++missed_rests;
    awake.push_back(play_once(engine));
  }
  std::printf("engine_rest: %d rounds of each, underrun frames from the play command to 500 ms of play\n", rounds);
  print_row("first play after a rest", after_rest);
  print_row("play while awake (ref.)", awake);
  if (missed_rests > 0) std::printf("  (%d plays did not find the engine in the state meant)\n", missed_rests);
  return 0;
}
