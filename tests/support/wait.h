// Waiting in tests for something another thread or process does: poll the
// condition every few milliseconds until it holds or the limit has passed,
// and look once more at the end, so a condition that became true during the
// last sleep still counts.
//
//   ASSERT_TRUE(test::wait_until([&] { return peer.connections() == 2; }, 5s));
#pragma once

#include <chrono>
#include <thread>

namespace tarvik::test {

template <typename Pred>
bool wait_until(Pred&& pred, std::chrono::milliseconds limit,
                std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(step);
  }
  return static_cast<bool>(pred());
}

}  // namespace tarvik::test
