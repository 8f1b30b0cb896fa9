// A big add to the play queue while two decks play: the engine on a null sink
// of a private sound server, a tone playing on each deck, and in each round a
// window without an add (the reference) and then one in which 10,000 paths
// are added at once, five times over with the add undone between (each
// add against the window without it just before it: the round's figure is
// the median of these five pairs' ratios, so that one busy moment of a
// shared machine falls on one pair and cannot decide the round); between them a window in which the same entries are
// built on a thread beside the engine but not handed to it, and one with an
// add of 100 paths (undone after it). Prints, for each window, the engine's longest pass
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
#include "mixer/playout.h"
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
  Window without, beside, small, with;
  // The round's figure: the median of its pairs' ratios (with against the
  // window without that came just before it).
  double pair_ratio = 0.0;
  std::uint64_t underruns = 0;
  bool added = false;
};

// Pairs of a window without an add and one with the add, in each round.
constexpr int kPairs = 5;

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

std::optional<Round> one_round(std::chrono::milliseconds window, int pairs) {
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

  // The same build on a thread of its own, not handed to the engine: what
  // the machine pays for it beside the engine.
  reset(c);
  {
    std::thread builder([&] {
      PreparedAdd a;
      a.paths = std::make_shared<const std::vector<std::filesystem::path>>(paths);
      playout_prepare_add(a, QueueSnapshot{});
    });
    std::this_thread::sleep_for(window);
    builder.join();
  }
  r.beside = read(c);

  // An add of 100 paths goes the same way as one of 10,000; it is undone after.
  auto add_window = [&](std::vector<std::filesystem::path> add, Window& into) {
    const std::size_t n = add.size();
    reset(c);
    const auto t0 = Clock::now();
    (void)send_audio_command(engine.commands, AddToQueue{std::move(add)});
    bool added = false;
    EngineStatus s;
    while (Clock::now() - t0 < window || !added) {
      s = fresh(engine);
      if (s.queue && s.queue->upcoming.size() == n) added = true;
      if (Clock::now() - t0 > 10s) break;
    }
    into = read(c);
    return std::pair{added, s};
  };
  const bool small_added = add_window({paths.begin(), paths.begin() + 100}, r.small).first;
  (void)send_audio_command(engine.commands, UndoQueueEdit{});
  for (;;) {
    const EngineStatus s = fresh(engine);
    if (s.queue && s.queue->upcoming.empty()) break;
  }
  // The add against the window just before it, in pairs; between pairs the
  // add is undone.
  std::vector<double> ratios;
  bool all_added = small_added;
  EngineStatus last;
  for (int pair = 0; pair < pairs; ++pair) {
    if (pair > 0) {
      (void)send_audio_command(engine.commands, UndoQueueEdit{});
      for (;;) {
        const EngineStatus s = fresh(engine);
        if (s.queue && s.queue->upcoming.empty()) break;
      }
      reset(c);
      std::this_thread::sleep_for(window);
      r.without = read(c);
    }
    Window with;
    auto [added, s] = add_window(paths, with);
    all_added = all_added && added;
    last = s;
    ratios.push_back(with.worst_pass_us / std::max(r.without.worst_pass_us, 1e-3));
    if (pair == 0 || with.worst_pass_us > r.with.worst_pass_us) r.with = with;
  }
  std::sort(ratios.begin(), ratios.end());
  r.pair_ratio = ratios[ratios.size() / 2];
  r.added = all_added;
  r.underruns = last.output_underruns - underruns0;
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
  fix_allocator_thresholds();  // as the program starts
  const bool quick = bench::quick_run();
  const int rounds = bench::rounds_argument(argc, argv, 3, 1);
  const auto window = quick ? 300ms : 2000ms;

  auto daemon = test::PulseDaemon::start({{"main", "Main", 48000, 2}});
  if (!daemon) {
    std::fprintf(stderr, "queue_add: %s\n", daemon.error().c_str());
    return 1;
  }
  std::vector<double> pass_without, pass_beside, pass_small, pass_with, wall_without, wall_with, ratio, ratio_beside,
      ratio_small;
  std::uint64_t underruns = 0;
  int not_added = 0;
  for (int i = 0; i < rounds; ++i) {
    std::optional<Round> r = one_round(window, quick ? 1 : kPairs);
    if (!r) return 1;
    pass_without.push_back(r->without.worst_pass_us);
    pass_with.push_back(r->with.worst_pass_us);
    pass_beside.push_back(r->beside.worst_pass_us);
    pass_small.push_back(r->small.worst_pass_us);
    ratio_small.push_back(r->with.worst_pass_us / std::max(r->small.worst_pass_us, 1e-3));
    ratio_beside.push_back(r->with.worst_pass_us / std::max(r->beside.worst_pass_us, 1e-3));
    wall_without.push_back(r->without.worst_pass_wall_us);
    wall_with.push_back(r->with.worst_pass_wall_us);
    ratio.push_back(r->pair_ratio);
    underruns += r->underruns;
    if (!r->added) ++not_added;
  }
  std::printf("queue_add: %d rounds, two decks playing, windows of %lld ms; medians [min\u2013max]\n", rounds,
              static_cast<long long>(window.count()));
  std::printf("  longest pass, engine thread's processor time: with the add of %zu paths %s us   without (ref.) %s us\n",
              kQueueLimit, spread(pass_with, 1).c_str(), spread(pass_without, 1).c_str());
  std::printf("  with against without, each round the median of its %d interleaved pairs:", quick ? 1 : kPairs);
  for (double x : ratio) std::printf(" %s", fixed(x, 2).c_str());
  std::printf("; %s (goal \u2264 1.10 in every round)\n", spread(ratio, 2).c_str());
  std::printf("  the same build on a thread beside the engine, not handed over: longest pass %s us; with the add "
              "against it %s\n",
              spread(pass_beside, 1).c_str(), spread(ratio_beside, 2).c_str());
  std::printf("  with an add of 100 paths (built the same way): longest pass %s us; 10,000 against 100 %s\n",
              spread(pass_small, 1).c_str(), spread(ratio_small, 2).c_str());
  std::printf("  longest pass, wall time (a busy machine stretches it): with the add %s us   without (ref.) %s us\n",
              spread(wall_with, 1).c_str(), spread(wall_without, 1).c_str());
  std::printf("  output underrun frames over all rounds: %llu (goal 0)\n", static_cast<unsigned long long>(underruns));
  if (not_added > 0) {
    std::printf("  the add did not reach the queue in %d rounds\n", not_added);
    return 1;
  }
  return 0;
}
