// Engine soak: renders for 60 s (or the seconds given as the first argument)
// to a null sink of a private sound server, with a 1 kHz tone playing on deck A
// and monitoring on. Prints the output's underrun frames per minute after the
// first second (target 0 on an idle machine) and the engine thread's CPU
// share, next to its reference: the share one block's 5.33 ms budget allows.
#include <pthread.h>
#include <time.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "bench/engine_bench.h"
#include "engine/engine_loop.h"
#include "tests/support/pulse_daemon.h"

using namespace tarvik;
using bench::fixed;
using bench::fresh;
using namespace std::chrono_literals;

namespace {

double thread_cpu_seconds(pthread_t t) {
  clockid_t id;
  if (pthread_getcpuclockid(t, &id) != 0) return 0.0;
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = std::max(bench::rounds_argument(argc, argv, 60, 3), 2);

  auto daemon = test::PulseDaemon::start({{"main", "Main", 48000, 2}});
  if (!daemon) {
    std::fprintf(stderr, "engine_soak: %s\n", daemon.error().c_str());
    return 1;
  }
  std::optional<EngineHandle> started = bench::start_engine_on_main("engine_soak");
  if (!started) return 1;
  EngineHandle& engine = *started;
  send_audio_command(engine.commands, BeginDeckLoad{0, 1});
  send_audio_command(engine.commands, DeckLoadResult{bench::tone(seconds + 5.0, 0.5f, "Soak tone"), 0, 1});
  send_audio_command(engine.commands, SetMonitoring{true});
  send_audio_command(engine.commands, PlayPauseDeck{0});

  // The first second is settling time (the stream starts, the sink adapts).
  std::this_thread::sleep_for(1s);
  EngineStatus a = fresh(engine);
  const pthread_t thread = engine.thread.native_handle();
  const double cpu0 = thread_cpu_seconds(thread);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds - 1));
  EngineStatus b = fresh(engine);
  const double cpu1 = thread_cpu_seconds(thread);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  const double underruns = static_cast<double>(b.output_underruns - a.output_underruns);
  const double per_minute = underruns * 60.0 / wall;
  const double cpu_share = (cpu1 - cpu0) / wall;
  const double played = b.decks[0].position_seconds - a.decks[0].position_seconds;
  const double blocks = wall * 48000.0 / 256.0;
  const double per_block_us = (cpu1 - cpu0) / blocks * 1e6;

  std::printf("engine_soak: %d s to a null sink, measured over %s s after the first second\n", seconds,
              fixed(wall, 2).c_str());
  std::printf("  underrun frames per minute      %s   (target 0 on an idle machine)\n", fixed(per_minute, 1).c_str());
  std::printf("  engine thread CPU share         %s %%   (one block's whole budget = 100 %%)\n",
              fixed(cpu_share * 100.0, 2).c_str());
  std::printf("  engine CPU per block            %s us   (budget 5333 us)\n", fixed(per_block_us, 1).c_str());
  std::printf("  deck time played / wall time    %s\n", fixed(played / wall, 4).c_str());
  stop_audio_engine(engine);
  return 0;
}
