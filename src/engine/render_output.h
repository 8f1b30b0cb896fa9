// Output devices for the engine: listing, opening on an opener thread, the
// 48 kHz stereo output ring, and the device callback that drains it with rate
// conversion, optional drift correction, channel mapping and sample conversion.
//
//   OutputOpener o = open_output(std::nullopt, ENGINE_RATE, false);  // engine thread, returns at once
//   if (auto r = o.result.try_recv()) ... *r is an OutputHandle or an error text
//   handle.producer.push(frame);                                      // engine thread
//   o.request_stop();                                                 // closes within a few ms
//
// Threads: open_output / list_outputs_worker start detached threads; the
// opener thread owns the device stream; output_callback runs on the device
// layer's thread (no lock, no allocation, no system call); the engine thread
// owns the OutputHandle and writes the ring. The sample conversions and the
// callback are pure and noexcept.
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "mixer/track.h"
#include "platform/audio_devices.h"
#include "util/channel.h"
#include "util/doorbell.h"
#include "util/expected.h"
#include "util/shared.h"
#include "util/spsc_ring.h"

namespace tarvik {

inline constexpr std::size_t OUTPUT_RING_FRAMES = 2048;
inline constexpr std::size_t OUTPUT_PREFILL_FRAMES = 1024;  // 21.3 ms of silence at 48 kHz
inline constexpr double MAX_DRIFT_CORRECTION = 0.005;
inline constexpr std::size_t DRIFT_TARGET_FRAMES = 1024;
inline constexpr std::uint32_t OUTPUT_HOLD_POLL_MS = 20;  // the server's requests wake it sooner
inline constexpr std::uint32_t OUTPUT_REST_POLL_MS = 250;  // a paused stream's server events

inline constexpr const char* kTextSystemDefaultOutput = "System default output";
inline constexpr const char* kTextNoDefaultOutput = "No default output device";
inline constexpr const char* kTextOutputUnavailable = "Output device unavailable";
inline constexpr const char* kTextUnsupportedOutputFormat = "Unsupported output format: ";
inline constexpr const char* kTextInvalidOutputConfig = "The device reported no channels or a sample rate of 0.";


// One row of an output (or input) device list.
struct DeviceEntry {
  std::string label;
  std::optional<std::string> device_name;  // none for the system-default entry
  bool available = true;
  friend bool operator==(const DeviceEntry&, const DeviceEntry&) = default;
};

DeviceEntry system_default_output_entry();

// ---- the output ring ----

using OutputRing = spsc_ring<Frame>;

// The link between the engine and one opener thread. The engine sets rest
// when nothing can be heard: the device callback then plays an empty ring as
// silence without counting an underrun, and the opener thread pauses the
// device stream and sleeps until the engine wakes it. Each pass of the
// device's loop that took frames rings the engine's doorbell, so the device's
// takes pace the engine. A stop request ends the opener thread's pump or sleep
// at once.
class OutputRest {
 public:
  explicit OutputRest(std::shared_ptr<Doorbell> engine_bell = nullptr)
      : bell_(engine_bell ? std::move(engine_bell) : std::make_shared<Doorbell>()) {}

  bool resting() const noexcept { return resting_.load(std::memory_order_acquire); }
  void rest() noexcept { resting_.store(true, std::memory_order_release); }
  // The engine has put the ring's prefill back before it calls this.
  void wake() {
    {
      std::lock_guard lk(mu_);
      resting_.store(false, std::memory_order_release);
    }
    woken_.notify_all();
  }
  // Opener thread: returns when woken or stopped, or after `limit`.
  void sleep(std::chrono::milliseconds limit) {
    std::unique_lock lk(mu_);
    woken_.wait_for(lk, limit, [&] { return !resting() || stop_requested(); });
  }

  // Opener thread, after a pass of the device's loop that took frames.
  void took() noexcept {
    takes_.fetch_add(1, std::memory_order_relaxed);
    bell_->ring();
  }
  // How many passes took frames (tests).
  std::uint64_t takes() const noexcept { return takes_.load(std::memory_order_relaxed); }

  // Any thread: the opener closes its device and ends, interrupting its
  // stream's pump (or its sleep) to see it.
  void request_stop() {
    {
      std::lock_guard lk(mu_);
      stop_.store(true, std::memory_order_release);
      if (stream_) stream_->interrupt();
    }
    woken_.notify_all();
  }
  bool stop_requested() const noexcept { return stop_.load(std::memory_order_acquire); }
  // Opener thread: the stream a stop must interrupt, or none before it is
  // released.
  void hold_stream(AudioStream* stream) {
    std::lock_guard lk(mu_);
    stream_ = stream;
  }

 private:
  std::shared_ptr<Doorbell> bell_;
  std::atomic<bool> resting_{false};
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> takes_{0};
  std::mutex mu_;
  std::condition_variable woken_;
  AudioStream* stream_ = nullptr;
};

// The engine's (only) writing end.
class OutputProducer {
 public:
  OutputProducer() = default;
  explicit OutputProducer(std::shared_ptr<OutputRing> r, std::shared_ptr<OutputRest> rest = nullptr)
      : ring_(std::move(r)), rest_(std::move(rest)) {}
  bool valid() const noexcept { return ring_ != nullptr; }
  // Free frame slots, with the reader's position re-read.
  std::size_t free_frames() const noexcept { return ring_ ? ring_->vacant() : 0; }
  bool push(const Frame& f) noexcept { return ring_ && ring_->push(f); }
  bool resting() const noexcept { return rest_ && rest_->resting(); }
  void rest() noexcept {
    if (rest_) rest_->rest();
  }
  // Tops the ring up to `prefill` silent frames, then wakes the device.
  void wake(std::size_t prefill);

 private:
  std::shared_ptr<OutputRing> ring_;
  std::shared_ptr<OutputRest> rest_;
};

// The device callback's (only) reading end.
class OutputConsumer {
 public:
  OutputConsumer() = default;
  explicit OutputConsumer(std::shared_ptr<OutputRing> r, std::shared_ptr<OutputRest> rest = nullptr)
      : ring_(std::move(r)), rest_(std::move(rest)) {}
  std::size_t fill() const noexcept { return ring_ ? ring_->occupied() : 0; }
  bool pop(Frame& f) noexcept { return ring_ && ring_->pop(f); }
  bool resting() const noexcept { return rest_ && rest_->resting(); }
  const std::shared_ptr<OutputRest>& rest() const noexcept { return rest_; }
  // Opener thread: the device took frames; the engine may render.
  void took() const {
    if (rest_) rest_->took();
  }

 private:
  std::shared_ptr<OutputRing> ring_;
  std::shared_ptr<OutputRest> rest_;
};

struct OutputRingEnds {
  OutputProducer producer;
  OutputConsumer consumer;
};
// A ring of `frames` frames holding `prefill` silent frames, linked by
// `rest` (a new link without).
OutputRingEnds make_output_ring(std::size_t frames = OUTPUT_RING_FRAMES,
                                std::size_t prefill = OUTPUT_PREFILL_FRAMES,
                                std::shared_ptr<OutputRest> rest = nullptr);

// ---- sample conversions (x nominally -1..1) ----
// Integers: scale, truncate toward zero, saturate; NaN gives 0 (mid value for
// unsigned types, which are the signed value plus half their range).

namespace detail {
template <typename I>
constexpr I scale_truncate(float x, double scale) noexcept {
  if (std::isnan(x)) return 0;
  double v = static_cast<double>(x) * scale;
  if (v >= scale) return std::numeric_limits<I>::max();
  if (v <= -scale) return std::numeric_limits<I>::min();
  return static_cast<I>(v);  // truncates toward zero
}
}  // namespace detail

inline std::int8_t sample_to_i8(float x) noexcept { return detail::scale_truncate<std::int8_t>(x, 128.0); }
inline std::uint8_t sample_to_u8(float x) noexcept {
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(sample_to_i8(x)) ^ 0x80u);
}
inline std::int16_t sample_to_i16(float x) noexcept { return detail::scale_truncate<std::int16_t>(x, 32768.0); }
inline std::uint16_t sample_to_u16(float x) noexcept {
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(sample_to_i16(x)) ^ 0x8000u);
}
// A 24-bit value in a 32-bit container.
inline std::int32_t sample_to_i24(float x) noexcept {
  std::int32_t v = detail::scale_truncate<std::int32_t>(x, 8388608.0);
  if (v > 8388607) return 8388607;
  if (v < -8388608) return -8388608;
  return v;
}
inline std::int32_t sample_to_i32(float x) noexcept { return detail::scale_truncate<std::int32_t>(x, 2147483648.0); }
inline std::uint32_t sample_to_u32(float x) noexcept {
  return static_cast<std::uint32_t>(sample_to_i32(x)) ^ 0x80000000u;
}
inline std::int64_t sample_to_i64(float x) noexcept {
  return detail::scale_truncate<std::int64_t>(x, 9223372036854775808.0);
}
inline std::uint64_t sample_to_u64(float x) noexcept {
  return static_cast<std::uint64_t>(sample_to_i64(x)) ^ 0x8000000000000000ull;
}
inline float sample_to_f32(float x) noexcept { return x; }
inline double sample_to_f64(float x) noexcept { return static_cast<double>(x); }

// The eleven device sample types with a callback instance.
template <SampleFormat F>
struct OutputSample;
#define TARVIK_OUTPUT_SAMPLE(FMT, TYPE, FN)                                \
  template <>                                                              \
  struct OutputSample<SampleFormat::FMT> {                                 \
    using type = TYPE;                                                     \
    static TYPE convert(float x) noexcept { return FN(x); }                \
  };
TARVIK_OUTPUT_SAMPLE(I8, std::int8_t, sample_to_i8)
TARVIK_OUTPUT_SAMPLE(U8, std::uint8_t, sample_to_u8)
TARVIK_OUTPUT_SAMPLE(I16, std::int16_t, sample_to_i16)
TARVIK_OUTPUT_SAMPLE(U16, std::uint16_t, sample_to_u16)
TARVIK_OUTPUT_SAMPLE(I24, std::int32_t, sample_to_i24)
TARVIK_OUTPUT_SAMPLE(I32, std::int32_t, sample_to_i32)
TARVIK_OUTPUT_SAMPLE(U32, std::uint32_t, sample_to_u32)
TARVIK_OUTPUT_SAMPLE(I64, std::int64_t, sample_to_i64)
TARVIK_OUTPUT_SAMPLE(U64, std::uint64_t, sample_to_u64)
TARVIK_OUTPUT_SAMPLE(F32, float, sample_to_f32)
TARVIK_OUTPUT_SAMPLE(F64, double, sample_to_f64)
#undef TARVIK_OUTPUT_SAMPLE

// ---- the device callback ----

struct OutputCallbackState {
  OutputConsumer consumer;
  SharedCounter underruns;
  std::uint32_t channels = 2;  // at least 1
  double ratio = 1.0;          // source frames per device frame
  double phase = 0.0;          // below 1.0 after each advance
  Frame previous{};
  Frame next{};
  bool drift_correction = false;
};

OutputCallbackState make_output_callback_state(OutputConsumer consumer, SharedCounter underruns,
                                               std::uint32_t channels, std::uint32_t source_rate,
                                               std::uint32_t device_rate, bool drift_correction);

// The step for one callback: ratio, trimmed by up to +/-0.5 % toward a ring
// holding DRIFT_TARGET_FRAMES when drift correction is on.
double output_step(double ratio, std::size_t fill, bool drift_correction) noexcept;

// Produces the next device frame (before channel mapping) and advances.
Frame next_output_frame(OutputCallbackState& s, double step) noexcept;

// Fills the whole interleaved buffer of the device's sample type.
template <SampleFormat F>
void output_callback(OutputCallbackState& s, std::span<typename OutputSample<F>::type> buffer) noexcept {
  using T = typename OutputSample<F>::type;
  const double step = output_step(s.ratio, s.drift_correction ? s.consumer.fill() : 0, s.drift_correction);
  const std::size_t ch = s.channels == 0 ? 1 : s.channels;
  for (std::size_t i = 0; i < buffer.size(); i += ch) {
    Frame f = next_output_frame(s, step);
    std::size_t n = std::min(ch, buffer.size() - i);
    if (ch == 1) {
      buffer[i] = OutputSample<F>::convert((f.left + f.right) * 0.5f);
      continue;
    }
    const T zero = OutputSample<F>::convert(0.0f);
    for (std::size_t c = 0; c < n; ++c)
      buffer[i + c] = c == 0 ? OutputSample<F>::convert(f.left) : c == 1 ? OutputSample<F>::convert(f.right) : zero;
  }
}

// Sets lost; the kind of error makes no difference.
inline void mark_output_lost(const SharedFlag& lost) noexcept {
  if (lost) lost->store(true, std::memory_order_release);
}

// Builds the (not yet started) stream for one sample type; fails with the
// layer's text, or for a device that reports no channels or a zero rate.
Result<std::unique_ptr<AudioStream>> build_output_stream(AudioHost& host, const AudioDevice& device,
                                                         const StreamConfig& config, std::uint32_t source_rate,
                                                         bool drift_correction, OutputConsumer consumer,
                                                         SharedCounter underruns, SharedFlag lost);

// ---- opening and listing ----

struct OutputHandle {
  std::string description;  // "{name} · {rate} Hz · {channels} channels"
  OutputProducer producer;
  SharedFlag lost;
  SharedCounter underruns;
};

std::string output_description(const std::string& display_name, std::uint32_t rate, std::uint32_t channels);

using OutputOpenResult = Result<OutputHandle>;

// The engine's handle on one opener thread. Releasing it stops the opener,
// so a device is never left open by an opener that nobody holds.
struct OutputOpener {
  Receiver<OutputOpenResult> result;
  std::shared_ptr<OutputRest> link;
  OutputOpener() = default;
  OutputOpener(Receiver<OutputOpenResult> r, std::shared_ptr<OutputRest> l)
      : result(std::move(r)), link(std::move(l)) {}
  OutputOpener(OutputOpener&&) noexcept = default;
  OutputOpener& operator=(OutputOpener&& o) noexcept;
  ~OutputOpener();
  // The device closes within a few milliseconds, also while it is paused.
  void request_stop() {
    if (link) link->request_stop();
  }
};

struct OpenedOutput {
  std::unique_ptr<AudioHost> host;
  std::unique_ptr<AudioStream> stream;
  OutputHandle handle;
  OutputConsumer watch;  // the ring's fill and rest, for the opener thread
};

// Blocking; opener thread only.
Result<OpenedOutput> open_output_device(const std::optional<std::string>& device_name, std::uint32_t source_rate,
                                        bool drift_correction, std::shared_ptr<OutputRest> link = nullptr);

// Returns at once; the detached opener thread answers on result. The device's
// takes ring `engine_bell` (the engine's wait for its next take).
OutputOpener open_output(std::optional<std::string> device_name, std::uint32_t source_rate, bool drift_correction,
                         std::shared_ptr<Doorbell> engine_bell = nullptr);

void output_opener_worker(std::optional<std::string> device_name, std::uint32_t source_rate, bool drift_correction,
                          Sender<OutputOpenResult> result, std::shared_ptr<OutputRest> link);

using DeviceListResult = Result<std::vector<DeviceEntry>>;

// Blocking; listing thread only. Headed by the system-default entry.
DeviceListResult list_output_devices();
void list_outputs_worker(Sender<DeviceListResult> sender);
// Starts list_outputs_worker on a detached thread.
void start_output_listing(Sender<DeviceListResult> sender);

// Device streams currently held open by opener threads (tests and shutdown checks).
std::size_t open_output_streams() noexcept;

}  // namespace tarvik
