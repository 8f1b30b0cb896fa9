// Test helper: runs a broadcast group thread the way the engine does (offers
// a block every 5.333 ms while the group reports itself active, never waits)
// and keeps the newest status. Test threads only.
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

#include "broadcast/broadcast_group.h"
#include "tests/broadcast/test_server.h"
#include "tests/broadcast/thread_guard.h"
#include "tests/support/wait.h"

namespace tarvik::test {

class GroupDriver {
 public:
  explicit GroupDriver(double tone_hz = 1000.0) : tone_hz_(tone_hz) {
    ch_ = make_broadcast_group_channels();
    start_broadcast_group(std::move(ch_.group_side));
    set_text("");
    feeder_ = std::thread([this] { feed(); });
  }
  ~GroupDriver() {
    quit_ = true;
    feeder_.join();
    ch_.stop->store(true);
    // Let the group and its workers see their stop flags before the test ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }

  bool start(std::vector<BroadcastDestination> d) {
    bool ok = ch_.commands.try_send(GroupCommand{GroupStart{std::move(d)}}).has_value();
    if (ok) {
      std::lock_guard lk(mu_);
      status_.active = true;
      status_.state_text = "Connecting\u2026";
    }
    return ok;
  }
  bool stop() { return ch_.commands.try_send(GroupCommand{GroupStop{}}).has_value(); }

  void set_text(std::string text) {
    std::lock_guard lk(mu_);
    text_ = std::make_shared<const std::string>(std::move(text));
  }

  BroadcastStatus status() {
    std::lock_guard lk(mu_);
    return status_;
  }

  // Waits until pred(status) holds; false after the time-out.
  bool wait_for(const std::function<bool(const BroadcastStatus&)>& pred, std::chrono::milliseconds timeout) {
    return wait_until([&] { return pred(status()); }, timeout);
  }

  // Every state text seen so far, in order, without repeats.
  std::vector<std::string> state_history() {
    std::lock_guard lk(mu_);
    return history_;
  }

  std::uint64_t dropped() const { return dropped_; }

 private:
  void feed() {
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    double phase = 0;
    const double step = 2 * M_PI * tone_hz_ / ENGINE_RATE;
    while (!quit_) {
      {
        std::lock_guard lk(mu_);
        while (auto s = ch_.status.try_recv()) {
          status_ = std::move(*s);
          if (history_.empty() || history_.back() != status_.state_text) history_.push_back(status_.state_text);
        }
      }
      BroadcastBlock b;
      for (std::size_t i = 0; i < BLOCK_FRAMES; ++i) {
        float v = static_cast<float>(0.5 * std::sin(phase));
        phase += step;
        b.frames[2 * i] = v;
        b.frames[2 * i + 1] = v;
      }
      phase = std::fmod(phase, 2 * M_PI);
      bool active;
      {
        std::lock_guard lk(mu_);
        b.text = text_;
        active = status_.active;
      }
      if (active && !ch_.blocks.try_send(std::move(b))) {
        ch_.block_dropped->store(true);
        ++dropped_;
      }
      next += std::chrono::microseconds(5333);
      // Like a sound device after a stall: carry on from now, no burst.
      if (clock::now() > next + std::chrono::milliseconds(20)) next = clock::now();
      std::this_thread::sleep_until(next);
    }
  }

  double tone_hz_;
  BroadcastGroupChannels ch_;
  std::mutex mu_;
  BroadcastStatus status_;
  std::vector<std::string> history_;
  SharedText text_;
  std::atomic<bool> quit_{false};
  std::atomic<std::uint64_t> dropped_{0};
  std::thread feeder_;
};

}  // namespace tarvik::test
