// What the benchmarks that run the real engine share: the engine on the null
// sink "main" of a private sound server, its next or newest status, a tone to
// play; the figures' text comes from bench_common.h.
//
//   auto daemon = test::PulseDaemon::start({{"main", "Main", 48000, 2}});
//   std::optional<EngineHandle> engine = start_engine_on_main("engine_soak");   // or the reason on stderr
#pragma once

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "bench/bench_common.h"
#include "engine/engine_loop.h"

namespace tarvik::bench {

// The next status the engine publishes (one already waiting is dropped).
inline EngineStatus fresh(EngineHandle& h) {
  h.status.try_recv();
  for (;;) {
    if (auto s = h.status.try_recv()) return std::move(*s);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The newest status waiting, or `last` when none came.
inline EngineStatus newest(EngineHandle& h, EngineStatus last) {
  while (auto s = h.status.try_recv()) last = std::move(*s);
  return last;
}

// The engine with its output open on "pulse:main"; none (and why on stderr,
// after `who`) when the output did not open.
inline std::optional<EngineHandle> start_engine_on_main(const char* who, EngineOptions options = {}) {
  EngineStartConfig cfg;
  cfg.output = "pulse:main";
  EngineHandle engine = spawn_audio_engine(cfg, std::move(options));
  for (;;) {
    EngineStatus s = fresh(engine);
    if (s.output_description.starts_with("Main")) return engine;
    if (s.status_text.starts_with("Could not open output")) {
      std::fprintf(stderr, "%s: %s\n", who, s.status_text.c_str());
      return std::nullopt;
    }
  }
}

// A decoded 1 kHz tone at 48 kHz.
inline DeckTrack tone(double seconds, float amplitude, const char* title) {
  DeckTrack t;
  t.title = title;
  t.frames.resize(static_cast<std::size_t>(seconds * 48000));
  for (std::size_t i = 0; i < t.frames.size(); ++i) {
    float v = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0));
    t.frames[i] = Frame{v, v};
  }
  return t;
}

}  // namespace tarvik::bench
