// The audio device service: what the engine needs of the system's sound layer.
//
// Enumeration of playback and capture devices (capture monitors excluded), the
// system default of each direction, a device's identifier (`name`) and display
// name (`description`), its default stream configuration, and output and input
// streams with a data callback and an error callback.
//
//   auto host = open_audio_host();                 // one per thread that uses it
//   auto devs = (*host)->devices(DeviceDirection::Output);
//   auto stream = (*host)->build_output_stream(dev, cfg, on_data, on_error);
//   (*stream)->play();
//   while (!stop) (*stream)->pump(std::chrono::milliseconds(5));
//
// Threading: a host and the streams built from it belong to the thread that
// opened the host (interrupt() alone may come from any thread while the
// stream exists). Callbacks run on that thread, inside pump(); they must not
// block, lock or allocate. One back end per system (pulse.cpp on Linux); the
// engine never sees which one runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/expected.h"

namespace tarvik {

// Sample formats the device layer can report, named as the layer prints them.
enum class SampleFormat : std::uint8_t {
  I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64, DsdU8, DsdU16, DsdU32,
};

// "i8", "u24", "f32", "dsdu16", ...
const char* sample_format_name(SampleFormat format) noexcept;

enum class DeviceDirection : std::uint8_t { Output, Input };

struct AudioDevice {
  std::string name;         // the layer's identifier string of the device
  std::string description;  // display name
  DeviceDirection direction = DeviceDirection::Output;
};

struct StreamConfig {
  std::uint32_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
};

// Output: fill all `bytes` bytes of interleaved samples in the stream's format.
using OutputDataCallback = std::function<void(void* data, std::size_t bytes)>;
// Input: `bytes` bytes of interleaved captured samples in the stream's format.
using InputDataCallback = std::function<void(const void* data, std::size_t bytes)>;
// Any stream error (device gone, server gone). May be called more than once.
using StreamErrorCallback = std::function<void()>;

class AudioStream {
 public:
  virtual ~AudioStream() = default;  // stops the stream and releases the device
  virtual Result<void> play() = 0;
  // Runs the stream's callbacks on the calling thread for at most max_wait.
  virtual void pump(std::chrono::milliseconds max_wait) = 0;
  // Any thread: ends the pump in progress, or the next one, at once.
  virtual void interrupt() noexcept {}
  // Pauses or resumes a playing output (no data is asked for while paused);
  // false when the stream cannot.
  virtual bool set_paused(bool) { return false; }
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  virtual Result<std::vector<AudioDevice>> devices(DeviceDirection direction) = 0;
  // None when the system has no default device of that direction.
  virtual Result<std::optional<AudioDevice>> default_device(DeviceDirection direction) = 0;
  // The device's own rate and channel count, and the sample format streams use.
  virtual Result<StreamConfig> default_output_config(const AudioDevice& device) = 0;
  virtual Result<StreamConfig> default_input_config(const AudioDevice& device) = 0;
  // Built, not yet playing. A named device is held: if it vanishes the stream
  // fails (error callback) instead of moving elsewhere.
  virtual Result<std::unique_ptr<AudioStream>> build_output_stream(const AudioDevice& device,
                                                                   const StreamConfig& config,
                                                                   OutputDataCallback data,
                                                                   StreamErrorCallback error) = 0;
  virtual Result<std::unique_ptr<AudioStream>> build_input_stream(const AudioDevice& device,
                                                                  const StreamConfig& config,
                                                                  InputDataCallback data,
                                                                  StreamErrorCallback error) = 0;
};

// Connects to the system's sound server. Blocking (bounded); never on the
// engine thread. Fails with the layer's text when no server answers.
Result<std::unique_ptr<AudioHost>> open_audio_host();

// At start-up: hosts opened after hold_audio_hosts() wait until
// release_audio_hosts(), at most `longest`, so that the sound server's library
// (eleven libraries) loads after the window's first frame rather than beside
// it. Hosts opened after the release, or with no hold, never wait.
void hold_audio_hosts(std::chrono::milliseconds longest);
void release_audio_hosts();

// Texts of the layer's error kinds, for failures that carry no text of their own.
inline constexpr const char* kTextHostUnavailable =
    "The requested audio host is not available. The subsystem or daemon may not be installed or running.";
inline constexpr const char* kTextDeviceNotAvailable =
    "The requested audio device is not available. It may have been disconnected.";
inline constexpr const char* kTextConfigNotSupported =
    "The requested stream configuration is not supported by the device.";
inline constexpr const char* kTextBackendError = "The audio backend returned an unclassified error.";
inline constexpr const char* kTextNotOutput = "Device does not support output";
inline constexpr const char* kTextNotInput = "Device does not support input";

}  // namespace tarvik
