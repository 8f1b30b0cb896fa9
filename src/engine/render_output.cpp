// Output devices: ring, callback, opener and listing threads. See render_output.h.
#include "engine/render_output.h"
#include "util/thread.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "util/realtime.h"

namespace tarvik {

namespace {
// Raised by output_opener_worker once a stream plays and lowered by its Count guard;
// open_output_streams reports it.
std::atomic<std::size_t> g_open_streams{0};

// Turns the sample format, a template argument here, into the callback instance that writes that
// type.
template <SampleFormat F>
Result<std::unique_ptr<AudioStream>> build_typed(AudioHost& host, const AudioDevice& device,
                                                 const StreamConfig& config, std::uint32_t source_rate,
                                                 bool drift_correction, OutputConsumer consumer,
                                                 SharedCounter underruns, SharedFlag lost) {
  // The data callback captures this shared state, so the ring's reading end and the phase live as
  // long as the callback does.
  auto state = std::make_shared<OutputCallbackState>(make_output_callback_state(
      std::move(consumer), std::move(underruns), config.channels, source_rate, config.sample_rate, drift_correction));
  using T = typename OutputSample<F>::type;
  // The device passes a raw byte count; the division gives whole samples, so 4096 bytes of a
  // 4-byte type are 1024 samples across all channels.
  OutputDataCallback data = [state](void* buf, std::size_t bytes) {
    output_callback<F>(*state, std::span<T>(static_cast<T*>(buf), bytes / sizeof(T)));
  };
  StreamErrorCallback error = [lost]() { mark_output_lost(lost); };
  return host.build_output_stream(device, config, std::move(data), std::move(error));
}
}  // namespace

// The missing device name is what makes open_output_device ask the host for its default.
DeviceEntry system_default_output_entry() { return DeviceEntry{kTextSystemDefaultOutput, std::nullopt, true}; }

OutputRingEnds make_output_ring(std::size_t frames, std::size_t prefill, std::shared_ptr<OutputRest> rest) {
  auto ring = std::make_shared<OutputRing>(frames);
  // Both ends must share one link, because the consumer reads the rest flag that the producer
  // sets.
  if (!rest) rest = std::make_shared<OutputRest>();
  for (std::size_t i = 0; i < prefill && i < frames; ++i) ring->push(Frame{0.0f, 0.0f});
  // Braced initialisers run left to right, so the producer copies rest before the consumer takes
  // it over.
  return OutputRingEnds{OutputProducer(ring, rest), OutputConsumer(ring, std::move(rest))};
}

// Called when leaving rest. The silence goes in before the flag is cleared, because from then on
// an empty ring counts as an underrun.
void OutputProducer::wake(std::size_t prefill) {
  if (!ring_) return;
  const std::size_t capacity = ring_->capacity();
  // The min keeps the unsigned subtraction from wrapping. With a capacity of 2048 and 1900 slots
  // vacant, held is 148, and a prefill of 1024 adds 876 silent frames.
  std::size_t held = capacity - std::min(capacity, ring_->vacant());
  for (; held < prefill && ring_->push(Frame{0.0f, 0.0f}); ++held) {
  }
  if (rest_) rest_->wake();
}

OutputCallbackState make_output_callback_state(OutputConsumer consumer, SharedCounter underruns,
                                               std::uint32_t channels, std::uint32_t source_rate,
                                               std::uint32_t device_rate, bool drift_correction) {
  OutputCallbackState s;
  s.consumer = std::move(consumer);
  s.underruns = std::move(underruns);
  // At least one channel, as output_callback advances through the buffer by this count.
  s.channels = channels == 0 ? 1 : channels;
  // Source frames used per device frame: 48000 to 44100 gives about 1.088. A device rate of 0 is
  // replaced by 1 to avoid dividing by zero.
  s.ratio = static_cast<double>(source_rate) / static_cast<double>(device_rate == 0 ? 1 : device_rate);
  s.drift_correction = drift_correction;
  return s;
}

double output_step(double ratio, std::size_t fill, bool drift_correction) noexcept {
  if (!drift_correction) return ratio;
  // A fuller ring gives a larger step and so drains faster. Around the target of 1024, a fill of
  // 1536 gives 1.0025, 2048 gives 1.005 and 0 gives 0.995.
  double c = 1.0 + MAX_DRIFT_CORRECTION * (static_cast<double>(fill) - static_cast<double>(DRIFT_TARGET_FRAMES)) /
                       static_cast<double>(DRIFT_TARGET_FRAMES);
  c = std::clamp(c, 1.0 - MAX_DRIFT_CORRECTION, 1.0 + MAX_DRIFT_CORRECTION);
  return ratio * c;
}

// Interpolates linearly between two source frames, with phase as the position between them. At a
// step of 1.5 from phase 0, the first call returns previous; the second pops one frame, leaves
// phase at 0.5 and returns the midpoint.
Frame next_output_frame(OutputCallbackState& s, double step) noexcept {
  while (s.phase >= 1.0) {
    s.previous = s.next;
    Frame f;
    if (s.consumer.pop(f)) {
      s.next = f;
    } else {
      // A missing frame becomes silence, which the interpolation approaches gradually when the
      // step is below 1. The counter rises once per missing source frame, not once per callback.
      s.next = Frame{0.0f, 0.0f};
      // A resting engine sends nothing on purpose: that silence is no underrun.
      if (s.underruns && !s.consumer.resting()) s.underruns->fetch_add(1, std::memory_order_relaxed);
    }
    // Only whole frames are subtracted; the remaining fraction carries over, also into the next
    // callback, so no position is lost.
    s.phase -= 1.0;
  }
  const float p = static_cast<float>(s.phase);
  Frame out{s.previous.left + (s.next.left - s.previous.left) * p,
            s.previous.right + (s.next.right - s.previous.right) * p};
  s.phase += step;
  return out;
}

Result<std::unique_ptr<AudioStream>> build_output_stream(AudioHost& host, const AudioDevice& device,
                                                         const StreamConfig& config, std::uint32_t source_rate,
                                                         bool drift_correction, OutputConsumer consumer,
                                                         SharedCounter underruns, SharedFlag lost) {
  // Checked before the switch, so an unusable configuration gets its own text whatever its format.
  if (config.channels == 0 || config.sample_rate == 0) return fail(kTextInvalidOutputConfig);
#define TARVIK_BUILD(FMT)                                                                                   \
  case SampleFormat::FMT:                                                                                   \
    return build_typed<SampleFormat::FMT>(host, device, config, source_rate, drift_correction,             \
                                          std::move(consumer), std::move(underruns), std::move(lost));
  // Maps the runtime format to a template instance. Each built case returns, so the moved
  // arguments are used once.
  switch (config.format) {
    TARVIK_BUILD(I8)
    TARVIK_BUILD(I16)
    TARVIK_BUILD(I24)
    TARVIK_BUILD(I32)
    TARVIK_BUILD(I64)
    TARVIK_BUILD(U8)
    TARVIK_BUILD(U16)
    TARVIK_BUILD(U32)
    TARVIK_BUILD(U64)
    TARVIK_BUILD(F32)
    TARVIK_BUILD(F64)
    case SampleFormat::U24:
    // These formats have no OutputSample specialisation, so they leave the switch for the error
    // below.
    case SampleFormat::DsdU8:
    case SampleFormat::DsdU16:
    case SampleFormat::DsdU32:
      break;
  }
#undef TARVIK_BUILD
  return fail(std::string(kTextUnsupportedOutputFormat) + sample_format_name(config.format));
}

std::string output_description(const std::string& display_name, std::uint32_t rate, std::uint32_t channels) {
  return display_name + " \u00b7 " + std::to_string(rate) + " Hz \u00b7 " + std::to_string(channels) + " channels";
}

// The opener held so far is told to stop before its link is overwritten; afterwards nothing here
// could reach it. The source is left without a link, so its destructor stops nothing.
OutputOpener& OutputOpener::operator=(OutputOpener&& o) noexcept {
  if (this != &o) {
    request_stop();
    result = std::move(o.result);
    link = std::move(o.link);
  }
  return *this;
}

// Only asks for the stop and does not wait for the thread, which closes the device itself.
OutputOpener::~OutputOpener() { request_stop(); }

Result<OpenedOutput> open_output_device(const std::optional<std::string>& device_name, std::uint32_t source_rate,
                                        bool drift_correction, std::shared_ptr<OutputRest> link) {
  auto host = open_audio_host();
  if (!host) return fail(host.error());
  AudioHost& h = **host;

  // Resolve the device; a named device never falls back to the default.
  AudioDevice device;
  if (!device_name) {
    auto d = h.default_device(DeviceDirection::Output);
    if (!d) return fail(d.error());
    if (!*d) return fail(kTextNoDefaultOutput);
    device = std::move(**d);
  } else {
    auto list = h.devices(DeviceDirection::Output);
    if (!list) return fail(list.error());
    // Matches the device's name exactly, not the description shown to the user.
    auto it = std::find_if(list->begin(), list->end(), [&](const AudioDevice& d) { return d.name == *device_name; });
    if (it == list->end()) return fail(kTextOutputUnavailable);
    device = std::move(*it);
  }

  // Default configuration and the description of the device opened.
  auto config = h.default_output_config(device);
  if (!config) return fail(config.error());
  // Done before the description is built, so the text never starts with an empty name.
  if (device.description.empty()) device.description = device.name;
  std::string description = output_description(device.description, config->sample_rate, config->channels);

  // The ring starts with silence so the callback has data at once.
  auto ends = make_output_ring(OUTPUT_RING_FRAMES, OUTPUT_PREFILL_FRAMES, std::move(link));
  auto lost = std::make_shared<std::atomic<bool>>(false);
  auto underruns = std::make_shared<std::atomic<std::uint64_t>>(0);

  // 7-9.
  OpenedOutput out;
  // Copied before the consumer moves into the callback. The opener thread uses this copy only to
  // watch fill and rest, and the callback alone pops frames.
  out.watch = ends.consumer;
  auto stream = build_output_stream(h, device, *config, source_rate, drift_correction, std::move(ends.consumer),
                                    underruns, lost);
  if (!stream) return fail(stream.error());
  out.stream = std::move(*stream);
  out.host = std::move(*host);
  out.handle = OutputHandle{std::move(description), std::move(ends.producer), std::move(lost), std::move(underruns)};
  return out;
}

void output_opener_worker(std::optional<std::string> device_name, std::uint32_t source_rate, bool drift_correction,
                          Sender<OutputOpenResult> result, std::shared_ptr<OutputRest> link) {
  // The device callbacks run on this thread.
  if (!request_realtime(kDevicePriority)) run_at_normal_priority();
  try {
    // The link is passed as a copy because this thread still needs it for stop, rest and sleep.
    auto opened = open_output_device(device_name, source_rate, drift_correction, link);
    if (!opened) {
      (void)result.try_send(fail(opened.error()));
      return;
    }
    auto stream = std::move(opened->stream);
    auto host = std::move(opened->host);
    if (link->stop_requested()) return;  // closes the device, says nothing
    // Started before the answer is sent, so a device that opens but won't play is reported as an
    // error, not as a handle.
    if (auto played = stream->play(); !played) {
      (void)result.try_send(fail(played.error()));
      return;
    }
    g_open_streams.fetch_add(1);
    struct Count {
      ~Count() { g_open_streams.fetch_sub(1); }
    } count;
    const OutputConsumer watch = std::move(opened->watch);
    if (!result.try_send(OutputOpenResult(std::move(opened->handle)))) return;  // nobody holds the opener
    result.reset();
    // A stop from now on interrupts the pump; the guard lets go of the
    // stream before it is released, also on an exception.
    link->hold_stream(stream.get());
    struct Held {
      OutputRest& link;
      ~Held() { link.hold_stream(nullptr); }
    } held{*link};
    // While the engine rests the stream is paused once the ring has played
    // out, and this thread only looks at the server every OUTPUT_REST_POLL_MS.
    bool paused = false;
    // A stop that came before hold_stream had no stream to interrupt, but its flag is still seen
    // here before the first pump.
    while (!link->stop_requested()) {
      const bool resting = watch.resting();
      // Waits for an empty ring so that queued sound is played out. If set_paused returns false,
      // the next pass tries again.
      if (resting && !paused && watch.fill() == 0) paused = stream->set_paused(true);
      if (!resting && paused) {
        stream->set_paused(false);
        paused = false;
      }
      if (paused) {
        // Ends early on a wake or a stop. After a wake the pump below is skipped, and the next
        // pass resumes the stream.
        link->sleep(std::chrono::milliseconds(OUTPUT_REST_POLL_MS));
        // Woken: resumed first, so no request is answered from the ring while paused.
        if (watch.resting()) stream->pump(std::chrono::milliseconds(0));
      } else {
        // A lower fill after the pump means the callback took frames, for example 1024 before and
        // 512 after; took() then rings the engine's doorbell.
        const std::size_t held = watch.fill();
        stream->pump(std::chrono::milliseconds(OUTPUT_HOLD_POLL_MS));
        if (watch.fill() < held) watch.took();
      }
    }
    // request_stop interrupts the stream under the same mutex, so once this returns no stop can
    // reach the stream about to be destroyed. The guard clearing it again does no harm.
    link->hold_stream(nullptr);
    stream.reset();  // stop and release the device before the counter drops
  } catch (...) {
    (void)result.try_send(fail("An error occurred."));
  }
}

OutputOpener open_output(std::optional<std::string> device_name, std::uint32_t source_rate, bool drift_correction,
                         std::shared_ptr<Doorbell> engine_bell) {
  // Room for one result is enough, as the worker sends either a handle or an error.
  auto [tx, rx] = make_channel<OutputOpenResult>(1);
  auto link = std::make_shared<OutputRest>(std::move(engine_bell));
  Sender<OutputOpenResult> answer = tx;
  // The lambda copies link, so the thread and the returned opener share one. It is mutable so that
  // it can move its captures into the worker.
  start_answering_thread("audio-output", std::move(answer), [name = std::move(device_name), source_rate,
                                                             drift_correction, tx = std::move(tx), link]() mutable {
    output_opener_worker(std::move(name), source_rate, drift_correction, std::move(tx), std::move(link));
  });
  return OutputOpener(std::move(rx), std::move(link));
}

// Any failure returns the error alone, without the default entry already in the list.
DeviceListResult list_output_devices() {
  std::vector<DeviceEntry> list{system_default_output_entry()};
  auto host = open_audio_host();
  if (!host) return fail(host.error());
  auto devices = (*host)->devices(DeviceDirection::Output);
  if (!devices) return fail(devices.error());
  for (auto& d : *devices) {
    if (d.name.empty() || d.description.empty()) continue;  // unreadable entries are skipped
    // The description becomes the label, while the name is kept as the key that open_output_device
    // later matches.
    list.push_back(DeviceEntry{std::move(d.description), std::move(d.name), true});
  }
  return list;
}

void list_outputs_worker(Sender<DeviceListResult> sender) {
  run_at_normal_priority();  // started by the engine thread
  try {
    (void)sender.send(list_output_devices());
  } catch (...) {
    (void)sender.send(fail("An error occurred."));
  }
}

void start_output_listing(Sender<DeviceListResult> sender) {
  // Copied first, because the original sender moves into the worker's lambda.
  Sender<DeviceListResult> answer = sender;
  start_answering_thread("output-listing", std::move(answer),
                 [tx = std::move(sender)]() mutable { list_outputs_worker(std::move(tx)); });
}

// A stream still being opened, or one whose play() failed, is not counted.
std::size_t open_output_streams() noexcept { return g_open_streams.load(); }

}  // namespace tarvik
