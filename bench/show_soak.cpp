// Show soak: a whole radio show on the real engine, minute by minute.
//
//   bench_show_soak               3 minutes
//   bench_show_soak --minutes 30  the long run
//   bench_show_soak --watchers    and a watcher thread on every processor
//   bench_show_soak --quick       1 minute
//
// A private sound server with a main and a headphone null sink and a pipe
// source as the microphone; a private Icecast server with two mounts that the
// engine streams to at 128 and 320 kbit/s while two listeners record them.
// The queue crossfades generated tracks (MP3 44.1 kHz, FLAC 48 kHz, WAV
// 96 kHz) with 5 s fades and is refilled as it runs low; a cart fires every
// 20 s; 5 s of voice with ducking every minute; near the end the queue hands
// over to a manual deck whose tempo and BPM change.
//
// Every tone is a whole number of kHz, so one millisecond of any mix of them
// has a steady level: the recording of the main sink's monitor is searched
// for dips (a millisecond at least 6 dB below both the 10-20 ms before and
// after it) and each dip is put beside the nearest track or tempo change.
//
// Per minute it prints the engine's figures next to two plain sleeper threads
// in the same process (2 ms sleeps, their longest oversleep), one in the
// normal class and one in the real-time class at the engine's priority, so
// that pauses of the machine itself are seen beside ours, and the load
// average. A pause that the real-time sleeper shares is not the engine's.
// The resident size is printed each minute, with its anonymous part and the
// part shared with the sound server, beside what the heap hands out and holds
// free; what the soak itself keeps stays bounded (the recording's
// levels are searched as they come and dropped), so a rise is the engine's.
// Each render pass over 1 ms and each gap of over 15 ms between engine passes
// is listed, and each dip in the recording says whether the engine's output
// ring or the sound server's buffer of the output stream ran dry then. With
// --watchers a thread on each processor, above every audio thread, is late
// only when its processor did not run at all, and the passes and gaps are put
// beside the watcher of the processor they happened on. The watchers wake
// every processor 500 times a second, which costs the machine; leave them out
// of the run whose figures count.
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine_bench.h"
#include "engine/engine_loop.h"
#include "media/streaming.h"
#include "platform/pulse.h"
#include "util/realtime.h"
#include "tests/support/icecast.h"
#include "tests/support/pulse_daemon.h"

using namespace tarvik;
using bench::fixed;
using bench::newest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

bool sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

std::string command_text(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

void end_process(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

double load_average() {
  std::ifstream f("/proc/loadavg");
  double l = 0;
  f >> l;
  return l;
}

double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The resident size in MiB, whole and its anonymous and shared parts: the
// shared part is the sound server's memory pools as far as this process has
// touched them (its own and the server's), the rest beside them the
// libraries' pages.
struct ResidentFigures {
  double whole = 0, anonymous = 0, shared = 0;
};
ResidentFigures resident_mib() {
  ResidentFigures r;
  std::ifstream f("/proc/self/status");
  std::string key;
  double kib = 0;
  while (f >> key) {
    if (key == "VmRSS:" && f >> kib) r.whole = kib / 1024.0;
    else if (key == "RssAnon:" && f >> kib) r.anonymous = kib / 1024.0;
    else if (key == "RssShmem:" && f >> kib) r.shared = kib / 1024.0;
    f.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return r;
}

// The allocator's figures in MiB: what the heap hands out now (every arena's
// chunks in use and the blocks mapped of their own), and what its arenas
// hold free.
struct HeapFigures {
  double in_use = 0, free = 0;
};
HeapFigures heap_mib() {
  const struct mallinfo2 m = mallinfo2();
  constexpr double kMiB = 1024.0 * 1024.0;
  return {static_cast<double>(m.uordblks + m.hblkhd) / kMiB, static_cast<double>(m.fordblks) / kMiB};
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Above the device threads and the sound server's own (commonly 5).
constexpr int kWatcherPriority = 6;

// Nanoseconds on the steady clock, as the engine's records keep them.
std::uint64_t steady_ns(Clock::time_point t) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

// A plain thread that sleeps 2 ms at a time, as the engine does; its longest
// oversleep is how long this machine left a ready thread waiting.
struct Sleeper {
  // An oversleep of over half a millisecond, kept to be put beside the
  // engine's slow render passes: [woke_ns - over_ns, woke_ns] on the steady clock.
  struct Pause {
    std::uint64_t woke_ns = 0, over_ns = 0;
  };
  static constexpr std::size_t kPauses = 1 << 16;
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> worst_ns{0};
  std::atomic<bool> realtime{false};
  std::vector<Pause> pauses = std::vector<Pause>(kPauses);
  std::atomic<std::size_t> pause_count{0};
  std::thread thread;
  // cpu >= 0 keeps the thread on that processor.
  void start(int realtime_priority = 0, int cpu = -1) {
    thread = std::thread([this, realtime_priority, cpu] {
      if (cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
      }
      if (realtime_priority > 0) realtime = request_realtime(realtime_priority);
      while (!stop.load()) {
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(2ms);
        const auto woke = Clock::now();
        const auto over = std::chrono::duration_cast<std::chrono::nanoseconds>(woke - t0 - 2ms).count();
        if (over > 0) raise_counter(worst_ns, static_cast<std::uint64_t>(over));
        const std::size_t n = pause_count.load(std::memory_order_relaxed);
        if (over > 500'000 && n < kPauses) {
          pauses[n] = {steady_ns(woke), static_cast<std::uint64_t>(over)};
          pause_count.store(n + 1, std::memory_order_release);
        }
      }
    });
  }
  // How much of [from, to] this sleeper spent in an oversleep.
  double paused_ms_within(std::uint64_t from, std::uint64_t to) const {
    std::uint64_t sum = 0;
    const std::size_t n = pause_count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t a = pauses[i].woke_ns - pauses[i].over_ns, b = pauses[i].woke_ns;
      if (b > from && a < to) sum += std::min(b, to) - std::max(a, from);
    }
    return static_cast<double>(sum) / 1e6;
  }
  ~Sleeper() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

struct Dip {
  double at_s;    // seconds since the recording started
  double ms;      // how long
  double depth_db;
};

// Finds the dips in a level as it is recorded (a millisecond at least 6 dB
// below both the 10-20 ms before and after it), keeping only the last 64 ms
// of levels: a whole show's levels kept for a search at the end would grow
// this process by 16 kB a second, as steady as a leak, in the memory figures
// the show is judged by.
class DipFinder {
 public:
  static constexpr std::size_t kNear = 40, kFar = 80;  // 10 and 20 ms of hops

  explicit DipFinder(double hop_s) : hop_s_(hop_s) {}

  void add(float level) {
    ring_[count_ % kRing] = level;
    ++count_;
    advance();
  }
  // The recording ended: a dip still open ends with it.
  void finish() {
    if (in_dip_) close_dip();
  }
  std::size_t count() const { return count_; }
  const std::vector<Dip>& dips() const { return dips_; }

 private:
  static constexpr std::size_t kRing = 256;  // over 2 * kFar + 1
  float at(std::size_t i) const { return ring_[i % kRing]; }
  double mean(std::size_t a, std::size_t b) const {
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) sum += at(i);
    return sum / static_cast<double>(b - a);
  }
  // Judges each level once the 20 ms after it are in.
  void advance() {
    for (;;) {
      if (in_dip_) {
        if (dip_end_ + kFar >= count_) return;
        const float x = at(dip_end_);
        if (x >= 0.5 * ref_) {
          close_dip();
          continue;
        }
        lowest_ = std::min<double>(lowest_, x);
        ++dip_end_;
        continue;
      }
      if (next_ + kFar >= count_) return;
      const std::size_t i = next_;
      const double ref = std::min(mean(i - kFar, i - kNear), mean(i + kNear, i + kFar));
      if (ref < 0.02 || at(i) >= 0.5 * ref) {
        ++next_;
        continue;
      }
      in_dip_ = true;
      dip_start_ = dip_end_ = i;
      ref_ = ref;
      lowest_ = at(i);
    }
  }
  void close_dip() {
    dips_.push_back({static_cast<double>(dip_start_) * hop_s_,
                     static_cast<double>(dip_end_ - dip_start_) * hop_s_ * 1000.0 + 1.0,
                     20.0 * std::log10(std::max(lowest_, 1e-6) / ref_)});
    in_dip_ = false;
    next_ = dip_end_ + kFar + 1;
  }

  double hop_s_;
  float ring_[kRing] = {};
  std::size_t count_ = 0, next_ = kFar;
  bool in_dip_ = false;
  std::size_t dip_start_ = 0, dip_end_ = 0;
  double ref_ = 0, lowest_ = 0;
  std::vector<Dip> dips_;
};

// Records a sink's monitor as mono float32 and looks for dips in its level,
// one RMS value per 0.25 ms (over the last 1 ms).
struct LevelRecorder {
  static constexpr std::size_t kWindow = 48, kHop = 12;
  FILE* pipe = nullptr;
  std::thread reader;
  DipFinder levels{static_cast<double>(kHop) / 48000.0};
  Clock::time_point started;

  pid_t pid = -1;

  bool start(const std::string& sink) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const std::string device = "--device=" + sink + ".monitor";
    const char* args[] = {"parec", device.c_str(), "--format=float32le", "--channels=1", "--rate=48000",
                          "--raw", "--latency-msec=10", nullptr};
    const int rc = posix_spawnp(&pid, "parec", &actions, nullptr, const_cast<char* const*>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      return false;
    }
    pipe = fdopen(fds[0], "r");
    if (!pipe) return false;
    started = Clock::now();
    reader = std::thread([this] {
      std::vector<float> ring(kWindow, 0.0f), buf(4800);
      std::size_t n = 0;
      double sum = 0;
      for (;;) {
        const std::size_t got = std::fread(buf.data(), sizeof(float), buf.size(), pipe);
        if (got == 0) break;
        for (std::size_t i = 0; i < got; ++i, ++n) {
          const float x = buf[i];
          float& slot = ring[n % kWindow];
          sum += static_cast<double>(x) * x - static_cast<double>(slot) * slot;
          slot = x;
          if (n % kHop == kHop - 1 && n >= kWindow) levels.add(static_cast<float>(std::sqrt(std::max(sum, 0.0) / kWindow)));
        }
      }
      levels.finish();
    });
    return true;
  }
  void stop() {
    if (!pipe) return;
    kill(pid, SIGTERM);
    reader.join();
    waitpid(pid, nullptr, 0);
    std::fclose(pipe);
    pipe = nullptr;
  }
};

struct Event {
  double at_s;  // since the show started
  std::string what;
};

}  // namespace

int main(int argc, char** argv) {
  fix_allocator_thresholds();  // as the program starts
  const bool quick = bench::take_quick(argc, argv);
  int minutes = quick ? 1 : 3;
  bool with_watchers = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc)
      std::from_chars(argv[i + 1], argv[i + 1] + std::strlen(argv[i + 1]), minutes);
    if (std::strcmp(argv[i], "--watchers") == 0) with_watchers = true;
  }
  if (!quick) minutes = std::max(minutes, 2);
  const double show_s = minutes * 60.0;
  // Twenty tracks fill the queued part of the show.
  const double track_s = std::max(20.0, std::round((show_s - 60.0) / 20.0 + 5.0));
  std::printf("show_soak: %d minutes, tracks of %.0f s, load average %s at the start\n", minutes, track_s,
              fixed(load_average(), 2).c_str());

  // ---- media ----
  const std::filesystem::path media = test::make_temp_folder("tarvik-show");
  struct Track {
    const char* name;
    int rate, hz;
    const char* codec;
  };
  const Track tracks[] = {{"one.mp3", 44100, 1000, "-c:a libmp3lame -b:a 192k"},
                          {"two.flac", 48000, 2000, "-c:a flac"},
                          {"three.wav", 96000, 3000, "-c:a pcm_s16le"}};
  auto tone = [&](const std::string& name, int rate, int hz, double seconds, const std::string& codec) {
    return sh("ffmpeg -v error -y -f lavfi -i sine=frequency=" + std::to_string(hz) + ":sample_rate=" +
              std::to_string(rate) + ":duration=" + fixed(seconds, 1) + " -af volume=2.4 -ac 2 " + codec + " '" +
              (media / name).string() + "'");
  };
  for (const auto& t : tracks)
    if (!tone(t.name, t.rate, t.hz, track_s, t.codec)) return std::fprintf(stderr, "show_soak: ffmpeg failed\n"), 1;
  if (!tone("cart.wav", 48000, 5000, 1.5, "-c:a pcm_s16le") || !tone("manual.wav", 96000, 1000, 120, "-c:a pcm_s16le"))
    return std::fprintf(stderr, "show_soak: ffmpeg failed\n"), 1;

  // ---- peers ----
  // The sound server runs as a desktop one does: real-time where allowed.
  auto daemon = test::PulseDaemon::start(test::PulseDaemon::default_sinks(), true);
  if (!daemon) return std::fprintf(stderr, "show_soak: %s\n", daemon.error().c_str()), 1;
  auto& pulse = **daemon;
  const std::string fifo = (pulse.folder() / "voice.fifo").string();
  if (!pulse.pactl({"load-module", "module-pipe-source", "source_name=mic", "file=" + fifo, "format=float32le",
                    "rate=48000", "channels=1"}))
    return std::fprintf(stderr, "show_soak: no pipe source\n"), 1;
  const int mic_fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  std::string error;
  auto icecast = test::IcecastServer::start({}, &error);
  if (!icecast) return std::fprintf(stderr, "show_soak: %s\n", error.c_str()), 1;

  // ---- the engine ----
  EngineStartConfig cfg;
  cfg.output = "pulse:main";
  cfg.cue_output = "pulse:phones";
  cfg.microphone = "pulse:mic";
  cfg.master_volume = 1.0f;
  cfg.pads[0].path = media / "cart.wav";
  EngineHandle engine = spawn_audio_engine(cfg);
  auto send = [&](EngineCommand c) { (void)send_audio_command(engine.commands, std::move(c)); };
  EngineStatus st;
  const auto ready_by = Clock::now() + 15s;
  while (!(st.output_description.starts_with("Main") && st.headphone_active) && Clock::now() < ready_by) {
    st = newest(engine, std::move(st));
    std::this_thread::sleep_for(10ms);
  }
  send(SetMicrophoneEnabled{true});
  send(SetMonitoring{true});
  auto destination = [&](std::uint64_t id, const char* mount, std::uint32_t kbps) {
    BroadcastDestination d;
    d.name = mount;
    d.id = id;
    d.target = {"127.0.0.1", mount, "source", "hackme", kbps, icecast->port(), false};
    return d;
  };
  send(StartBroadcast{{destination(1, "/show128", 128), destination(2, "/show320", 320)}});
  send(SetAutomaticMetadata{true});
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 20; ++i) paths.push_back(media / tracks[i % 3].name);
  send(SetCrossfadeSeconds{5});
  send(AddToQueue{paths});
  send(StartQueue{});
  std::printf("engine thread in the real-time class: %s\n", engine.counters->realtime.load() ? "yes" : "no");

  // The microphone: silence, or 5 s of a 4 kHz voice every minute.
  std::atomic<bool> voice{false}, mic_stop{false};
  std::thread mic([&] {
    std::vector<float> chunk(480);
    std::size_t n = 0;
    auto next = Clock::now();
    while (!mic_stop) {
      for (auto& v : chunk) v = voice ? 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 4000.0 * (n++ % 48) / 48.0)) : 0.0f;
      if (mic_fd >= 0) (void)!write(mic_fd, chunk.data(), chunk.size() * sizeof(float));
      next += 10ms;
      std::this_thread::sleep_until(next);
    }
  });

  Sleeper sleeper, rt_sleeper;
  sleeper.start();
  rt_sleeper.start(kEnginePriority);
  // One watcher on each processor, above every audio thread: it is late only
  // when its processor itself did not run (the machine paused it), so a slow
  // pass or a long gap of the engine is put beside the watcher of its processor.
  std::vector<std::unique_ptr<Sleeper>> watchers;
  if (with_watchers) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &allowed)) continue;
      if (static_cast<std::size_t>(cpu) >= watchers.size()) watchers.resize(static_cast<std::size_t>(cpu) + 1);
      watchers[static_cast<std::size_t>(cpu)] = std::make_unique<Sleeper>();
      watchers[static_cast<std::size_t>(cpu)]->start(kWatcherPriority, cpu);
    }
  }
  auto watcher_paused_ms = [&watchers](int cpu, std::uint64_t from, std::uint64_t to) {
    if (cpu < 0 || static_cast<std::size_t>(cpu) >= watchers.size() || !watchers[static_cast<std::size_t>(cpu)])
      return -1.0;
    return watchers[static_cast<std::size_t>(cpu)]->paused_ms_within(from, to);
  };
  auto most_paused_watcher = [&watchers](std::uint64_t from, std::uint64_t to) {
    std::pair<int, double> most{-1, 0.0};
    for (std::size_t i = 0; i < watchers.size(); ++i)
      if (watchers[i]) {
        const double p = watchers[i]->paused_ms_within(from, to);
        if (p > most.second) most = {static_cast<int>(i), p};
      }
    return most;
  };
  LevelRecorder recorder;
  if (!recorder.start("main")) return std::fprintf(stderr, "show_soak: parec failed\n"), 1;

  // ---- the show ----
  const auto t0 = Clock::now();
  const std::uint64_t show_started_ns = steady_ns(t0);
  std::vector<Event> events;
  std::vector<pid_t> listeners;
  bool listening = false, handing_over = false, manual = false;
  double manual_at = 0, next_cart = 20, next_voice = 30, voice_until = -1;
  int tempo_step = 0;
  std::uint64_t current_id = 0;
  bool was_fading = false;
  EngineCounters& c = *engine.counters;
  c.trace_slow_renders = true;
  c.worst_pass_gap_ns.exchange(0);
  c.worst_render_ns.exchange(0);
  c.lowest_ring_fill.exchange(UINT64_MAX);
  std::uint64_t underruns0 = newest(engine, st).output_underruns, stalls0 = c.stall_blocks.load();
  std::uint64_t over1ms0 = c.renders_over_1ms.load(), slow0 = c.slow_render_count.load();
  std::uint64_t undecoded0 = c.undecoded_blocks.load(), tempo_waits0 = c.tempo_wait_blocks.load();
  double listeners_at = -1;
  double cpu0 = process_cpu_seconds();
  std::printf("real-time sleeper: %s\n", rt_sleeper.realtime.load() ? "yes" : "no (normal class)");
  std::printf("\nminute  underrun  longest pass  worst render  lowest ring  stall   waits      CPU    RSS    anon-  shared  heap     heap    sleepers' oversleep  watchers  load\n"
              "        frames    gap (ms)      pass (ms)     fill (frames) blocks  dec/tempo  (%%)    (MiB)  ymous          in use   free    normal / rt (ms)     late (ms)\n");
  struct Total {
    std::uint64_t underruns = 0, stalls = 0, over1ms = 0, undecoded = 0, tempo_waits = 0;
    double gap = 0, render = 0, sleeper = 0, rt_sleeper = 0, watchers = 0;
    std::uint64_t ring = UINT64_MAX;
  } total;
  int minute = 0;
  auto minute_start = t0;
  // When the engine's output ring ran dry, as the 20 ms polls saw it.
  std::vector<double> underrun_times;
  std::uint64_t underruns_seen = underruns0;
  // When the sound server found an output stream empty (either output).
  std::vector<double> underflow_times;
  std::uint64_t underflows_seen = pulse_output_underflows(), underflows0 = underflows_seen;
  while (seconds_since(t0) < show_s) {
    std::this_thread::sleep_for(20ms);
    st = newest(engine, std::move(st));
    const double now = seconds_since(t0);
    if (st.output_underruns > underruns_seen) {
      underruns_seen = st.output_underruns;
      underrun_times.push_back(now);
    }
    if (const std::uint64_t u = pulse_output_underflows(); u > underflows_seen) {
      underflows_seen = u;
      underflow_times.push_back(now);
    }
    if (!listening && st.broadcast_state_text == "Broadcasting") {
      for (const char* m : {"/show128", "/show320"})
        listeners.push_back(spawn({"curl", "-s", "-o", (media / (std::string(m + 1) + ".mp3")).string(),
                                   "http://127.0.0.1:" + std::to_string(icecast->port()) + m}));
      listening = true;
      listeners_at = now;
    }
    if (const auto& q = st.queue) {
      if (q->current && q->current->id != current_id) {
        current_id = q->current->id;
        events.push_back({now, "track " + std::to_string(current_id) + " on air"});
      }
      if (q->crossfading != was_fading) {
        was_fading = q->crossfading;
        events.push_back({now, was_fading ? "crossfade starts" : "crossfade ends"});
      }
      if (!handing_over && q->active && q->upcoming.size() < 5) send(AddToQueue{{paths.begin(), paths.begin() + 10}});
    }
    if (now >= next_cart) {
      send(TriggerCart{0, false});
      next_cart += 20;
    }
    if (now >= next_voice) {
      voice = true;
      voice_until = now + 5;
      next_voice += 60;
    }
    if (voice && now >= voice_until) voice = false;
    // The hand-over: the queue stops after its track; a manual deck takes the air.
    if (!handing_over && now >= show_s - track_s - 30) {
      send(SetStopAfterCurrent{true});
      handing_over = true;
    }
    if (handing_over && !manual && st.queue && !st.queue->active) {
      auto t = load_audio_track(media / "manual.wav");
      if (t) {
        send(BeginDeckLoad{0, 100});
        send(DeckLoadResult{std::move(*t), 0, 100});
        send(SetCrossfader{-1.0f});
        send(PlayPauseDeck{0});
        manual = true;
        manual_at = now;
        events.push_back({now, "hand-over to the manual deck (a gap between the two)"});
      }
    }
    if (manual) {
      static const float steps[] = {3.0f, 6.0f, -2.0f};
      if (tempo_step < 3 && now >= manual_at + 4.0 + 5.0 * tempo_step) {
        send(SetDeckTempo{0, steps[tempo_step]});
        events.push_back({now, "tempo " + fixed(steps[tempo_step], 1) + " %"});
        ++tempo_step;
      } else if (tempo_step == 3 && now >= manual_at + 20.0) {
        send(CorrectBpm{0, 128.0f, 0});
        events.push_back({now, "BPM set to 128"});
        ++tempo_step;
      }
    }
    // One line per minute.
    if (Clock::now() - minute_start >= 60s || seconds_since(t0) >= show_s) {
      const double wall = std::chrono::duration<double>(Clock::now() - minute_start).count();
      minute_start = Clock::now();
      ++minute;
      const std::uint64_t under = st.output_underruns - underruns0, stalls = c.stall_blocks.load() - stalls0;
      underruns0 = st.output_underruns;
      stalls0 += stalls;
      const std::uint64_t undecoded = c.undecoded_blocks.load() - undecoded0, tempo_waits = c.tempo_wait_blocks.load() - tempo_waits0;
      undecoded0 += undecoded;
      tempo_waits0 += tempo_waits;
      const std::string waits = std::to_string(undecoded) + "/" + std::to_string(tempo_waits);
      const double gap = static_cast<double>(c.worst_pass_gap_ns.exchange(0)) / 1e6;
      const double render = static_cast<double>(c.worst_render_ns.exchange(0)) / 1e6;
      const std::uint64_t ring = c.lowest_ring_fill.exchange(UINT64_MAX);
      const double slept = static_cast<double>(sleeper.worst_ns.exchange(0)) / 1e6;
      const double rt_slept = static_cast<double>(rt_sleeper.worst_ns.exchange(0)) / 1e6;
      double watchers_late = 0;
      for (auto& w : watchers)
        if (w) watchers_late = std::max(watchers_late, static_cast<double>(w->worst_ns.exchange(0)) / 1e6);
      const double cpu1 = process_cpu_seconds();
      const HeapFigures heap = heap_mib();
      const ResidentFigures resident = resident_mib();
      std::printf("%6d  %8llu  %12s  %12s  %11llu  %5llu  %9s  %5s  %5s  %5s  %6s  %6s  %6s  %9s / %-7s  %9s  %5s\n", minute,
                  static_cast<unsigned long long>(under), fixed(gap, 2).c_str(), fixed(render, 3).c_str(),
                  static_cast<unsigned long long>(ring), static_cast<unsigned long long>(stalls), waits.c_str(),
                  fixed((cpu1 - cpu0) / wall * 100.0, 1).c_str(), fixed(resident.whole, 1).c_str(),
                  fixed(resident.anonymous, 1).c_str(), fixed(resident.shared, 1).c_str(),
                  fixed(heap.in_use, 1).c_str(), fixed(heap.free, 1).c_str(), fixed(slept, 2).c_str(),
                  fixed(rt_slept, 2).c_str(), watchers.empty() ? "-" : fixed(watchers_late, 2).c_str(),
                  fixed(load_average(), 2).c_str());
      std::fflush(stdout);
      total.watchers = std::max(total.watchers, watchers_late);
      cpu0 = cpu1;
      total.underruns += under;
      total.stalls += stalls;
      total.undecoded += undecoded;
      total.tempo_waits += tempo_waits;
      total.gap = std::max(total.gap, gap);
      total.render = std::max(total.render, render);
      total.sleeper = std::max(total.sleeper, slept);
      total.rt_sleeper = std::max(total.rt_sleeper, rt_slept);
      total.ring = std::min(total.ring, ring);
    }
  }
  total.over1ms = c.renders_over_1ms.load() - over1ms0;
  recorder.stop();
  // What the encoder and the server still hold reaches the listeners while
  // the engine streams on; each recording is then compared with the time its
  // listener was connected, not with the whole show.
  std::this_thread::sleep_for(3s);
  const double listeners_until = seconds_since(t0);
  for (pid_t p : listeners) end_process(p);
  mic_stop = true;
  mic.join();
  const EngineStatus last = newest(engine, st);
  stop_audio_engine(engine);

  std::printf("\nwhole show: %llu underrun frames, longest pass gap %s ms, worst render pass %s ms "
              "(%llu over 1 ms of %llu blocks), lowest ring fill %llu frames, %llu stall blocks; "
              "the sleepers' longest oversleep %s ms (normal) and %s ms (real-time)%s\n",
              static_cast<unsigned long long>(total.underruns), fixed(total.gap, 2).c_str(),
              fixed(total.render, 3).c_str(), static_cast<unsigned long long>(total.over1ms),
              static_cast<unsigned long long>(c.blocks.load()), static_cast<unsigned long long>(total.ring),
              static_cast<unsigned long long>(total.stalls), fixed(total.sleeper, 2).c_str(),
              fixed(total.rt_sleeper, 2).c_str(),
              watchers.empty() ? "" : (", the processors' watchers' " + fixed(total.watchers, 2) + " ms").c_str());
  std::printf("blocks that waited, not counted as stalls: %llu for frames not decoded yet, %llu for a tempo "
              "stage's first output\n",
              static_cast<unsigned long long>(total.undecoded), static_cast<unsigned long long>(total.tempo_waits));
  // What the slow render passes did (the engine keeps the first few).
  const std::size_t slow_n = std::min<std::size_t>(c.slow_render_count.load(std::memory_order_acquire),
                                                   EngineCounters::kSlowRenderRecords);
  if (slow_n > slow0) std::printf("render passes over 1 ms (ms: microphone, mix, broadcast send, ring pushes):\n");
  for (std::size_t i = slow0; i < slow_n; ++i) {
    const auto& r = c.slow_renders[i];
    std::printf("  block %llu at %s s: %s ms (%s, %s, %s, %s), on the processor %s ms, taken off it %llu times; "
                "page faults %llu minor, %llu major; %llu commands before it%s\n",
                static_cast<unsigned long long>(r.block), fixed(static_cast<double>(r.block) * BLOCK_FRAMES / 48000.0, 1).c_str(),
                fixed(r.ns / 1e6, 3).c_str(), fixed(r.microphone_ns / 1e6, 3).c_str(), fixed(r.mix_ns / 1e6, 3).c_str(),
                fixed(r.broadcast_ns / 1e6, 3).c_str(), fixed(r.push_ns / 1e6, 3).c_str(), fixed(r.cpu_ns / 1e6, 3).c_str(),
                static_cast<unsigned long long>(r.preempted),
                static_cast<unsigned long long>(r.minor_faults), static_cast<unsigned long long>(r.major_faults),
                static_cast<unsigned long long>(r.commands), r.queue_changed ? ", the queue changed in the pass" : "");
    const double normal = sleeper.paused_ms_within(r.started_ns, r.started_ns + r.ns),
                 rt = rt_sleeper.paused_ms_within(r.started_ns, r.started_ns + r.ns);
    const std::string watcher =
        watchers.empty() ? ""
                         : ", whose watcher was late " +
                               fixed(watcher_paused_ms(r.cpu, r.started_ns, r.started_ns + r.ns), 3) + " ms of it";
    std::printf("    processor %d%s; the sleepers overslept %s ms (normal) and %s ms (real-time) of it\n", r.cpu,
                watcher.c_str(), fixed(normal, 3).c_str(), fixed(rt, 3).c_str());
  }
  const std::size_t gaps_n = std::min<std::size_t>(c.long_gap_count.load(std::memory_order_acquire),
                                                   EngineCounters::kLongGapRecords);
  if (gaps_n > 0)
    std::printf("gaps of over %s ms between engine passes (the processor it slept on, then the one it woke on):\n",
                fixed(EngineCounters::kLongGapNs / 1e6, 0).c_str());
  for (std::size_t i = 0; i < gaps_n; ++i) {
    const auto& g = c.long_gaps[i];
    const double at = static_cast<double>(g.started_ns - show_started_ns) / 1e9;
    std::string watcher;
    if (!watchers.empty()) {
      const auto most = most_paused_watcher(g.started_ns, g.started_ns + g.ns);
      watcher = "; the watcher of " + std::to_string(g.cpu_before) + " was late " +
                fixed(watcher_paused_ms(g.cpu_before, g.started_ns, g.started_ns + g.ns), 2) +
                " ms of it, the latest watcher (" + std::to_string(most.first) + ") " + fixed(most.second, 2) + " ms";
    }
    std::printf("  at %s s: %s ms, processors %d then %d%s\n", fixed(at, 1).c_str(), fixed(g.ns / 1e6, 2).c_str(),
                g.cpu_before, g.cpu_after, watcher.c_str());
  }
  std::printf("headroom: output ring %zu frames (%s ms) plus the sound server's %u ms buffer\n", OUTPUT_RING_FRAMES,
              fixed(OUTPUT_RING_FRAMES / 48.0, 1).c_str(), kPulseOutputBufferMs);
  std::printf("broadcast: %s; %s\n", last.broadcast_state_text.c_str(), last.broadcast_metadata_text.c_str());
  for (const auto& row : last.servers)
    std::printf("  %s: %s; %s\n", row.name.c_str(), row.state_text.c_str(), row.metadata_text.c_str());
  for (const char* m : {"show128", "show320"}) {
    const std::string file = (media / (std::string(m) + ".mp3")).string();
    std::string d = command_text("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "' 2>/dev/null");
    if (d.empty()) d = "none\n";
    std::printf("  /%s recorded by a listener: %s s of audio", m, d.substr(0, d.find('\n')).c_str());
    std::printf(" (connected for %s s, from %s s into the show until 3 s after it)\n",
                fixed(listeners_at < 0 ? 0.0 : listeners_until - listeners_at, 1).c_str(), fixed(listeners_at, 1).c_str());
  }

  // The recording started a moment before the show's clock; align them.
  const double offset = std::chrono::duration<double>(t0 - recorder.started).count();
  const auto& dips = recorder.levels.dips();
  int at_changes = 0, elsewhere = 0, at_hand_over = 0, with_underrun = 0, with_underflow = 0;
  std::printf("recording: %s s of the main sink's monitor, %zu dips (>= 6 dB below both sides)\n",
              fixed(static_cast<double>(recorder.levels.count()) * LevelRecorder::kHop / 48000.0, 1).c_str(), dips.size());
  for (const Dip& d : dips) {
    const double at = d.at_s - offset;
    const Event* nearest = nullptr;
    for (const Event& e : events)
      if (!nearest || std::fabs(e.at_s - at) < std::fabs(nearest->at_s - at)) nearest = &e;
    const bool near = nearest && std::fabs(nearest->at_s - at) < 0.5;
    // A dry ring is seen by the next poll, up to 20 ms (and a late poll) after.
    auto seen_then = [at](const std::vector<double>& times) {
      return std::any_of(times.begin(), times.end(), [at](double u) { return u >= at - 0.1 && u <= at + 0.3; });
    };
    const bool dry = seen_then(underrun_times), server_dry = seen_then(underflow_times);
    if (near && nearest->what.starts_with("hand-over")) ++at_hand_over;
    else if (near) ++at_changes;
    else ++elsewhere;
    if (dry) ++with_underrun;
    if (server_dry) ++with_underflow;
    std::printf("  dip at %s s: %s ms, %s dB%s%s%s%s\n", fixed(at, 3).c_str(), fixed(d.ms, 1).c_str(),
                fixed(d.depth_db, 1).c_str(), near ? ", near: " : "", near ? nearest->what.c_str() : "",
                dry ? ", the output ring ran dry" : "", server_dry ? ", the server's stream buffer ran dry" : "");
  }
  std::printf("dips at track and tempo changes: %d; elsewhere: %d; at the scripted hand-over: %d; "
              "of all of them %d where the output ring ran dry, %d where the server's stream buffer did\n",
              at_changes, elsewhere, at_hand_over, with_underrun, with_underflow);
  std::printf("the server found an output stream empty %llu times\n",
              static_cast<unsigned long long>(pulse_output_underflows() - underflows0));
  std::printf("load average %s at the end\n", fixed(load_average(), 2).c_str());
  if (mic_fd >= 0) close(mic_fd);
  test::remove_folder(media.string());
  return 0;
}
