// Stopping an engine that broadcast leaves none of its broadcasting behind:
// the group, its source connections and their metadata senders end, and
// their sockets close.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "engine/engine_loop.h"
#include "tests/broadcast/test_server.h"
#include "tests/engine/engine_harness.h"
#include "tests/support/icecast.h"

namespace tarvik::engine_stop_itest {
namespace {

using namespace std::chrono_literals;

// Threads of this process by name, for the broadcasting ones.
std::map<std::string, int> broadcast_threads() {
  std::map<std::string, int> count;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "broadcast-group" || name == "source-conn" || name == "metadata-sender") ++count[name];
  }
  return count;
}

int open_sockets() {
  int n = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(fd.path(), ec).string().starts_with("socket:")) ++n;
  }
  return n;
}

// Each server's own line, for a failure's message.
std::string server_texts(const EngineStatus& s) {
  std::string out;
  for (const auto& row : s.servers) out += "\n  " + row.name + ": " + row.state_text;
  return out;
}

BroadcastDestination destination(std::uint64_t id, std::uint16_t port, std::string mount) {
  return test::destination(id, "127.0.0.1", port, std::move(mount), "source", "hackme");
}

TEST(EngineStop, EndsTheBroadcastGroupItsWorkersAndTheirSockets) {
  std::string error;
  auto icecast = test::IcecastServer::start({}, &error);
  ASSERT_TRUE(icecast) << error;
  // No sound server: the engine paces itself by the clock and still broadcasts.
  const auto dir = std::filesystem::temp_directory_path() / "tarvik-engine-stop";
  std::filesystem::create_directories(dir);
  setenv("PULSE_SERVER", ("unix:" + (dir / "none").string()).c_str(), 1);
  const int sockets_before = open_sockets();
  {
    test::RunningEngine e(EngineStartConfig{});
    e.send(StartBroadcast{{destination(1, icecast->port(), "/one"), destination(2, icecast->port(), "/two")}});
    // Each attempt lost on a busy machine costs the 3 s retry and the 2 s wait for "Broadcasting".
    ASSERT_TRUE(e.wait([](const EngineStatus& s) { return s.broadcast_state_text == "Broadcasting"; }, 20s))
        << e.last.broadcast_state_text << server_texts(e.last);
    const auto running = broadcast_threads();
    EXPECT_EQ(running.count("broadcast-group") ? running.at("broadcast-group") : 0, 1);
    EXPECT_EQ(running.count("source-conn") ? running.at("source-conn") : 0, 2);
    EXPECT_GE(open_sockets(), sockets_before + 2);
    stop_audio_engine(e.engine);
  }
  // The workers are detached: they end on their own, a few passes later.
  const auto until = std::chrono::steady_clock::now() + 5s;
  while ((!broadcast_threads().empty() || open_sockets() > sockets_before) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  for (const auto& [name, n] : broadcast_threads()) ADD_FAILURE() << n << " thread(s) " << name << " still running";
  EXPECT_EQ(open_sockets(), sockets_before);
}

}  // namespace
}  // namespace tarvik::engine_stop_itest
