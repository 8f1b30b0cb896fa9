/*
 * Captures a microphone on its own thread and hands the engine a mono sample stream resampled to
 * the engine rate. An opener thread finds the device, builds the stream and starts it, and only
 * then sends the handle through a one-slot channel. From there two sides share the ring: the
 * device callback pushes mixed-down samples, and the engine's block reader pops and interpolates
 * them. The opener keeps the host and stream until the stop flag or the lost flag is set. Device
 * listing is separate and leaves no stream open.
 */
#include "engine/input.h"
#include "util/thread.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "util/realtime.h"

namespace tarvik {

namespace {

std::atomic<std::size_t> g_open_streams{0};

template <typename T>
inline float to_float(T v) noexcept;
template <>
inline float to_float<std::int16_t>(std::int16_t v) noexcept {
  // Full scale maps to [-1, 1): -32768 gives -1.0 and 32767 gives about 0.99997.
  return static_cast<float>(v) / 32768.0f;
}
template <>
inline float to_float<std::int32_t>(std::int32_t v) noexcept {
  // The quotient is exact in double, so only the final narrowing rounds; the largest inputs
  // therefore become exactly 1.0.
  return static_cast<float>(static_cast<double>(v) / 2147483648.0);
}
template <>
inline float to_float<std::uint16_t>(std::uint16_t v) noexcept {
  // Unsigned samples rest at 32768, so that value gives 0.0 and 0 gives -1.0.
  return (static_cast<float>(v) - 32768.0f) / 32768.0f;
}
template <>
inline float to_float<float>(float v) noexcept {
  return v;
}
template <>
inline float to_float<double>(double v) noexcept {
  return static_cast<float>(v);  // out of range gives infinity, counted as 0 below
}

template <typename T>
Result<std::unique_ptr<AudioStream>> build_typed(AudioHost& host, const AudioDevice& dev, const StreamConfig& cfg,
                                                 InputCallbackState state, SharedFlag lost) {
  // The callback holds the state, and with it the ring and counters, through a shared pointer, so
  // they live as long as the callback does, whatever happens to the handle.
  auto shared = std::make_shared<InputCallbackState>(std::move(state));
  InputDataCallback data = [shared](const void* bytes, std::size_t n) {
    // The callback's size is in bytes; the division gives whole samples of T and leaves out a
    // partial one at the end.
    input_callback<T>(*shared, std::span<const T>(static_cast<const T*>(bytes), n / sizeof(T)));
  };
  StreamErrorCallback error = [lost] { mark_output_lost(lost); };
  return host.build_input_stream(dev, cfg, std::move(data), std::move(error));
}

struct StreamCount {
  StreamCount() { ++g_open_streams; }
  ~StreamCount() { --g_open_streams; }
};

}  // namespace

template <typename T>
void input_callback(InputCallbackState& s, std::span<const T> samples) noexcept {
  // A channel count of 0 is read as mono, which keeps the divisions below defined.
  const std::uint64_t ch = s.channels == 0 ? 1 : s.channels;
  const std::size_t frames = samples.size() / ch;
  std::uint64_t dropped = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (std::uint64_t c = 0; c < ch; ++c) {
      const float x = to_float<T>(samples[f * ch + c]);
      // A NaN or infinite sample counts as silence but still takes part in the average: 0.5 and
      // NaN in stereo give 0.25.
      sum += std::isfinite(x) ? x : 0.0f;
    }
    // With the ring full the new sample is lost and counted, since this thread must not wait for
    // the reader.
    if (!s.producer->push(sum / static_cast<float>(ch))) ++dropped;
  }
  // Counts the frames delivered, including those dropped above.
  s.captured->fetch_add(frames, std::memory_order_relaxed);
  if (dropped) s.overruns->fetch_add(dropped, std::memory_order_relaxed);
}

// The template's body is visible only in this file, so other files can link to just these five
// sample types.
template void input_callback<std::int16_t>(InputCallbackState&, std::span<const std::int16_t>) noexcept;
template void input_callback<std::int32_t>(InputCallbackState&, std::span<const std::int32_t>) noexcept;
template void input_callback<std::uint16_t>(InputCallbackState&, std::span<const std::uint16_t>) noexcept;
template void input_callback<float>(InputCallbackState&, std::span<const float>) noexcept;
template void input_callback<double>(InputCallbackState&, std::span<const double>) noexcept;

std::size_t microphone_ring_capacity(std::uint32_t device_rate) noexcept {
  // Widened before multiplying, so a high rate cannot overflow 32 bits. 48000 gives 192000
  // samples.
  return std::max<std::size_t>(static_cast<std::size_t>(device_rate) * kMicrophoneRingSeconds, 4);
}

MicrophoneHandle make_microphone_handle(std::string description, std::uint32_t device_rate,
                                        std::uint32_t engine_rate) {
  MicrophoneHandle m;
  m.description = std::move(description);
  m.lost = std::make_shared<std::atomic<bool>>(false);
  m.captured = std::make_shared<std::atomic<std::uint64_t>>(0);
  m.overruns = std::make_shared<std::atomic<std::uint64_t>>(0);
  m.consumer = std::make_shared<MicrophoneRing>(microphone_ring_capacity(device_rate));
  // Device samples consumed per engine frame: 44100 into 48000 gives 0.91875.
  m.nominal_ratio = static_cast<double>(device_rate) / static_cast<double>(engine_rate == 0 ? 1 : engine_rate);
  m.ratio = m.nominal_ratio;
  // About 20 ms of device audio, 960 samples at 48000. The minimum of 2 covers the two pops that
  // prime the reader and keeps the fill error's divisor above zero.
  m.target_fill = std::max<std::uint64_t>(device_rate / 50, 2);
  return m;
}

void read_microphone_block(MicrophoneHandle& m, std::span<Frame> frames) noexcept {
  MicrophoneRing& ring = *m.consumer;
  const double target = static_cast<double>(m.target_fill);
  // Relative fill error scaled to a speed correction: an empty ring gives -0.001, twice the target
  // +0.001, and six times the target or more the +0.005 limit.
  const double e = std::clamp((static_cast<double>(ring.occupied()) - target) / target * 0.001, -0.005, 0.005);
  // Moves 2 % of the remaining way per block, so a jump in fill, such as one large delivery, bends
  // the pitch gradually.
  m.ratio += ((1.0 + e) * m.nominal_ratio - m.ratio) * 0.02;
  for (Frame& out : frames) {
    if (!m.primed) {
      // Gives silence until the ring holds the target fill, at the start and again after each
      // underrun.
      if (ring.occupied() < m.target_fill) {
        out = {};
        continue;
      }
      ring.pop(m.previous);
      ring.pop(m.next);
      m.primed = true;
      m.phase = 0.0;
    }
    // Linear interpolation between two neighbouring device samples; phase is below 1 here.
    const float s = m.previous + static_cast<float>(m.phase) * (m.next - m.previous);
    out = {s, s};
    m.phase += m.ratio;
    // A ratio above 1 can need several samples per frame: 96000 into 48000 takes two each time.
    while (m.phase >= 1.0) {
      float sample;
      // The ring ran dry. Dropping the primed state makes the reader rebuild its cushion instead
      // of stuttering on single samples.
      if (!ring.pop(sample)) {
        m.primed = false;
        m.phase = 0.0;
        break;
      }
      m.previous = m.next;
      m.next = sample;
      m.phase -= 1.0;
    }
  }
}

Result<OpenedMicrophone> open_microphone(std::uint32_t engine_rate, const std::optional<std::string>& device_name) {
  auto host = open_audio_host();
  if (!host) {
    // For a device chosen by name, a host or listing failure is reported as that device being
    // gone.
    if (device_name) return fail(kTextMicrophoneGone);
    return fail(host.error());
  }
  AudioDevice device;
  if (!device_name) {
    auto def = (*host)->default_device(DeviceDirection::Input);
    if (!def) return fail(def.error());
    if (!*def) return fail(kTextNoDefaultMicrophone);
    device = **def;
  } else {
    std::optional<AudioDevice> found;
    // Outputs are searched too, so a name that belongs to an output gets the "not an input" error
    // below instead of "no longer available".
    for (auto dir : {DeviceDirection::Output, DeviceDirection::Input}) {
      auto list = (*host)->devices(dir);
      if (!list) return fail(kTextMicrophoneGone);
      for (auto& d : *list)
        if (!found && d.name == *device_name) found = d;
    }
    if (!found) return fail(kTextMicrophoneGone);
    device = *found;
  }
  if (device.direction != DeviceDirection::Input) return fail(kTextNotInput);
  auto config = (*host)->default_input_config(device);
  if (!config) return fail(config.error());
  if (config->channels == 0 || config->sample_rate == 0) return fail(kTextInvalidMicrophoneConfig);

  const std::string name = device.description.empty() ? std::string("Default microphone") : device.description;
  MicrophoneHandle handle =
      make_microphone_handle(name + " · " + std::to_string(config->sample_rate) + " Hz", config->sample_rate,
                             engine_rate);
  auto stream = build_microphone_stream(**host, device, *config, handle);
  if (!stream) return fail(stream.error());
  return OpenedMicrophone{std::move(*host), std::move(*stream), std::move(handle)};
}

Result<std::unique_ptr<AudioStream>> build_microphone_stream(AudioHost& host, const AudioDevice& device,
                                                             const StreamConfig& config,
                                                             const MicrophoneHandle& handle) {
  // Copies the handle's shared pointers, so callback and handle use the same ring and counters
  // even after the handle is moved.
  InputCallbackState state{handle.consumer, handle.captured, handle.overruns, config.channels};
  switch (config.format) {
    case SampleFormat::I16: return build_typed<std::int16_t>(host, device, config, state, handle.lost);
    case SampleFormat::I32: return build_typed<std::int32_t>(host, device, config, state, handle.lost);
    case SampleFormat::U16: return build_typed<std::uint16_t>(host, device, config, state, handle.lost);
    case SampleFormat::F32: return build_typed<float>(host, device, config, state, handle.lost);
    case SampleFormat::F64: return build_typed<double>(host, device, config, state, handle.lost);
    default: return fail(std::string(kTextUnsupportedMicrophoneFormat) + sample_format_name(config.format));
  }
}

void microphone_opener_worker(Sender<MicrophoneOpenResult> result, SharedFlag stop,
                              std::optional<std::string> device_name, std::uint32_t engine_rate) {
  // The capture callbacks run on this thread.
  if (!request_realtime(kDevicePriority)) run_at_normal_priority();
  try {
    auto opened = open_microphone(engine_rate, device_name);
    if (!opened) {
      (void)result.try_send(fail(opened.error()));
      return;
    }
    StreamCount count;
    // Opening blocks, so a stop may have arrived meanwhile; the thread then ends without starting
    // capture or answering.
    if (stop->load()) return;
    if (auto played = opened->stream->play(); !played) {
      (void)result.try_send(fail(played.error()));
      return;
    }
    // Copied first because the next line moves the handle away, while the loop still needs the
    // flag.
    SharedFlag lost = opened->handle.lost;
    if (!result.try_send(std::move(opened->handle))) return;  // the engine dropped the opener
    while (!stop->load() && !lost->load()) opened->stream->pump(std::chrono::milliseconds(5));
    opened->stream.reset();  // close the device before it stops counting as open
    opened->host.reset();
  } catch (...) {
    (void)result.try_send(fail(kTextBackendError));
  }
}

MicrophoneOpener start_microphone(std::uint32_t engine_rate, std::optional<std::string> device_name) {
  auto [tx, rx] = make_channel<MicrophoneOpenResult>(1);
  SharedFlag stop = std::make_shared<std::atomic<bool>>(false);
  // This second sender must be copied before the lambda's capture moves tx away.
  Sender<MicrophoneOpenResult> answer = tx;
  start_answering_thread("audio-input", std::move(answer),
                         [tx = std::move(tx), stop, name = std::move(device_name), engine_rate]() mutable {
                           microphone_opener_worker(std::move(tx), std::move(stop), std::move(name), engine_rate);
                         });
  return MicrophoneOpener{std::move(rx), std::move(stop)};
}

DeviceListResult list_input_devices() {
  std::vector<DeviceEntry> list{{kTextSystemDefaultMicrophone, std::nullopt, true}};
  auto host = open_audio_host();
  if (!host) return fail(host.error());
  auto devices = (*host)->devices(DeviceDirection::Input);
  if (!devices) return fail(devices.error());
  for (auto& d : *devices) {
    // Nameless devices could not be selected later, and of equal names the first is kept. The
    // default entry has no device name, so it never matches one.
    if (d.name.empty()) continue;
    const bool seen = std::any_of(list.begin(), list.end(), [&](const DeviceEntry& e) { return e.device_name == d.name; });
    if (!seen) list.push_back({d.description, d.name, true});
  }
  return list;
}

void list_inputs_worker(Sender<DeviceListResult> sender) {
  run_at_normal_priority();  // started by the engine thread
  try {
    (void)sender.try_send(list_input_devices());
  } catch (...) {
    (void)sender.try_send(fail(kTextBackendError));
  }
}

std::size_t open_microphone_streams() noexcept { return g_open_streams.load(); }

}  // namespace tarvik
