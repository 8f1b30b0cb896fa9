// Test helper: before a test process exits, wait until every broadcasting
// thread (group, workers, metadata senders) has seen its stop flag and
// ended, so none is still inside a library while the process tears down;
// and how often named threads of this process woke up.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>

#include "broadcast/source_connection.h"

namespace tarvik::test {

inline bool wait_for_broadcast_threads(std::chrono::milliseconds timeout = std::chrono::seconds(8)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running_broadcast_threads() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Let the last one finish its thread-exit handlers.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return running_broadcast_threads() == 0;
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

class BroadcastThreadsEnvironment : public testing::Environment {
 public:
  void TearDown() override { EXPECT_TRUE(wait_for_broadcast_threads()) << "broadcasting threads still running"; }
};

inline const bool kBroadcastThreadsEnvironment =
    (testing::AddGlobalTestEnvironment(new BroadcastThreadsEnvironment), true);

}  // namespace tarvik::test
