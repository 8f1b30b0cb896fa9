// Doorbell: one thread sleeps until any of several others rings, or a time
// limit passes. A ring never blocks and never takes a lock (an atomic add, and
// a futex wake only while someone sleeps), so the user-interface thread and a
// device thread can both wake the engine with it.
//
//   const auto seen = bell.ticket();   // before looking for work
//   ... nothing to do ...
//   bell.wait(seen, 5ms);              // returns at once if rung since `seen`
//   bell.ring();                       // any thread
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>

namespace tarvik {

class Doorbell {
 public:
  std::uint32_t ticket() const noexcept { return rings_.load(std::memory_order_seq_cst); }

  void ring() noexcept {
    rings_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0)
      syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&rings_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr,
              0);
  }

  // Returns once a ring came after `seen`, after `limit`, or on a signal.
  void wait(std::uint32_t seen, std::chrono::nanoseconds limit) noexcept {
    if (limit <= std::chrono::nanoseconds::zero()) return;
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    if (rings_.load(std::memory_order_seq_cst) == seen) {
      const auto n = limit.count();
      timespec ts{static_cast<time_t>(n / 1'000'000'000), static_cast<long>(n % 1'000'000'000)};
      // The kernel sleeps only while the count is still `seen`.
      syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&rings_), FUTEX_WAIT_PRIVATE, seen, &ts, nullptr, 0);
    }
    sleepers_.fetch_sub(1, std::memory_order_seq_cst);
  }

 private:
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  std::atomic<std::uint32_t> rings_{0};
  std::atomic<int> sleepers_{0};
};

}  // namespace tarvik
