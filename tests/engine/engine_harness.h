// Small harnesses for engine tests.
//
// NoServerEngine: an engine driven pass by pass on the test's thread with no
// sound server reachable, so every device open and listing fails at once.
// RunningEngine: an engine thread with helpers to send commands and wait for
// a status.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/engine_loop.h"
#include "util/reclaim.h"

namespace tarvik::test {

// Points this process's sound clients at a socket that nobody serves.
inline void without_sound_server() {
  auto dir = std::filesystem::temp_directory_path() / "tarvik-engine-no-server";
  std::filesystem::create_directories(dir);
  setenv("PULSE_SERVER", ("unix:" + (dir / "none").string()).c_str(), 1);
}

// Starts an engine without a broadcast group on the engine ends of `ch`, to
// be driven pass by pass.
inline std::unique_ptr<EngineState> start_engine_without_group(EngineChannels& ch, EngineStartConfig config) {
  EngineOptions opts;
  opts.start_broadcast_group = false;
  return engine_startup(std::move(ch.engine_commands), std::move(ch.engine_status), ch.stop, std::move(config), opts);
}

struct NoServerEngine {
  EngineCommandSender commands;
  EngineStatusReceiver status;
  SharedFlag stop = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<EngineState> e;

  explicit NoServerEngine(EngineStartConfig config = {}) {
    without_sound_server();
    EngineChannels ch = make_engine_channels();
    commands = std::move(ch.commands);
    status = std::move(ch.status);
    stop = ch.stop;
    e = start_engine_without_group(ch, std::move(config));
  }
  ~NoServerEngine() {
    if (e) engine_shutdown(*e);
    e.reset();
    reclaim_flush();
  }
  // Passes until both device listings have answered, then a few more so the
  // output opener has answered too.
  void settle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while ((e->outputs.listing || e->microphone.listing) && std::chrono::steady_clock::now() < until) engine_pass(*e);
    for (int i = 0; i < 100; ++i) engine_pass(*e);
  }
};

struct RunningEngine {
  EngineHandle engine;
  EngineStatus last;

  explicit RunningEngine(EngineStartConfig config) : engine(spawn_audio_engine(std::move(config))) {}
  ~RunningEngine() { stop_audio_engine(engine); }

  void send(EngineCommand c) { ASSERT_TRUE(send_audio_command(engine.commands, std::move(c))); }

  // Takes snapshots until pred holds; false after the limit.
  template <typename Pred>
  bool wait(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (auto s = engine.status.try_recv()) {
        last = std::move(*s);
        if (pred(last)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

}  // namespace tarvik::test
