// Test helper: before a test process exits, wait until every broadcasting
// thread (group, workers, metadata senders) has seen its stop flag and
// ended, so none is still inside a library while the process tears down.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "broadcast/source_connection.h"
#include "tests/support/wait.h"

namespace tarvik::test {

inline bool wait_for_broadcast_threads(std::chrono::milliseconds timeout = std::chrono::seconds(8)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running_broadcast_threads() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Let the last one finish its thread-exit handlers.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return running_broadcast_threads() == 0;
}

class BroadcastThreadsEnvironment : public testing::Environment {
 public:
  void TearDown() override { EXPECT_TRUE(wait_for_broadcast_threads()) << "broadcasting threads still running"; }
};

inline const bool kBroadcastThreadsEnvironment =
    (testing::AddGlobalTestEnvironment(new BroadcastThreadsEnvironment), true);

}  // namespace tarvik::test
