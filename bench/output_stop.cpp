// How soon an output device closes after its stop: an output opened on a null
// sink of a private sound server, playing (its opener pumps the stream) or
// paused at rest (its opener sleeps), then stopped; timed from the stop
// request until the opener has released the stream. Prints the median and the
// worst of each beside the goal of 5 ms and the opener's old 20 ms pump.
//
//   bench_output_stop [rounds]      (20 of each when not given)
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/engine_bench.h"
#include "engine/render_output.h"
#include "tests/support/pulse_daemon.h"

using namespace tarvik;
using bench::fixed;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Milliseconds from the stop to the stream's release; negative when the
// output did not open.
double stop_once(bool paused) {
  OutputOpener o = open_output(std::string("main"), 48000, false);
  std::optional<OutputHandle> handle;
  const auto give_up = Clock::now() + 10s;
  while (!handle && Clock::now() < give_up) {
    if (auto r = o.result.try_recv()) {
      if (!*r) return -1.0;
      handle = std::move(**r);
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  if (!handle) return -1.0;
  // Played out and paused: the ring empties in about 21 ms at rest.
  if (paused) handle->producer.rest();
  std::this_thread::sleep_for(paused ? 300ms : 100ms);
  const auto t0 = Clock::now();
  o.request_stop();
  while (open_output_streams() != 0) std::this_thread::sleep_for(50us);
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = bench::rounds_argument(argc, argv, 20, 3);
  auto daemon = test::PulseDaemon::start({{"main", "Main", 48000, 2}});
  if (!daemon) {
    std::fprintf(stderr, "output_stop: %s\n", daemon.error().c_str());
    return 1;
  }
  std::printf("output_stop: %d stops of each, from the stop request to the stream released\n", rounds);
  for (bool paused : {false, true}) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
      const double t = stop_once(paused);
      if (t < 0) {
        std::fprintf(stderr, "output_stop: the output did not open\n");
        return 1;
      }
      ms.push_back(t);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("  %-8s median %s ms   worst %s ms   (goal 5 ms; the old pump 20 ms%s)\n",
                paused ? "paused" : "playing", fixed(ms[ms.size() / 2], 2).c_str(), fixed(ms.back(), 2).c_str(),
                paused ? ", its rest sleep 250 ms" : "");
  }
  return 0;
}
