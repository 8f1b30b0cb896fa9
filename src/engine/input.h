// Microphone input: the input device list, the opener thread that owns the
// capture stream, the device callback that mixes each device frame to one mono
// sample into a lock-free ring, and the engine-side reader that converts the
// device rate to 48 kHz with drift correction.
//
//   MicrophoneOpener o = start_microphone(ENGINE_RATE, saved_name);  // engine thread, returns at once
//   if (auto r = o.result.try_recv()) ... a MicrophoneHandle or an error text
//   read_microphone_block(handle, frames);                             // engine thread, once per block
//
// input_callback runs on the device layer's thread: no lock, no allocation, no
// system call.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/render_output.h"
#include "mixer/track.h"
#include "platform/audio_devices.h"
#include "util/channel.h"
#include "util/expected.h"
#include "util/spsc_ring.h"

namespace tarvik {

inline constexpr const char* kTextSystemDefaultMicrophone = "System default microphone";
inline constexpr const char* kTextNoDefaultMicrophone = "No default microphone found";
inline constexpr const char* kTextMicrophoneGone = "The selected microphone is no longer available";
inline constexpr const char* kTextInvalidMicrophoneConfig = "Invalid microphone configuration";
inline constexpr const char* kTextUnsupportedMicrophoneFormat = "Unsupported microphone sample format: ";

using MicrophoneRing = spsc_ring<float>;

struct MicrophoneHandle {
  std::string description;  // "{name} · {rate} Hz"
  SharedFlag lost;
  SharedCounter captured;
  SharedCounter overruns;
  std::shared_ptr<MicrophoneRing> consumer;  // reading end (engine thread only)
  double nominal_ratio = 1.0;
  double ratio = 1.0;
  std::uint64_t target_fill = 2;
  double phase = 0.0;
  bool primed = false;
  float previous = 0.0f;
  float next = 0.0f;
};

struct InputCallbackState {
  std::shared_ptr<MicrophoneRing> producer;
  SharedCounter captured;
  SharedCounter overruns;
  std::uint64_t channels = 1;
};

// Mixes one buffer of interleaved device samples down to mono into the ring.
template <typename T>
void input_callback(InputCallbackState& s, std::span<const T> samples) noexcept;

// Seconds of device audio the ring holds. It must take the largest delivery
// a source makes at once (a pipe hands over its whole backlog when the
// microphone is switched on; some sources deliver 2 s blocks) plus the time
// the engine falls behind the microphone: the engine's clock is the main
// output, which skips the time of an output stall, while the microphone goes
// on, and the drift correction gives that back at 0.5 % only.
inline constexpr std::size_t kMicrophoneRingSeconds = 4;

// The ring's capacity for a device rate: rate x kMicrophoneRingSeconds, at
// least 4 samples.
std::size_t microphone_ring_capacity(std::uint32_t device_rate) noexcept;
// A handle around a fresh ring (opening and tests).
MicrophoneHandle make_microphone_handle(std::string description, std::uint32_t device_rate,
                                        std::uint32_t engine_rate);

// Fills frames.size() stereo frames at the engine rate.
void read_microphone_block(MicrophoneHandle& m, std::span<Frame> frames) noexcept;

using MicrophoneOpenResult = Result<MicrophoneHandle>;

struct MicrophoneOpener {
  Receiver<MicrophoneOpenResult> result;
  SharedFlag stop;
};

struct OpenedMicrophone {
  std::unique_ptr<AudioHost> host;
  std::unique_ptr<AudioStream> stream;
  MicrophoneHandle handle;
};

// The (not yet started) capture stream of `handle`'s ring for one sample
// type; fails for a type the callback has no instance of.
Result<std::unique_ptr<AudioStream>> build_microphone_stream(AudioHost& host, const AudioDevice& device,
                                                             const StreamConfig& config,
                                                             const MicrophoneHandle& handle);

// Blocking; opener thread only.
Result<OpenedMicrophone> open_microphone(std::uint32_t engine_rate, const std::optional<std::string>& device_name);
void microphone_opener_worker(Sender<MicrophoneOpenResult> result, SharedFlag stop,
                              std::optional<std::string> device_name, std::uint32_t engine_rate);
// Returns at once; the detached opener thread answers on result.
MicrophoneOpener start_microphone(std::uint32_t engine_rate, std::optional<std::string> device_name);

// Blocking; listing thread only. Headed by the system-default entry.
DeviceListResult list_input_devices();
void list_inputs_worker(Sender<DeviceListResult> sender);

// Capture streams currently held open by opener threads (tests).
std::size_t open_microphone_streams() noexcept;

}  // namespace tarvik
