// PulseAudio back end of the audio device service. See pulse.h and
// audio_devices.h. Runs on the thread that opened the host (listing threads,
// opener threads); the stream callbacks run there too, inside pump().
#include "platform/pulse.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/audio_devices.h"
#include "platform/library_calls.h"
#include "platform/pulse_calls.h"

namespace tarvik {

const char* sample_format_name(SampleFormat format) noexcept {
  switch (format) {
    case SampleFormat::I8: return "i8";
    case SampleFormat::I16: return "i16";
    case SampleFormat::I24: return "i24";
    case SampleFormat::I32: return "i32";
    case SampleFormat::I64: return "i64";
    case SampleFormat::U8: return "u8";
    case SampleFormat::U16: return "u16";
    case SampleFormat::U24: return "u24";
    case SampleFormat::U32: return "u32";
    case SampleFormat::U64: return "u64";
    case SampleFormat::F32: return "f32";
    case SampleFormat::F64: return "f64";
    case SampleFormat::DsdU8: return "dsdu8";
    case SampleFormat::DsdU16: return "dsdu16";
    case SampleFormat::DsdU32: return "dsdu32";
  }
  return "unknown";
}

namespace {

// Each call below goes to the library opened on first use (pulse_calls.h).
#define TARVIK_PULSE_CALL(name) TARVIK_LIBRARY_CALL(PulseCalls, pulse_calls, name)
TARVIK_PULSE_CALLS(TARVIK_PULSE_CALL)
#undef TARVIK_PULSE_CALL

using Clock = std::chrono::steady_clock;
// Bounds every blocking exchange with the server (connect, queries, stream
// set-up), so a hung server cannot hold a listing or opener thread forever.
constexpr auto kServerTimeout = std::chrono::seconds(5);

std::atomic<std::uint64_t> g_output_underflows{0};

struct Connection {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;

  ~Connection() {
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop) pa_mainloop_free(loop);
  }

  // One round of the loop: waits at most timeout for events, then dispatches.
  // The loop's prepare step empties its wake-up pipe, so a wake-up asked for
  // before it would be lost: with `woken` set by then, the round asks for one
  // again and returns at once.
  void iterate(std::chrono::microseconds timeout, const std::atomic<bool>* woken = nullptr) {
    if (pa_mainloop_prepare(loop, static_cast<int>(std::max<std::int64_t>(0, timeout.count()))) < 0) return;
    if (woken && woken->load(std::memory_order_acquire)) pa_mainloop_wakeup(loop);
    if (pa_mainloop_poll(loop) < 0) return;
    pa_mainloop_dispatch(loop);
  }

  std::string error_text() const {
    int e = context ? pa_context_errno(context) : PA_ERR_UNKNOWN;
    if (e == PA_OK) return kTextBackendError;
    const char* t = pa_strerror(e);
    return t && *t ? std::string(t) : std::string(kTextBackendError);
  }

  bool alive() const {
    return context && PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
  }

  // Runs the loop until the operation is done; false on time-out or when the
  // connection died.
  bool wait(pa_operation* op) {
    if (!op) return false;
    auto deadline = Clock::now() + kServerTimeout;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
      if (!alive() || Clock::now() >= deadline) {
        pa_operation_cancel(op);
        pa_operation_unref(op);
        return false;
      }
      iterate(std::chrono::milliseconds(50));
    }
    bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
  }
};

std::string connect_error_text(int e) {
  switch (e) {
    case PA_ERR_ACCESS:
    case PA_ERR_AUTHKEY: return "Permission denied. Grant the required access and retry.";
    default: return kTextHostUnavailable;
  }
}

Result<std::shared_ptr<Connection>> connect_server() {
  // Every other call follows a connection, so only this one needs the check.
  if (!pulse_calls()) return fail(kTextHostUnavailable);
  auto c = std::make_shared<Connection>();
  c->loop = pa_mainloop_new();
  if (!c->loop) return fail(kTextBackendError);
  c->context = pa_context_new(pa_mainloop_get_api(c->loop), "Tarvik DJ");
  if (!c->context) return fail(kTextBackendError);
  if (pa_context_connect(c->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return fail(connect_error_text(pa_context_errno(c->context)));
  auto deadline = Clock::now() + kServerTimeout;
  for (;;) {
    pa_context_state_t st = pa_context_get_state(c->context);
    if (st == PA_CONTEXT_READY) return c;
    if (!PA_CONTEXT_IS_GOOD(st)) return fail(connect_error_text(pa_context_errno(c->context)));
    if (Clock::now() >= deadline) return fail(kTextHostUnavailable);
    c->iterate(std::chrono::milliseconds(50));
  }
}

struct DeviceRecord {
  AudioDevice device;
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
};

struct ListQuery {
  std::vector<DeviceRecord> found;
  bool failed = false;
};

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* user) {
  auto* q = static_cast<ListQuery*>(user);
  if (eol < 0) {
    q->failed = true;
    return;
  }
  if (eol > 0 || !info || !info->name) return;
  DeviceRecord r;
  r.device.name = info->name;
  r.device.description = info->description ? info->description : info->name;
  r.device.direction = DeviceDirection::Output;
  r.rate = info->sample_spec.rate;
  r.channels = info->sample_spec.channels;
  q->found.push_back(std::move(r));
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* user) {
  auto* q = static_cast<ListQuery*>(user);
  if (eol < 0) {
    q->failed = true;
    return;
  }
  if (eol > 0 || !info || !info->name) return;
  if (info->monitor_of_sink != PA_INVALID_INDEX) return;  // a sink's monitor is not a microphone
  DeviceRecord r;
  r.device.name = info->name;
  r.device.description = info->description ? info->description : info->name;
  r.device.direction = DeviceDirection::Input;
  r.rate = info->sample_spec.rate;
  r.channels = info->sample_spec.channels;
  q->found.push_back(std::move(r));
}

struct ServerQuery {
  std::optional<std::string> default_sink;
  std::optional<std::string> default_source;
};

void on_server(pa_context*, const pa_server_info* info, void* user) {
  auto* q = static_cast<ServerQuery*>(user);
  if (!info) return;
  if (info->default_sink_name && *info->default_sink_name) q->default_sink = info->default_sink_name;
  if (info->default_source_name && *info->default_source_name) q->default_source = info->default_source_name;
}

class PulseStream final : public AudioStream {
 public:
  PulseStream(std::shared_ptr<Connection> conn, pa_stream* s, std::string device, bool output,
              std::size_t frame_bytes, std::uint32_t rate, OutputDataCallback out, InputDataCallback in,
              StreamErrorCallback err)
      : conn_(std::move(conn)),
        stream_(s),
        device_(std::move(device)),
        output_(output),
        frame_bytes_(frame_bytes),
        rate_(rate),
        out_(std::move(out)),
        in_(std::move(in)),
        err_(std::move(err)) {
    pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
    if (output_) {
      pa_stream_set_write_callback(stream_, &PulseStream::on_write, this);
      pa_stream_set_underflow_callback(stream_, &PulseStream::on_underflow, nullptr);
    } else
      pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);
  }

  ~PulseStream() override {
    closing_ = true;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    if (connected_) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    // Let the server see the disconnect before the context goes.
    if (conn_->alive()) conn_->iterate(std::chrono::microseconds(0));
  }

  Result<void> play() override {
    if (connected_) return {};
    std::uint32_t bytes_per_ms = static_cast<std::uint32_t>(frame_bytes_ * rate_ / 1000);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = output_ ? bytes_per_ms * kPulseOutputBufferMs : static_cast<std::uint32_t>(-1);
    attr.prebuf = output_ ? 0 : static_cast<std::uint32_t>(-1);  // play at once; we never let the server run dry
    attr.minreq = output_ ? bytes_per_ms * kPulseOutputRequestMs : static_cast<std::uint32_t>(-1);
    attr.fragsize = output_ ? static_cast<std::uint32_t>(-1) : bytes_per_ms * kPulseInputFragmentMs;
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                                PA_STREAM_AUTO_TIMING_UPDATE);
    int r = output_ ? pa_stream_connect_playback(stream_, device_.c_str(), &attr, flags, nullptr, nullptr)
                    : pa_stream_connect_record(stream_, device_.c_str(), &attr, flags);
    if (r < 0) return fail(conn_->error_text());
    connected_ = true;
    auto deadline = Clock::now() + kServerTimeout;
    for (;;) {
      pa_stream_state_t st = pa_stream_get_state(stream_);
      if (st == PA_STREAM_READY) {
        ready_ = true;
        return {};
      }
      if (!PA_STREAM_IS_GOOD(st)) return fail(conn_->error_text());
      if (Clock::now() >= deadline) return fail(kTextBackendError);
      conn_->iterate(std::chrono::milliseconds(20));
    }
  }

  bool set_paused(bool paused) override {
    if (!output_ || !ready_) return false;
    // The server played on into the buffer after the pause: that room gets
    // silence here, so the first request after a resume is an ordinary one
    // and does not empty the engine's ring at once.
    if (!paused) write_silence();
    pa_operation* op = pa_stream_cork(stream_, paused ? 1 : 0, nullptr, nullptr);
    if (!op) return false;
    pa_operation_unref(op);
    return true;
  }

  // The loop's own wake-up pipe: safe from another thread. The flag keeps an
  // interrupt that comes before the pump's wait for that wait.
  void interrupt() noexcept override {
    interrupted_.store(true, std::memory_order_release);
    pa_mainloop_wakeup(conn_->loop);
  }

  void pump(std::chrono::milliseconds max_wait) override {
    if (!conn_->alive()) {
      // The server went away: the loop has nothing left to wait on.
      report_error();
      struct timespec ts{0, static_cast<long>(std::chrono::nanoseconds(max_wait).count())};
      nanosleep(&ts, nullptr);
      return;
    }
    conn_->iterate(max_wait, &interrupted_);
    interrupted_.store(false, std::memory_order_relaxed);
    if (write_wanted_) fill();
  }

 private:
  void report_error() {
    if (!closing_ && ready_ && err_) err_();
  }

  static void on_state(pa_stream* s, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    pa_stream_state_t st = pa_stream_get_state(s);
    if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) self->report_error();
  }

  static void on_underflow(pa_stream*, void*) { g_output_underflows.fetch_add(1, std::memory_order_relaxed); }
  // The server's write requests are answered once the loop has taken all
  // that arrived, as one: after a stall the requests have piled up and only
  // their sum tells what the server played without us.
  static void on_write(pa_stream*, std::size_t, void* user) { static_cast<PulseStream*>(user)->write_wanted_ = true; }

  void fill() {
    write_wanted_ = false;
    std::size_t nbytes = pa_stream_writable_size(stream_);
    if (nbytes == static_cast<std::size_t>(-1)) return;
    // Asked for and not written is never more than the device buffer, unless
    // the server played past what we wrote (prebuf 0 plays on through a stall
    // of its own or of this thread). The excess lands behind its read
    // position and is dropped unheard: it gets silence, and only the buffer's
    // worth is taken from the engine's ring.
    std::size_t skip = 0;
    if (const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_);
        attr && attr->tlength != static_cast<std::uint32_t>(-1) && nbytes > attr->tlength) {
      skip = nbytes - attr->tlength;
      skip -= skip % frame_bytes_;
    }
    write_out(nbytes, skip);
  }

  // Writes nbytes: the first `skip` of them silence, the rest from the callback.
  void write_out(std::size_t nbytes, std::size_t skip) {
    while (nbytes >= frame_bytes_) {
      void* data = nullptr;
      std::size_t n = nbytes;
      if (pa_stream_begin_write(stream_, &data, &n) < 0 || !data) return;
      n -= n % frame_bytes_;
      if (n == 0) {
        pa_stream_cancel_write(stream_);
        return;
      }
      const std::size_t silent = std::min(skip, n);
      if (silent > 0) std::memset(data, 0, silent);
      if (n > silent) out_(static_cast<char*>(data) + silent, n - silent);
      skip -= silent;
      if (pa_stream_write(stream_, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      nbytes -= n;
    }
  }

  void write_silence() {
    conn_->iterate(std::chrono::microseconds(0));  // the requests that came meanwhile
    write_wanted_ = false;
    const std::size_t nbytes = pa_stream_writable_size(stream_);
    if (nbytes != static_cast<std::size_t>(-1)) write_out(nbytes, nbytes);
  }

  static void on_read(pa_stream* s, std::size_t, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    for (;;) {
      const void* data = nullptr;
      std::size_t n = 0;
      if (pa_stream_peek(s, &data, &n) < 0 || n == 0) return;
      if (data) self->in_(data, n);  // data null with n > 0 is a hole: skip it
      pa_stream_drop(s);
    }
  }

  std::shared_ptr<Connection> conn_;
  pa_stream* stream_;
  std::string device_;
  bool output_;
  std::size_t frame_bytes_;
  std::uint32_t rate_;
  OutputDataCallback out_;
  InputDataCallback in_;
  StreamErrorCallback err_;
  bool connected_ = false;
  bool ready_ = false;
  bool closing_ = false;
  bool write_wanted_ = false;
  std::atomic<bool> interrupted_{false};
};

class PulseHost final : public AudioHost {
 public:
  explicit PulseHost(std::shared_ptr<Connection> c) : conn_(std::move(c)) {}

  Result<std::vector<AudioDevice>> devices(DeviceDirection direction) override {
    auto recs = records(direction);
    if (!recs) return fail(recs.error());
    std::vector<AudioDevice> out;
    out.reserve(recs->size());
    for (auto& r : *recs) out.push_back(std::move(r.device));
    return out;
  }

  Result<std::optional<AudioDevice>> default_device(DeviceDirection direction) override {
    ServerQuery q;
    if (!conn_->wait(pa_context_get_server_info(conn_->context, &on_server, &q))) return fail(conn_->error_text());
    const auto& name = direction == DeviceDirection::Output ? q.default_sink : q.default_source;
    if (!name) return std::optional<AudioDevice>{};
    auto recs = records(direction);
    if (!recs) return fail(recs.error());
    for (auto& r : *recs)
      if (r.device.name == *name) return std::optional<AudioDevice>(std::move(r.device));
    return std::optional<AudioDevice>{};
  }

  Result<StreamConfig> default_output_config(const AudioDevice& device) override {
    if (device.direction != DeviceDirection::Output) return fail(kTextNotOutput);
    return config_of(device);
  }

  Result<StreamConfig> default_input_config(const AudioDevice& device) override {
    if (device.direction != DeviceDirection::Input) return fail(kTextNotInput);
    return config_of(device);
  }

  Result<std::unique_ptr<AudioStream>> build_output_stream(const AudioDevice& device, const StreamConfig& config,
                                                           OutputDataCallback data,
                                                           StreamErrorCallback error) override {
    return build(device, config, true, std::move(data), {}, std::move(error));
  }

  Result<std::unique_ptr<AudioStream>> build_input_stream(const AudioDevice& device, const StreamConfig& config,
                                                          InputDataCallback data,
                                                          StreamErrorCallback error) override {
    return build(device, config, false, {}, std::move(data), std::move(error));
  }

 private:
  Result<std::vector<DeviceRecord>> records(DeviceDirection direction) {
    ListQuery q;
    pa_operation* op = direction == DeviceDirection::Output
                           ? pa_context_get_sink_info_list(conn_->context, &on_sink, &q)
                           : pa_context_get_source_info_list(conn_->context, &on_source, &q);
    if (!conn_->wait(op) || q.failed) return fail(conn_->error_text());
    return std::move(q.found);
  }

  Result<StreamConfig> config_of(const AudioDevice& device) {
    auto recs = records(device.direction);
    if (!recs) return fail(recs.error());
    for (const auto& r : *recs) {
      if (r.device.name != device.name) continue;
      StreamConfig c;
      c.channels = r.channels;
      c.sample_rate = r.rate;
      c.format = SampleFormat::F32;  // the server converts to the device's own type
      return c;
    }
    return fail(kTextDeviceNotAvailable);
  }

  Result<std::unique_ptr<AudioStream>> build(const AudioDevice& device, const StreamConfig& config, bool output,
                                             OutputDataCallback out, InputDataCallback in,
                                             StreamErrorCallback err) {
    if (config.format != SampleFormat::F32 || config.channels == 0 || config.channels > PA_CHANNELS_MAX ||
        config.sample_rate == 0 || config.sample_rate > PA_RATE_MAX)
      return fail(kTextConfigNotSupported);
    pa_sample_spec sample_spec;
    sample_spec.format = PA_SAMPLE_FLOAT32NE;
    sample_spec.rate = config.sample_rate;
    sample_spec.channels = static_cast<std::uint8_t>(config.channels);
    pa_channel_map map;
    if (!pa_channel_map_init_auto(&map, sample_spec.channels, PA_CHANNEL_MAP_DEFAULT))
      pa_channel_map_init_extend(&map, sample_spec.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_stream* s = pa_stream_new(conn_->context, output ? "Tarvik DJ output" : "Tarvik DJ input", &sample_spec, &map);
    if (!s) return fail(conn_->error_text());
    return std::unique_ptr<AudioStream>(new PulseStream(conn_, s, device.name, output, sizeof(float) * config.channels,
                                                        config.sample_rate, std::move(out), std::move(in),
                                                        std::move(err)));
  }

  std::shared_ptr<Connection> conn_;
};

}  // namespace

namespace {

struct HostHold {
  std::mutex mutex;
  std::condition_variable released;
  bool held = false;
  Clock::time_point until;
};

HostHold& host_hold() {
  static HostHold hold;
  return hold;
}

}  // namespace

void hold_audio_hosts(std::chrono::milliseconds longest) {
  HostHold& h = host_hold();
  std::lock_guard lock(h.mutex);
  h.held = true;
  h.until = Clock::now() + longest;
}

void release_audio_hosts() {
  HostHold& h = host_hold();
  {
    std::lock_guard lock(h.mutex);
    h.held = false;
  }
  h.released.notify_all();
}

Result<std::unique_ptr<AudioHost>> open_audio_host() {
  {
    HostHold& h = host_hold();
    std::unique_lock lock(h.mutex);
    h.released.wait_until(lock, h.until, [&h] { return !h.held; });
  }
  auto c = connect_server();
  if (!c) return fail(c.error());
  return std::unique_ptr<AudioHost>(new PulseHost(std::move(*c)));
}

std::uint64_t pulse_output_underflows() noexcept { return g_output_underflows.load(std::memory_order_relaxed); }

}  // namespace tarvik
