// A stall trial: deck A plays a 1 kHz tone from a file (streamed through its
// decoder) with monitoring on and a broadcast to a private Icecast server
// through a small loopback proxy, the engine pinned to two processors; the
// whole process is stopped (SIGSTOP) for a while, and later busy loops are
// pinned to the same two processors. Prints the silences of the main sink
// (recorded from its monitor by parec, a process of its own), the gaps in
// what reached the server (logged by the proxy), the broadcast states in
// order, and the counters.
//
//   bench_stall_trial [--cores 14,15] [--seconds 100] [--stop-at 20] [--stop-for 3]
//                     [--load-at 35] [--load-for 60] [--loops 4]
//   bench_stall_trial --quick      a few seconds, unpinned, no stop and no load
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine_bench.h"
#include "engine/engine_loop.h"
#include "media/streaming.h"
#include "tests/support/icecast.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/wav_writer.h"

using namespace tarvik;
using bench::fixed;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Each accepted connection gets the next number and two threads, one per direction; just the
// client-to-server thread writes to the log. A log line is a time, the connection number, and then
// "open", "kind" with the first word of the request, or the size of a chunk. The kind is logged
// before the first size, so broadcast_gaps() knows whose chunk it reads. Line buffering keeps the
// log complete when SIGTERM ends the script.
constexpr const char* kProxy = R"PY(
import socket, sys, threading, time
listen_port, upstream_port, log = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
out = open(log, 'w', buffering=1)
lock = threading.Lock()
def note(text):
    with lock:
        out.write('%.4f %s\n' % (time.monotonic(), text))
def pump(a, b, n, up):
    first = True
    try:
        while True:
            d = a.recv(65536)
            if not d:
                break
            if up:
                if first:
                    note('%d kind %s' % (n, d.split(b' ', 1)[0].decode('ascii', 'replace')))
                    first = False
                note('%d %d' % (n, len(d)))
            b.sendall(d)
    except OSError:
        pass
    for s in (a, b):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', listen_port))
srv.listen(16)
n = 0
while True:
    c, _ = srv.accept()
    n += 1
    try:
        u = socket.create_connection(('127.0.0.1', upstream_port))
    except OSError:
        c.close()
        continue
    note('%d open' % n)
    threading.Thread(target=pump, args=(c, u, n, True), daemon=True).start()
    threading.Thread(target=pump, args=(u, c, n, False), daemon=True).start()
)PY";

// On Linux both this clock and Python's time.monotonic() read CLOCK_MONOTONIC, so the proxy's
// times and these can be subtracted from each other directly.
double now_s() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// Looks the program up in PATH and returns -1 when it can't be started. The child gets this
// process's environment and its processor mask at the moment of the call, so it matters whether a
// call stands before or after the pinning in main(). The caller has to wait for the child.
pid_t spawn(const std::vector<std::string>& args, const std::string& out_file = "") {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!out_file.empty()) posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void end_process(pid_t pid) {
  // A failed spawn() gives -1, and kill(-1) would signal every process the user may signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // There is no time limit here: the process has to end on SIGTERM. Once this returns, its output
  // file no longer grows and can be read.
  waitpid(pid, nullptr, 0);
}

// The port is left at zero in the address, so bind() lets the kernel choose one, and getsockname()
// reads it back. The socket is closed before returning so that the proxy can bind the same port.
std::uint16_t free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// A stretch of time: where it begins, in seconds from the t0 of main(), and how long it lasts. A
// stretch that began before t0 has a negative start.
struct Span {
  double at = 0, seconds = 0;
};

// Runs of whole milliseconds whose peak is under -40 dBFS (the tone is at -6).
std::vector<Span> silences(const std::filesystem::path& raw, double recording_at, double t0) {
  std::ifstream in(raw, std::ios::binary);
  std::vector<Span> out;
  // 48 mono samples at 48 kHz are one millisecond, which is also one full cycle of the 1 kHz tone.
  // Each block of steady tone therefore holds a crest, and a low peak means missing sound rather
  // than a zero crossing. An incomplete last block is dropped.
  std::vector<float> ms(48);
  std::size_t index = 0, run = 0;
  bool started = false;  // the recording begins before the tone reaches the sink
  while (in.read(reinterpret_cast<char*>(ms.data()), static_cast<std::streamsize>(ms.size() * sizeof(float)))) {
    float peak = 0;
    for (float x : ms) peak = std::max(peak, std::fabs(x));
    const bool quiet = peak < 0.01f;
    if (!quiet) started = true;
    if (started && quiet) {
      ++run;
    } else if (run > 0) {
      // Runs under 5 ms are ignored. Here index is the first loud block, so index - run is the
      // first quiet one: with the recording begun 0.3 s before t0 and blocks 2000 to 2049 quiet,
      // index is 2050 and run 50, which gives a start of 1.7 s and a length of 0.05 s.
      if (run >= 5) out.push_back({recording_at - t0 + static_cast<double>(index - run) / 1000.0, run / 1000.0});
      run = 0;
    }
    ++index;
  }
  // A silence that lasts to the end of the recording has no loud block to close it.
  if (run >= 5) out.push_back({recording_at - t0 + static_cast<double>(index - run) / 1000.0, run / 1000.0});
  return out;
}

// Gaps of over 0.5 s between two chunks of source audio reaching the proxy,
// and the connections it saw.
std::vector<Span> broadcast_gaps(const std::filesystem::path& log, double t0, double until, int& connections) {
  std::ifstream in(log);
  std::string line;
  // Negative until the first chunk of a source arrives, so the wait before it is no gap.
  double last = -1;
  std::vector<Span> out;
  std::vector<std::string> sources;  // the connections that are a source's, not a metadata update's
  connections = 0;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    double t = 0;
    std::string n, what, kind;
    ls >> t >> n >> what >> kind;
    if (what == "open") continue;
    if (what == "kind") {
      if (kind == "SOURCE") {
        sources.push_back(n);
        ++connections;
      }
      continue;
    }
    if (std::find(sources.begin(), sources.end(), n) == sources.end()) continue;
    // The last time is kept across connections, so the pause of a reconnect counts as well: with
    // t0 at 100, a last chunk of connection 1 at 120.0 and the first of connection 3 at 123.4 give
    // a gap at 20.0 of 3.4 s.
    if (last >= 0 && t - last > 0.5) out.push_back({last - t0, t - last});
    last = t;
  }
  // A broadcast that stopped and never came back shows as a gap up to the end of the trial. If no
  // source ever sent anything the list is empty, and the connection count of 0 tells that apart
  // from a smooth run.
  if (last >= 0 && until - last > 0.5) out.push_back({last - t0, until - last});
  return out;
}

double number_argument(int argc, char** argv, const char* name, double fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) {
      double v = fallback;
      // from_chars leaves v alone when the text is no number, so the fallback stands.
      std::from_chars(argv[i + 1], argv[i + 1] + std::strlen(argv[i + 1]), v);
      return v;
    }
  return fallback;
}

std::string text_argument(int argc, char** argv, const char* name, const char* fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return fallback;
}

}  // namespace

// The order matters: servers, proxy and tone are made ready before the pinning, the engine starts
// after it, the recorder runs before the deck plays, and the files are read only after their
// writers have ended.
int main(int argc, char** argv) {
  const bool quick = bench::take_quick(argc, argv);
  const std::string cores = text_argument(argc, argv, "--cores", "14,15");
  const double seconds = quick ? 4 : number_argument(argc, argv, "--seconds", 100);
  const double stop_at = number_argument(argc, argv, "--stop-at", 20), stop_for = number_argument(argc, argv, "--stop-for", 3);
  const double load_at = number_argument(argc, argv, "--load-at", 35), load_for = number_argument(argc, argv, "--load-for", 60);
  const int loops = static_cast<int>(number_argument(argc, argv, "--loops", 4));

  auto daemon = test::PulseDaemon::start({{"main", "Main", 48000, 2}}, true);
  if (!daemon) return std::fprintf(stderr, "stall_trial: %s\n", daemon.error().c_str()), 1;
  std::string error;
  auto icecast = test::IcecastServer::start({}, &error);
  if (!icecast) return std::fprintf(stderr, "stall_trial: %s\n", error.c_str()), 1;
  const std::filesystem::path dir = (*daemon)->folder();
  const auto proxy_script = dir / "proxy.py", proxy_log = dir / "proxy.log", raw = dir / "main.raw";
  std::ofstream(proxy_script) << kProxy;
  const std::uint16_t proxy_port = free_port();
  const pid_t proxy = spawn({"python3", proxy_script.string(), std::to_string(proxy_port),
                             std::to_string(icecast->port()), proxy_log.string()});
  // The tone: 1 kHz at -6 dBFS, as FLAC at 44.1 kHz when ffmpeg is at hand (the deck then resamples).
  const double tone_seconds = seconds + 20;
  std::filesystem::path tone = dir / "tone.flac";
  const std::string sine = "sine=frequency=1000:sample_rate=44100:duration=" + fixed(tone_seconds, 0);
  const pid_t ff = spawn({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", sine, "-af", "volume=0.5", "-ac", "2",
                          tone.string()});
  // Nonzero from the start, so that an ffmpeg that could not be spawned also leads to the WAV
  // file.
  int status = 1;
  if (ff > 0) waitpid(ff, &status, 0);
  if (ff <= 0 || status != 0) {
    tone = dir / "tone.wav";
    test::write_pcm16_wav(tone, static_cast<std::uint32_t>(tone_seconds * 48000), [](std::uint32_t i) {
      return static_cast<std::int16_t>(16384.0 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
    });
  }
  // Gives the script up to 2 s to start; it creates its log as it does.
  for (int i = 0; i < 100 && !std::filesystem::exists(proxy_log); ++i) std::this_thread::sleep_for(20ms);

  // From here on every thread this program starts runs on the two processors.
  cpu_set_t set;
  CPU_ZERO(&set);
  // Takes numbers separated by commas: "14,15" sets 14, then 15. Ranges are not understood, "2-5"
  // sets just 2.
  for (std::string_view rest = cores; !rest.empty();) {
    const auto comma = rest.find(',');
    int c = 0;
    std::from_chars(rest.data(), rest.data() + (comma == std::string_view::npos ? rest.size() : comma), c);
    CPU_SET(c, &set);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  // Applies to this thread and is inherited by the threads and processes it starts later, parec
  // and the helper shells among them. The proxy, already running, keeps its own mask.
  if (!quick) sched_setaffinity(0, sizeof set, &set);  // the quick run stays where the tests put it

  std::optional<EngineHandle> started = bench::start_engine_on_main("stall_trial");
  if (!started) return 1;
  EngineHandle& engine = *started;
  auto send = [&](EngineCommand c) { (void)send_audio_command(engine.commands, std::move(c)); };
  auto track = load_audio_track(tone);
  if (!track) return std::fprintf(stderr, "stall_trial: %s\n", track.error().c_str()), 1;
  send(BeginDeckLoad{0, 1});
  send(DeckLoadResult{std::move(*track), 0, 1});
  send(SetCrossfader{-1.0f});
  send(SetMonitoring{true});
  BroadcastDestination d;
  d.name = "trial";
  d.id = 1;
  // The port is the proxy's, not Icecast's, so that what the broadcast sends is logged on its way.
  d.target = {"127.0.0.1", "/trial", "source", "hackme", 128, proxy_port, false};
  send(StartBroadcast{{d}});
  EngineStatus st;
  // When the time runs out the trial goes on regardless, and the printed states show what
  // happened.
  const auto on_air_by = Clock::now() + 20s;
  while (st.broadcast_state_text != "Broadcasting" && Clock::now() < on_air_by) {
    st = bench::newest(engine, std::move(st));
    std::this_thread::sleep_for(10ms);
  }
  // Taken as the time of the first recorded sample. parec needs a moment to start, so the places
  // of the silences are approximate, while their lengths do not depend on it.
  const double recording_at = now_s();
  const pid_t recorder = spawn({"parec", "--device=main.monitor", "--format=float32le", "--channels=1",
                                "--rate=48000", "--raw", "--latency-msec=10"},
                               raw.string());
  std::this_thread::sleep_for(300ms);
  send(PlayPauseDeck{0});
  const double t0 = now_s();

  // The stop and the load, from processes of their own (this one is stopped).
  std::vector<pid_t> helpers;
  if (!quick) {
    const std::string me = std::to_string(getpid());
    // A stopped process cannot send itself SIGCONT, hence the shell. The steady clock runs on
    // meanwhile, so the stop counts towards the trial's length: by default it lasts from about 20
    // s to 23 s.
    helpers.push_back(spawn({"sh", "-c", "sleep " + fixed(stop_at, 1) + "; kill -STOP " + me + "; sleep " +
                                             fixed(stop_for, 1) + "; kill -CONT " + me}));
    // The final wait keeps this shell alive until timeout has ended the last loop, so waiting for
    // the shell waits for the whole load.
    helpers.push_back(spawn({"sh", "-c", "sleep " + fixed(load_at, 1) + "; for i in $(seq " + std::to_string(loops) +
                                             "); do taskset -c " + cores + " timeout " + fixed(load_for, 1) +
                                             " sh -c 'while :; do :; done' & done; wait"}));
  }

  std::vector<std::pair<double, std::string>> states, texts;
  // Output underruns from before this point are subtracted in the report; the deck underruns are
  // printed as they stand.
  const std::uint64_t underruns0 = bench::fresh(engine).output_underruns;
  while (now_s() - t0 < seconds) {
    st = bench::newest(engine, std::move(st));
    const double t = now_s() - t0;
    // Only changes are kept, each with the time it was first seen.
    if (states.empty() || states.back().second != st.broadcast_state_text) states.emplace_back(t, st.broadcast_state_text);
    if (texts.empty() || texts.back().second != st.status_text) texts.emplace_back(t, st.status_text);
    std::this_thread::sleep_for(20ms);
  }
  st = bench::fresh(engine);
  // Fixed before the helpers are waited for, which can take long when the load outlasts the trial.
  const double until = now_s();
  end_process(recorder);
  for (pid_t h : helpers) waitpid(h, nullptr, 0);
  end_process(proxy);

  const auto quiet = silences(raw, recording_at, t0);
  // Four bytes a sample, 48000 samples a second: 19,200,000 bytes are 100 s. Printed so that a
  // recording shorter than the trial is noticed, since missing samples are not counted as silence.
  const double recorded = std::filesystem::exists(raw) ? static_cast<double>(std::filesystem::file_size(raw)) / 4 / 48000 : 0;
  int connections = 0;
  const auto gaps = broadcast_gaps(proxy_log, t0, until, connections);
  std::printf("stall_trial: %s s on processors %s; stop %s s at %s s, %d busy loops %s s from %s s\n",
              fixed(seconds, 0).c_str(), cores.c_str(), quick ? "none" : fixed(stop_for, 1).c_str(),
              fixed(stop_at, 1).c_str(), quick ? 0 : loops, fixed(load_for, 0).c_str(), fixed(load_at, 0).c_str());
  double total = 0, longest = 0;
  std::printf("  silences of the main sink (at s, for s):");
  for (const Span& s : quiet) {
    std::printf(" %s+%s", fixed(s.at, 2).c_str(), fixed(s.seconds, 3).c_str());
    total += s.seconds;
    longest = std::max(longest, s.seconds);
  }
  std::printf("%s; %s s recorded\n", quiet.empty() ? " none" : "", fixed(recorded, 1).c_str());
  double longest_gap = 0;
  std::printf("  broadcast gaps over 0.5 s (at s, for s):");
  for (const Span& g : gaps) {
    std::printf(" %s+%s", fixed(g.at, 2).c_str(), fixed(g.seconds, 2).c_str());
    longest_gap = std::max(longest_gap, g.seconds);
  }
  std::printf("%s; source connections %d\n", gaps.empty() ? " none" : "", connections);
  std::printf("  broadcast states:");
  for (const auto& [t, s] : states) std::printf(" [%s] %s", fixed(t, 2).c_str(), s.c_str());
  std::printf("\n  status line:");
  for (const auto& [t, s] : texts) std::printf(" [%s] %s", fixed(t, 2).c_str(), s.c_str());
  std::printf("\n  output underrun frames %llu, deck underrun frames %llu, emergency interventions %llu\n",
              static_cast<unsigned long long>(st.output_underruns - underruns0),
              static_cast<unsigned long long>(st.deck_underruns), static_cast<unsigned long long>(st.limiter_events));
  std::printf("  summary: silence total %s s, longest %s s; longest broadcast gap %s s\n", fixed(total, 3).c_str(),
              fixed(longest, 3).c_str(), fixed(longest_gap, 2).c_str());
  return 0;
}
