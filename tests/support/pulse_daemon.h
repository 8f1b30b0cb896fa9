// A private PulseAudio daemon for one test process, and a recorder of a
// sink's monitor.
//
//   auto pulse = PulseDaemon::start();          // sinks "main" (48 kHz) and "phones" (44.1 kHz)
//   ASSERT_TRUE(pulse) << pulse.error();
//   auto rec = (*pulse)->record_monitor("main");
//   ... play ...
//   auto samples = rec->stop();                  // interleaved stereo float32 at 48 kHz
//
// The daemon runs with its own runtime, home and config folders under a fresh
// temporary folder, so it never touches a real user's sound setup; start()
// points this process's libpulse clients (PULSE_SERVER, XDG_RUNTIME_DIR) at it.
// It dies with the test process (parent-death signal) and is killed and reaped
// by the destructor. Each test process starts its own, so ctest -j is safe.
// Used from the test's main thread.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/expected.h"

namespace tarvik::test {

struct NullSinkSpec {
  std::string name;
  std::string description;
  std::uint32_t rate = 48000;
  std::uint32_t channels = 2;
};

// Records a sink's monitor with parec as interleaved float32.
class MonitorRecording {
 public:
  ~MonitorRecording();
  MonitorRecording(const MonitorRecording&) = delete;
  MonitorRecording& operator=(const MonitorRecording&) = delete;
  // Stops the recorder and returns every sample it delivered.
  std::vector<float> stop();
  // Frames (stereo pairs) delivered so far.
  std::size_t frames() const { return bytes_.load() / (2 * sizeof(float)); }
  // Waits until the recorder has delivered at least `frames` frames (a
  // loaded machine may start the recorder late, so a test that wants an
  // amount of audio counts it rather than sleeping); false after the limit.
  bool wait_frames(std::size_t frames, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // wait_frames, then stop.
  std::vector<float> stop_after(std::size_t frames);
  // A copy of the samples delivered so far; the recorder goes on.
  std::vector<float> samples_so_far() const;

 private:
  friend class PulseDaemon;
  MonitorRecording() = default;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  std::atomic<std::size_t> bytes_{0};
  mutable std::mutex mu_;
  std::vector<char> bytes_read_;  // guarded by mu_
  std::vector<float> samples_;
};

// A microphone whose samples the test writes: a module-pipe-source reading
// a fifo (float32 mono). Closes its writing end when released.
struct PipeSource {
  std::string fifo;
  std::uint32_t module = 0;
  int fd = -1;  // the fifo's writing end, non-blocking
  PipeSource() = default;
  PipeSource(const PipeSource&) = delete;
  PipeSource& operator=(const PipeSource&) = delete;
  ~PipeSource();
};

class PulseDaemon {
 public:
  // Sinks "main" ("Main", 48,000 Hz) and "phones" ("Phones", 44,100 Hz).
  static std::vector<NullSinkSpec> default_sinks();
  // realtime: the daemon schedules its threads as a desktop sound server
  // does (real-time where the system allows); tests leave it off.
  static Result<std::unique_ptr<PulseDaemon>> start(const std::vector<NullSinkSpec>& sinks = default_sinks(),
                                                    bool realtime = false);
  ~PulseDaemon();
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  const std::filesystem::path& folder() const { return dir_; }
  std::string server() const;  // "unix:{runtime}/pulse/native"

  // Runs pactl against this daemon; its standard output, or a failure text.
  Result<std::string> pactl(const std::vector<std::string>& args) const;
  // Loads a null sink; returns the module index.
  Result<std::uint32_t> add_sink(const NullSinkSpec& sink) const;
  // Unloads the module that owns the named sink.
  Result<void> remove_sink(const std::string& sink_name) const;
  // Loads the pipe source "mic" (described as `description`) at `rate`, its fifo in folder().
  Result<std::unique_ptr<PipeSource>> add_pipe_source(std::uint32_t rate = 48000,
                                                      const std::string& description = "Test Mic") const;
  // Stops the daemon's process (SIGSTOP) or lets it go on: while it is
  // frozen, a stream being opened stays pending.
  void freeze(bool frozen) const;

  // Interleaved stereo float32 at `rate` (record a sink at its own rate to
  // keep the recorder's resampler out of level measurements).
  Result<std::unique_ptr<MonitorRecording>> record_monitor(const std::string& sink_name,
                                                           std::uint32_t rate = 48000) const;

  // Each sink carries one silent keeper stream (see add_sink); tests that
  // count sink inputs subtract these.
  std::size_t keeper_streams() const;

 private:
  PulseDaemon() = default;
  struct SinkRecord {
    std::uint32_t module = 0;
    pid_t keeper = -1;
  };
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  mutable std::map<std::string, SinkRecord> sinks_;
};

// Runs a program with arguments and the given extra environment; collects its
// standard output. Fails with the exit status text.
Result<std::string> run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// How a program ended, with both its outputs.
struct CapturedRun {
  std::string out;
  std::string err;
  int exit_code = -1;  // -1 when it ended by a signal
  int signal = 0;
  bool core_dumped = false;
};
// Like run_program, whatever the exit status. An `env` entry without "="
// removes that variable.
Result<CapturedRun> run_captured(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// A test fixture with its own private daemon, started before each test.
class PulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = PulseDaemon::start();
    ASSERT_TRUE(d) << d.error();
    daemon_ = std::move(*d);
  }
  std::unique_ptr<PulseDaemon> daemon_;
};

}  // namespace tarvik::test
