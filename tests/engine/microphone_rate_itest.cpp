// A 44.1 kHz microphone against the 48 kHz main sink, through the whole
// engine on a private PulseAudio: whether its source hands the audio over in
// small pieces after a switch-on backlog (a pipe fed before the microphone
// went on) or in long blocks (the sine source), and while the main output
// stalls, no frame is dropped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine_harness.h"
#include "tests/support/pulse_daemon.h"

namespace tarvik::microphone_rate_itest {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kMicRate = 44100;

// Feeds a pipe source at its own pace, 10 ms at a time, after filling the
// pipe: what a feeder started before the microphone leaves waiting in it.
class PipeFeeder {
 public:
  explicit PipeFeeder(int fd) : fd_(fd) {
    std::vector<float> chunk(441);
    while (write_chunk(chunk)) {
    }
    thread_ = std::thread([this, chunk]() mutable {
      auto next = std::chrono::steady_clock::now();
      while (!done_) {
        (void)write_chunk(chunk);
        next += 10ms;
        std::this_thread::sleep_until(next);
      }
    });
  }
  ~PipeFeeder() {
    done_ = true;
    thread_.join();
    close(fd_);
  }

 private:
  bool write_chunk(std::vector<float>& chunk) {
    for (float& v : chunk) v = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * written_++ / kMicRate));
    return write(fd_, chunk.data(), chunk.size() * sizeof(float)) == static_cast<ssize_t>(chunk.size() * sizeof(float));
  }
  int fd_;
  std::uint64_t written_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(MicrophoneAtAnotherRate, DropsNoFrames) {
  for (const bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "pipe source with a switch-on backlog" : "sine source");
    auto d = test::PulseDaemon::start();
    ASSERT_TRUE(d) << d.error();
    auto& pulse = **d;
    std::unique_ptr<PipeFeeder> feeder;
    if (pipe) {
      const std::string fifo = (pulse.folder() / "mic.fifo").string();
      ASSERT_TRUE(pulse.pactl({"load-module", "module-pipe-source", "source_name=mic", "file=" + fifo,
                               "format=float32le", "rate=" + std::to_string(kMicRate), "channels=1"}));
      const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      ASSERT_GE(fd, 0);
      feeder = std::make_unique<PipeFeeder>(fd);
    } else {
      ASSERT_TRUE(pulse.pactl({"load-module", "module-sine-source", "source_name=mic",
                               "rate=" + std::to_string(kMicRate), "frequency=440"}));
    }

    EngineStartConfig cfg;
    cfg.output = "pulse:main";
    cfg.microphone = "pulse:mic";
    test::RunningEngine running(cfg);
    ASSERT_TRUE(running.wait([](const EngineStatus& s) { return !s.input_listing && !s.output_listing; }));
    running.send(SetMicrophoneEnabled{true});
    ASSERT_TRUE(running.wait([](const EngineStatus& s) { return s.microphone_active; })) << running.last.status_text;
    EXPECT_TRUE(running.last.microphone_status.ends_with(" · 44100 Hz")) << running.last.microphone_status;

    // Six seconds of the microphone's audio, counted by the frames it
    // delivered (a loaded machine may hold the engine or the server back).
    float loudest = 0.0f;
    auto captured = [&](std::uint64_t frames) {
      return running.wait(
          [&](const EngineStatus& s) {
            loudest = std::max(loudest, s.microphone_level);
            return s.microphone_captured >= frames;
          },
          30s);
    };
    EXPECT_TRUE(captured(2 * kMicRate)) << running.last.microphone_captured;
    if (pipe) {
      // The main sink stops taking audio for a second, as a stalled output
      // does: the engine renders nothing meanwhile, the microphone goes on.
      ASSERT_TRUE(pulse.pactl({"suspend-sink", "main", "1"}));
      std::this_thread::sleep_for(1s);
      ASSERT_TRUE(pulse.pactl({"suspend-sink", "main", "0"}));
    }
    EXPECT_TRUE(captured(6 * kMicRate)) << running.last.microphone_captured;
    EXPECT_FALSE(running.last.status_text.starts_with("Main output")) << running.last.status_text;
    EXPECT_EQ(running.last.microphone_overruns, 0u) << "of " << running.last.microphone_captured << " frames";
    EXPECT_GT(loudest, 0.05f);  // the engine read the microphone
  }
}

}  // namespace
}  // namespace tarvik::microphone_rate_itest
