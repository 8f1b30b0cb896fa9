// Waiting in tests for something another thread or process does: poll the
// condition every few milliseconds until it holds or the limit has passed,
// and look once more at the end, so a condition that became true during the
// last sleep still counts. And how often named threads of this process
// woke up: a thread that sleeps until it is needed wakes a handful of times
// a second at most, one that polls wakes hundreds of times.
//
//   ASSERT_TRUE(test::wait_until([&] { return peer.connections() == 2; }, 5s));
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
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

// Times the threads of this process with one of these names woke up so far.
inline std::uint64_t wakeups_of(std::initializer_list<std::string_view> names) {
  std::uint64_t n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm"), status(task.path() / "status");
    std::string name;
    std::getline(comm, name);
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("voluntary_ctxt_switches:")) n += std::stoull(line.substr(24));
  }
  return n;
}

}  // namespace tarvik::test
