/*
 * Runs listing, opening, capture and removal of a microphone against a real PulseAudio daemon,
 * whose microphone is a pipe the test fills with floats. The fixture brings up the daemon and the
 * pipe source before each test. Opening is asynchronous, so a helper polls the opener until an
 * answer arrives. The capture test feeds and reads on one thread with two separate schedules, then
 * unloads the source, waits for the loss to be reported, and loads it again. Every wait has a
 * deadline, so a missing answer fails the test rather than hanging it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "../support/pulse_daemon.h"
#include "engine/input.h"

using namespace tarvik;
using namespace std::chrono_literals;

namespace input_itest {
namespace {

// An empty return means no answer within 5 s, which differs from an answer that holds an error.
// Callers therefore check both levels, as in r && *r for success and gone && !*gone for an
// expected failure.
std::optional<MicrophoneOpenResult> wait_result(MicrophoneOpener& o) {
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < end) {
    if (auto r = o.result.try_recv()) return r;
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

}  // namespace

class MicrophoneDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = test::PulseDaemon::start();
    ASSERT_TRUE(p) << p.error();
    pulse = std::move(*p);
    auto m = pulse->add_pipe_source(44100);
    ASSERT_TRUE(m) << m.error();
    mic = std::move(*m);
  }
  // Members are destroyed in reverse order, so the pipe source goes before the daemon.
  std::unique_ptr<test::PulseDaemon> pulse;
  std::unique_ptr<test::PipeSource> mic;
};

TEST_F(MicrophoneDevice, ListShowsTheDefaultAndTheSourceButNoMonitor) {
  auto list = list_input_devices();
  ASSERT_TRUE(list) << list.error();
  ASSERT_GE(list->size(), 2u);
  EXPECT_EQ((*list)[0], (DeviceEntry{"System default microphone", std::nullopt, true}));
  bool found = false;
  for (auto& e : *list) {
    if (e.device_name == "mic") {
      found = true;
      EXPECT_EQ(e.label, "Test Mic");
    }
    if (e.device_name) EXPECT_EQ(e.device_name->find(".monitor"), std::string::npos) << *e.device_name;
  }
  EXPECT_TRUE(found);
  // A monitor or a playback device can never be opened as the microphone.
  auto as_monitor = open_microphone(48000, std::string("main.monitor"));
  ASSERT_FALSE(as_monitor);
  EXPECT_EQ(as_monitor.error(), "The selected microphone is no longer available");
  auto as_sink = open_microphone(48000, std::string("main"));
  ASSERT_FALSE(as_sink);
  EXPECT_EQ(as_sink.error(), "Device does not support input");
}

TEST_F(MicrophoneDevice, CapturesConvertsAndNoticesRemoval) {
  MicrophoneOpener opener = start_microphone(48000, std::string("mic"));
  auto r = wait_result(opener);
  ASSERT_TRUE(r && *r) << (r ? r->error() : "no answer");
  MicrophoneHandle h = std::move(**r);
  EXPECT_EQ(h.description, "Test Mic · 44100 Hz");

  // Feed 1.5 s of a constant 0.5 at the device's pace while reading blocks at
  // the engine's pace.
  std::vector<float> chunk(441, 0.5f);
  // 256 frames at 48000 Hz last 5.333 ms, the step next_read advances by below.
  std::vector<Frame> block(256);
  std::size_t zeros_before_signal = 0;
  bool signal = false;
  float last = 0.0f;
  auto next_write = std::chrono::steady_clock::now(), next_read = next_write;
  const auto end = next_write + 1500ms;
  while (std::chrono::steady_clock::now() < end) {
    auto now = std::chrono::steady_clock::now();
    if (now >= next_write) {
      // 441 floats are 1764 bytes, or 10 ms at 44100 Hz. A short or refused write fails the test,
      // since it would leave a gap in the signal.
      ASSERT_EQ(write(mic->fd, chunk.data(), chunk.size() * sizeof(float)), static_cast<ssize_t>(chunk.size() * 4));
      // Stepping from the previous due time, not from now, lets a late pass catch up and keeps the
      // average rate at 44100 Hz.
      next_write += 10ms;
    }
    if (now >= next_read) {
      read_microphone_block(h, block);
      for (auto& f : block) {
        if (!signal && f.left == 0.0f) ++zeros_before_signal;
        if (f.left != 0.0f) signal = true;
        // Only primed reads count, so silence from prebuffering cannot replace the expected 0.5.
        if (signal && h.primed) last = f.left;
      }
      next_read += std::chrono::microseconds(5333);
    }
    std::this_thread::sleep_for(500us);
  }
  EXPECT_TRUE(signal);
  EXPECT_GE(zeros_before_signal, 256u);  // nothing before the 20 ms prebuffer filled
  EXPECT_FLOAT_EQ(last, 0.5f);
  // 1.5 s at 44100 Hz is 66150 frames; asking for one second's worth leaves room for start-up
  // delay.
  EXPECT_GT(h.captured->load(), 44100u);
  std::printf("drift ratio %.5f (nominal %.5f)\n", h.ratio, h.nominal_ratio);
  EXPECT_NEAR(h.ratio / h.nominal_ratio, 1.0, 0.005);
  EXPECT_EQ(open_microphone_streams(), 1u);

  // The source disappears: the stream reports it and the opener lets go.
  ASSERT_TRUE(pulse->pactl({"unload-module", std::to_string(mic->module)}));
  // Both loops below share this deadline: the loss flag and the closing of the stream must arrive
  // within the same 5 s.
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (!h.lost->load() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(h.lost->load());
  while (open_microphone_streams() != 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(open_microphone_streams(), 0u);
  MicrophoneOpener again = start_microphone(48000, std::string("mic"));
  auto gone = wait_result(again);
  ASSERT_TRUE(gone && !*gone);
  EXPECT_EQ(gone->error(), "The selected microphone is no longer available");

  // Back again: switching the microphone on reopens it.
  auto m = pulse->add_pipe_source(44100);
  ASSERT_TRUE(m) << m.error();
  mic = std::move(*m);
  MicrophoneOpener third = start_microphone(48000, std::string("mic"));
  auto back = wait_result(third);
  ASSERT_TRUE(back && *back) << (back ? back->error() : "no answer");
  // The handle in back is still held here, so the stop flag alone has to close the stream.
  third.stop->store(true);
  const auto closing = std::chrono::steady_clock::now() + 2s;
  while (open_microphone_streams() != 0 && std::chrono::steady_clock::now() < closing) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(open_microphone_streams(), 0u);
}
}  // namespace input_itest
