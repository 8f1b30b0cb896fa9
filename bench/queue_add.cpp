// A big add to the play queue while two decks play: the engine on a null sink
// of a private sound server, a tone playing on each deck, and in each round a
// window without an add (the reference) and then one in which 10,000 paths
// are added at once. Prints, for each window, the engine's longest pass
// (commands, render, status) in the engine thread's own processor time and in
// wall time without its wait, and the output's underrun frames over the round. Goal: the longest pass with the
// add at most 1.1 times the one without it, and no underrun frames.
//
//   bench_queue_add            3 rounds
//   bench_queue_add 5
//   bench_queue_add --quick    1 round, shorter windows
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine_bench.h"
#include "engine/engine_loop.h"
#include "tests/support/pulse_daemon.h"

using namespace tarvik;
using bench::fixed;
using bench::fresh;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Window {
  double worst_pass_us = 0.0;      // the engine thread's processor time
  double worst_pass_wall_us = 0.0;
};

struct Round {
  Window without, with;
  std::uint64_t underruns = 0;
  bool added = false;
};

std::vector<std::filesystem::path> many_paths() {
  std::vector<std::filesystem::path> paths;
  paths.reserve(kQueueLimit);
  for (std::size_t i = 0; i < kQueueLimit; ++i)
    paths.emplace_back("/home/presenter/Music/Some Artist/A Long Album Title/" + std::to_string(i) +
                       " A track title of ordinary length.mp3");
  return paths;
}

void reset(EngineCounters& c) {
  c.worst_pass_cpu_ns.exchange(0);
  c.worst_pass_busy_ns.exchange(0);
}

Window read(const EngineCounters& c) {
  return {static_cast<double>(c.worst_pass_cpu_ns.load()) / 1e3, static_cast<double>(c.worst_pass_busy_ns.load()) / 1e3};
}

std::optional<Round> one_round(std::chrono::milliseconds window) {
  std::optional<EngineHandle> started = bench::start_engine_on_main("queue_add");
  if (!started) return std::nullopt;
  EngineHandle& engine = *started;
  EngineCounters& c = *engine.counters;
  c.measure_pass_cpu.store(true);
  for (std::uint64_t deck : {0u, 1u}) {
    (void)send_audio_command(engine.commands, BeginDeckLoad{deck, 1});
    (void)send_audio_command(engine.commands, DeckLoadResult{bench::tone(30.0, 0.25f, "Add tone"), deck, 1});
  }
  (void)send_audio_command(engine.commands, SetCrossfader{0.0f});
  (void)send_audio_command(engine.commands, SetMonitoring{true});
  (void)send_audio_command(engine.commands, PlayPauseDeck{0});
  (void)send_audio_command(engine.commands, PlayPauseDeck{1});
  for (;;) {
    const EngineStatus s = fresh(engine);
    if (s.decks[0].playing && s.decks[1].playing) break;
  }
  std::this_thread::sleep_for(500ms);  // past the start of playing
  std::vector<std::filesystem::path> paths = many_paths();  // made before the windows

  Round r;
  const std::uint64_t underruns0 = fresh(engine).output_underruns;
  reset(c);
  std::this_thread::sleep_for(window);
  r.without = read(c);

  reset(c);
  const auto t0 = Clock::now();
  (void)send_audio_command(engine.commands, AddToQueue{std::move(paths)});
  EngineStatus s;
  while (Clock::now() - t0 < window || !r.added) {
    s = fresh(engine);
    if (s.queue && s.queue->upcoming.size() == kQueueLimit) r.added = true;
    if (Clock::now() - t0 > 10s) break;
  }
  r.with = read(c);
  r.underruns = s.output_underruns - underruns0;
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string spread(std::vector<double> v, int digits) {
  std::sort(v.begin(), v.end());
  return fixed(median(v), digits) + " [" + fixed(v.front(), digits) + "\u2013" + fixed(v.back(), digits) + "]";
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = bench::quick_run();
  const int rounds = bench::rounds_argument(argc, argv, 3, 1);
  const auto window = quick ? 300ms : 2000ms;

  auto daemon = test::PulseDaemon::start({{"main", "Main", 48000, 2}});
  if (!daemon) {
    std::fprintf(stderr, "queue_add: %s\n", daemon.error().c_str());
    return 1;
  }
  std::vector<double> pass_without, pass_with, wall_without, wall_with, ratio;
  std::uint64_t underruns = 0;
  int not_added = 0;
  for (int i = 0; i < rounds; ++i) {
    std::optional<Round> r = one_round(window);
    if (!r) return 1;
    pass_without.push_back(r->without.worst_pass_us);
    pass_with.push_back(r->with.worst_pass_us);
    wall_without.push_back(r->without.worst_pass_wall_us);
    wall_with.push_back(r->with.worst_pass_wall_us);
    ratio.push_back(r->with.worst_pass_us / std::max(r->without.worst_pass_us, 1e-3));
    underruns += r->underruns;
    if (!r->added) ++not_added;
  }
  std::printf("queue_add: %d rounds, two decks playing, windows of %lld ms; medians [min\u2013max]\n", rounds,
              static_cast<long long>(window.count()));
  std::printf("  longest pass, engine thread's processor time: with the add of %zu paths %s us   without (ref.) %s us"
              "   ratio %s (goal \u2264 1.10)\n",
              kQueueLimit, spread(pass_with, 1).c_str(), spread(pass_without, 1).c_str(), spread(ratio, 2).c_str());
  std::printf("  longest pass, wall time (a busy machine stretches it): with the add %s us   without (ref.) %s us\n",
              spread(wall_with, 1).c_str(), spread(wall_without, 1).c_str());
  std::printf("  output underrun frames over all rounds: %llu (goal 0)\n", static_cast<unsigned long long>(underruns));
  if (not_added > 0) {
    std::printf("  the add did not reach the queue in %d rounds\n", not_added);
    return 1;
  }
  return 0;
}
