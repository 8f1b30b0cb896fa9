// The program benchmark: the whole program offscreen on a private sound
// server, one fresh run per scenario, and what each costs.
//
//   bench_program                   3 rounds of 60 s per scenario
//   bench_program --seconds 10 --rounds 1
//   bench_program --only idle        the scenarios whose names begin so
//   bench_program --xvfb             on a private X server with a window manager
//                                    (openbox) instead of offscreen
//   bench_program --quick            1 round of 2 s per scenario, 2 s to settle
//
// Scenarios: idle (the window shown, nothing playing, measured once the
// engine had time to rest), idle after a broadcast (4 s to two servers, one
// refused, then Disconnect; measured the same way), one deck playing, both
// decks playing without and with live position and levels, the queue crossfading while it is broadcast at
// 192 kbit/s to a private Icecast server, and the same to eight mounts of
// that server at 320 kbit/s (one shared encoder). Each runs this binary again as the
// program (--child): the same start-up, loop and shutdown as tarvikdj's
// main, with a driver that acts through the window's callbacks and the
// program's command channel as the window's controls do, and that prints the
// moment each start-up and shutdown step ends. The real tarvikdj binary is
// measured idle beside it as the reference for the driver's own cost.
//
// Per scenario: the program's processor time over the run (from
// /proc/<pid>/stat: user + system, all threads) as a share of one core, split
// by thread name with the times each was scheduled in; resident memory when
// the window is first shown and at the end; start to the first frame of the
// window, step by step (on X also when the window manager mapped it); exit (the quit request to the process's end), step by
// step; for the broadcasts, the streams the server carried at the end.
// Medians over the rounds.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "app/program.h"
#include "bench/bench_common.h"
#include "app/tick.h"
#include "tests/support/icecast.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/xvfb.h"

using namespace tarvik;
namespace fs = std::filesystem;

extern char** environ;

namespace {

std::int64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

using bench::fixed;

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// ---- the child: the program with a driver ----

clockid_t g_window_thread_clock = CLOCK_THREAD_CPUTIME_ID;

// The moment, and the processor time the window's thread had used by then
// (a mark may come from the render thread).
void mark(const std::string& name) {
  timespec cpu{};
  clock_gettime(g_window_thread_clock, &cpu);
  const long long cpu_ns = static_cast<long long>(cpu.tv_sec) * 1'000'000'000 + cpu.tv_nsec;
  std::printf("mark %lld %lld %s\n", static_cast<long long>(monotonic_ns()), cpu_ns, name.c_str());
  std::fflush(stdout);
}

bool g_offscreen = true;
std::vector<std::int64_t> g_frames;  // the window's frames, when each was shown

int run_child(const std::vector<std::string>& args) {
  pthread_getcpuclockid(pthread_self(), &g_window_thread_clock);
  mark("main");
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  g_offscreen = qpa && std::string(qpa) == "offscreen";
  const std::string scenario = args.size() > 2 ? args[2] : "idle";
  std::vector<fs::path> files;
  for (std::size_t i = 3; i < args.size(); ++i) files.emplace_back(args[i]);
  const std::string host = std::getenv("BENCH_ICECAST_PORT") ? std::getenv("BENCH_ICECAST_PORT") : "";

  int argc = 1;
  char name[] = "tarvikdj";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Tarvik DJ"));
  mark("qapplication");

  // The deck loads' file dialogs pick the given files in turn.
  ScriptedDialogs dialogs;
  for (const fs::path& file : files) dialogs.answer_open({file});
  ProgramParts parts;
  parts.dialogs = &dialogs;
  parts.step_done = [](const char* step) { mark(step); };
  std::unique_ptr<QSocketNotifier> quit_request;
  std::unique_ptr<QTimer> setup;
  parts.run_loop = [&](MainWindow& w) {
    mark("19 event loop");
    // On X: the window manager has mapped the window once it is exposed.
    struct MapMark : QObject {
      bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Expose && static_cast<QWindow*>(o)->isExposed()) {
          o->removeEventFilter(this);
          mark("mapped");
        }
        return false;
      }
    };
    static MapMark map_mark;
    if (!g_offscreen) w.window()->installEventFilter(&map_mark);
    // Every frame's time, printed at the quit request: the parent counts those
    // of its measured span.
    QObject::connect(w.window(), &QQuickWindow::frameSwapped, [] { g_frames.push_back(monotonic_ns()); });
    auto shown = std::make_shared<QMetaObject::Connection>();
    *shown = QObject::connect(w.window(), &QQuickWindow::frameSwapped, [shown] {
      QObject::disconnect(*shown);
      mark("first frame");
    });
    return w.run();
  };
  parts.started = [&](Program& p) {
    MainWindow& w = p.window();
    // A line on standard input asks the program to quit, as the Quit entry does.
    quit_request = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(quit_request.get(), &QSocketNotifier::activated, [] {
      mark("quit");
      std::string line = "frames";
      for (const std::int64_t at : g_frames) line += " " + std::to_string(at);
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
      QCoreApplication::quit();
    });
    // The scenario, set up step by step as its conditions are met.
    setup = std::make_unique<QTimer>();
    setup->setInterval(50);
    auto stage = std::make_shared<int>(0);
    EngineCommandSender commands = p.tick().engine.commands;
    QObject::connect(setup.get(), &QTimer::timeout, [&, stage, commands]() mutable {
      if (!w.audio_ready()) return;
      auto done = [&] {
        setup->stop();
        mark("ready");
      };
      if (scenario == "idle") return done();
      if (scenario == "idle_after_broadcast") {
        // Two servers, one refused (nothing listens on its port), for 4 s; then
        // Disconnect, and the idle is measured after it.
        if ((*stage)++ == 0) {
          std::vector<BroadcastDestination> servers(2);
          for (int i = 0; i < 2; ++i) {
            servers[i].name = "Bench " + std::to_string(i + 1);
            servers[i].id = static_cast<std::uint64_t>(i + 1);
            servers[i].target = BroadcastTarget{"127.0.0.1", "/live", "source", "hackme", 192u,
                                                static_cast<std::uint16_t>(i == 0 ? std::atoi(host.c_str()) : 9), false};
          }
          (void)commands.send(StartBroadcast{std::move(servers)});
        } else if (*stage > 80) {
          (void)commands.send(StopBroadcast{});
          return done();
        }
        return;
      }
      if (scenario.starts_with("queue_broadcast")) {
        (void)commands.send(AddToQueue{files});
        (void)commands.send(SetMonitoring{true});
        (void)commands.send(StartQueue{});
        // One server at 192 kbit/s, or eight mounts of the one server at 320.
        const bool eight = scenario == "queue_broadcast_8x320";
        std::vector<BroadcastDestination> servers;
        for (int i = 0; i < (eight ? 8 : 1); ++i) {
          BroadcastDestination d;
          d.name = "Bench " + std::to_string(i + 1);
          d.id = static_cast<std::uint64_t>(i + 1);
          d.target = BroadcastTarget{"127.0.0.1", eight ? "/live" + std::to_string(i + 1) : "/live", "source",
                                     "hackme", eight ? 320u : 192u,
                                     static_cast<std::uint16_t>(std::atoi(host.c_str())), false};
          servers.push_back(std::move(d));
        }
        (void)commands.send(StartBroadcast{std::move(servers)});
        return done();
      }
      const int decks = scenario == "one_deck" ? 1 : 2;
      if (*stage == 0) {
        w.invoke_monitoring_toggled(true);
        for (int d = 0; d < decks; ++d) w.invoke_load_local_track(d);
        *stage = 1;
        return;
      }
      if (!w.deck_row_a().loaded || (decks == 2 && !w.deck_row_b().loaded)) return;
      for (int d = 0; d < decks; ++d) w.invoke_play_pause_deck(d);
      if (scenario == "two_decks_live") w.set_live_levels(true);
      done();
    });
    setup->start();
  };
  const Outcome outcome = run_program({"tarvikdj"}, std::move(parts));
  mark("exit");
  std::fputs(outcome.out.c_str(), stdout);
  if (outcome.failure) std::fprintf(stderr, "bench_program: %s\n", outcome.failure->c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(outcome.exit_code());
}

// ---- the parent: runs and measures ----

struct ProcStat {
  double cpu_seconds = 0.0;
  double rss_mib = 0.0;
};

ProcStat proc_stat(pid_t pid) {
  ProcStat r;
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto close = s.rfind(')');
  if (close == std::string::npos) return r;
  std::istringstream in(s.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string x; in >> x;) fields.push_back(x);
  const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
  if (fields.size() > 21) {
    r.cpu_seconds = (std::stod(fields[11]) + std::stod(fields[12])) / hz;
    r.rss_mib = std::stod(fields[21]) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
  }
  return r;
}

// Processor time and times scheduled in, by thread name (threads of one
// name summed), from schedstat.
struct ThreadTime {
  double seconds = 0.0;
  double runs = 0.0;
};
std::map<std::string, ThreadTime> thread_seconds(pid_t pid) {
  std::map<std::string, ThreadTime> out;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& t : fs::directory_iterator(tasks, ec)) {
    std::ifstream c(t.path() / "comm"), st(t.path() / "schedstat");
    std::string name;
    std::getline(c, name);
    double ns = 0, waited = 0, runs = 0;
    st >> ns >> waited >> runs;
    out[name].seconds += ns * 1e-9;
    out[name].runs += runs;
  }
  return out;
}

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output
  int in = -1;   // its standard input
  std::int64_t spawned_ns = 0;
  std::string buffer;
  std::vector<std::pair<std::string, std::int64_t>> marks;
  std::map<std::string, std::int64_t> mark_cpu;  // the marking thread's processor time
  std::vector<std::int64_t> frames;  // when the window showed each frame
};

std::string g_display;  // empty: offscreen

Child spawn_child(const std::vector<std::string>& argv, const fs::path& root) {
  Child c;
  int out[2], in[2];
  if (pipe(out) != 0 || pipe(in) != 0) return c;
  for (const char* d : {"appdata", "home", "tmp"}) fs::create_directories(root / d);
  const std::vector<std::string> env_extra = {"APPDATA=" + (root / "appdata").string(),
                                              "HOME=" + (root / "home").string(),
                                              "TMPDIR=" + (root / "tmp").string(),
                                              g_display.empty() ? "QT_QPA_PLATFORM=offscreen" : "DISPLAY=" + g_display};
  c.spawned_ns = monotonic_ns();
  c.pid = fork();
  if (c.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(in[0], STDIN_FILENO);
    close(out[0]);
    close(out[1]);
    close(in[0]);
    close(in[1]);
    for (const auto& e : env_extra) putenv(const_cast<char*>(e.c_str()));
    unsetenv("XDG_CONFIG_HOME");
    if (!g_display.empty()) unsetenv("QT_QPA_PLATFORM");
    unsetenv("XDG_DATA_HOME");
    std::vector<char*> a;
    for (const auto& x : argv) a.push_back(const_cast<char*>(x.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  close(out[1]);
  close(in[0]);
  c.out = out[0];
  c.in = in[1];
  fcntl(c.out, F_SETFL, O_NONBLOCK);
  return c;
}

// Reads what the child printed; true once a mark named `until` has come.
bool read_marks(Child& c, const std::string& until, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (const auto& m : c.marks)
      if (m.first == until) return true;
    char buf[4096];
    const ssize_t n = read(c.out, buf, sizeof buf);
    if (n > 0) {
      c.buffer.append(buf, static_cast<std::size_t>(n));
      std::size_t nl;
      while ((nl = c.buffer.find('\n')) != std::string::npos) {
        const std::string line = c.buffer.substr(0, nl);
        c.buffer.erase(0, nl + 1);
        if (line.rfind("mark ", 0) == 0) {
          std::istringstream in(line.substr(5));
          std::int64_t at = 0, cpu = 0;
          in >> at >> cpu;
          std::string name;
          std::getline(in >> std::ws, name);
          c.marks.emplace_back(name, at);
          c.mark_cpu[name] = cpu;
        } else if (line.rfind("frames", 0) == 0) {
          std::istringstream in(line.substr(6));
          for (std::int64_t at; in >> at;) c.frames.push_back(at);
        }
      }
      continue;
    }
    if (n == 0) return false;  // the child is gone
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(2000);
  }
}

struct RunResult {
  double cpu_pct = 0, rss_shown = 0, rss_end = 0, start_ms = 0, mapped_ms = 0, exit_ms = 0;
  double frames_per_s = 0;  // frames the window showed in the measured span
  std::map<std::string, double> threads_pct;
  std::map<std::string, double> threads_runs;  // times scheduled in, a second
  using Steps = std::vector<std::pair<std::string, double>>;  // in the order they ended
  Steps start_steps_ms, exit_steps_ms;
  double start_cpu_ms = 0;  // the window's thread's processor time up to the first frame
  std::map<std::string, double> start_steps_cpu_ms;  // and in each start step
  int sources = -1;  // streams the Icecast server carried at the end of the run (broadcast scenarios)
  bool ok = false;
};

std::int64_t mark_at(const Child& c, const std::string& name) {
  for (const auto& m : c.marks)
    if (m.first == name) return m.second;
  return 0;
}

RunResult run_scenario(const std::vector<std::string>& argv, const fs::path& root, int seconds, int settle_s,
                       bool driven, const std::function<int()>& count_sources) {
  RunResult r;
  fs::remove_all(root);
  Child c = spawn_child(argv, root);
  if (c.pid <= 0) return r;
  if (driven && !read_marks(c, "first frame", std::chrono::seconds(30))) {
    std::fprintf(stderr, "bench_program: %s showed no window\n", argv.size() > 2 ? argv[2].c_str() : argv[0].c_str());
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    return r;
  }
  if (driven) {
    r.rss_shown = proc_stat(c.pid).rss_mib;
    if (!read_marks(c, "ready", std::chrono::seconds(30))) {
      std::fprintf(stderr, "bench_program: the scenario did not start\n");
      kill(c.pid, SIGKILL);
      waitpid(c.pid, nullptr, 0);
      return r;
    }
  } else {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    r.rss_shown = proc_stat(c.pid).rss_mib;
  }
  std::this_thread::sleep_for(std::chrono::seconds(settle_s));
  const ProcStat a = proc_stat(c.pid);
  const auto ta = thread_seconds(c.pid);
  const auto w0 = std::chrono::steady_clock::now();
  const std::int64_t span_from = monotonic_ns();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const ProcStat b = proc_stat(c.pid);
  const auto tb = thread_seconds(c.pid);
  const std::int64_t span_to = monotonic_ns();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  r.cpu_pct = 100.0 * (b.cpu_seconds - a.cpu_seconds) / wall;
  r.rss_end = b.rss_mib;
  if (count_sources) r.sources = count_sources();
  for (const auto& [name, t] : tb) {
    const auto before = ta.find(name);
    const ThreadTime t0 = before == ta.end() ? ThreadTime{} : before->second;
    r.threads_pct[name] = 100.0 * (t.seconds - t0.seconds) / wall;
    r.threads_runs[name] = (t.runs - t0.runs) / wall;
  }

  // Exit.
  const std::int64_t asked = monotonic_ns();
  if (driven) {
    (void)!write(c.in, "q\n", 2);
  } else {
    kill(c.pid, SIGTERM);
  }
  // Read on while it ends: its list of frames may not fit in the pipe.
  int status = 0;
  while (waitpid(c.pid, &status, WNOHANG) == 0) read_marks(c, "", std::chrono::milliseconds(1));
  const std::int64_t ended = monotonic_ns();
  read_marks(c, "exit", std::chrono::milliseconds(0));
  if (span_to > span_from) {
    const auto in_span = std::count_if(c.frames.begin(), c.frames.end(),
                                       [&](std::int64_t at) { return at >= span_from && at < span_to; });
    r.frames_per_s = static_cast<double>(in_span) * 1e9 / static_cast<double>(span_to - span_from);
  }
  close(c.out);
  close(c.in);
  r.exit_ms = static_cast<double>(ended - asked) * 1e-6;
  if (driven) {
    r.start_ms = static_cast<double>(mark_at(c, "first frame") - c.spawned_ns) * 1e-6;
    r.start_cpu_ms = static_cast<double>(c.mark_cpu["first frame"]) * 1e-6;
    if (const std::int64_t mapped = mark_at(c, "mapped")) r.mapped_ms = static_cast<double>(mapped - c.spawned_ns) * 1e-6;
    std::int64_t prev = c.spawned_ns, prev_cpu = 0;
    bool in_exit = false;
    for (const auto& [name, at] : c.marks) {
      if (name == "ready") continue;
      if (name == "quit") {
        in_exit = true;
        prev = at;
        continue;
      }
      (in_exit ? r.exit_steps_ms : r.start_steps_ms).emplace_back(name, static_cast<double>(at - prev) * 1e-6);
      if (!in_exit) {
        const std::int64_t cpu = c.mark_cpu[name];
        r.start_steps_cpu_ms[name] = static_cast<double>(cpu - prev_cpu) * 1e-6;
        prev_cpu = cpu;
      }
      prev = at;
    }
    r.exit_steps_ms.emplace_back("process end", static_cast<double>(ended - mark_at(c, "exit")) * 1e-6);
  }
  r.ok = true;
  return r;
}

// The sources connected to the server, from its statistics.
int icecast_sources(const test::IcecastServer& server) {
  const std::string stats = server.admin_stats();
  int n = 0;
  for (std::size_t at = stats.find("<source mount="); at != std::string::npos; at = stats.find("<source mount=", at + 1))
    ++n;
  return n;
}

bool make_track(const fs::path& file, int hz, int seconds) {
  const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=" + std::to_string(hz) +
                          ":sample_rate=44100:duration=" + std::to_string(seconds) +
                          " -ac 2 -c:a libmp3lame -b:a 192k '" + file.string() + "'";
  return std::system(cmd.c_str()) == 0;
}

// Ordered as the child prints them.
std::vector<std::string> ordered_steps(const std::vector<RunResult>& runs, bool exit) {
  std::vector<std::string> names;
  for (const auto& r : runs)
    for (const auto& [n, v] : exit ? r.exit_steps_ms : r.start_steps_ms)
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  return names;
}

// Each step's time since the step before it; at start also the window
// thread's processor time in it (the rest is waiting: for the processor on a
// loaded machine, the disk, the display).
void print_steps(const std::vector<RunResult>& runs, bool exit) {
  for (const auto& n : ordered_steps(runs, exit)) {
    std::vector<double> v, cpu;
    for (const auto& r : runs) {
      for (const auto& [name, ms] : exit ? r.exit_steps_ms : r.start_steps_ms)
        if (name == n) v.push_back(ms);
      if (auto it = r.start_steps_cpu_ms.find(n); !exit && it != r.start_steps_cpu_ms.end()) cpu.push_back(it->second);
    }
    if (cpu.empty()) std::printf("      %-22s %8s ms\n", n.c_str(), fixed(median(v), 1).c_str());
    else std::printf("      %-22s %8s ms  %8s ms on the thread\n", n.c_str(), fixed(median(v), 1).c_str(),
                     fixed(median(cpu), 1).c_str());
  }
}

int run_parent(const std::string& self, int seconds, int rounds, const std::string& only, bool xvfb, bool quick) {
  std::unique_ptr<test::XvfbServer> x;
  if (xvfb) {
    auto started = test::XvfbServer::start();
    if (!started) {
      std::fprintf(stderr, "bench_program: Xvfb: %s\n", started.error().c_str());
      return 1;
    }
    x = std::move(*started);
    g_display = x->display();
    if (auto managed = x->start_window_manager(); !managed) {
      std::fprintf(stderr, "bench_program: %s\n", managed.error().c_str());
      return 1;
    }
  }
  auto daemon = test::PulseDaemon::start();
  if (!daemon) {
    std::fprintf(stderr, "bench_program: %s\n", daemon.error().c_str());
    return 1;
  }
  std::string error;
  test::IcecastOptions io;
  auto icecast = test::IcecastServer::start(io, &error);
  if (!icecast) {
    std::fprintf(stderr, "bench_program: Icecast: %s\n", error.c_str());
    return 1;
  }
  setenv("BENCH_ICECAST_PORT", std::to_string(icecast->port()).c_str(), 1);
  const fs::path dir = test::make_temp_folder("bench-program-");
  std::vector<std::string> tracks;
  for (int i = 0; i < 3; ++i) {
    const fs::path f = dir / ("track-" + std::to_string(i) + ".mp3");
    if (!make_track(f, 330 + 110 * i, 240)) {
      std::fprintf(stderr, "bench_program: could not make %s\n", f.c_str());
      return 1;
    }
    tracks.push_back(f.string());
  }

  struct Scenario {
    std::string name;
    std::vector<std::string> argv;
    int settle_s;
    bool driven;
  };
  std::vector<Scenario> scenarios = {
      {"idle", {self, "--child", "idle"}, 12, true},
      {"idle_after_broadcast", {self, "--child", "idle_after_broadcast"}, 12, true},
      {"one_deck", {self, "--child", "one_deck", tracks[0]}, 2, true},
      // Live position and levels beside the same two decks without them.
      {"two_decks", {self, "--child", "two_decks", tracks[0], tracks[1]}, 2, true},
      {"two_decks_live", {self, "--child", "two_decks_live", tracks[0], tracks[1]}, 2, true},
      {"queue_broadcast", {self, "--child", "queue_broadcast", tracks[0], tracks[1], tracks[2]}, 2, true},
      // The sources take a few seconds to be accepted.
      {"queue_broadcast_8x320", {self, "--child", "queue_broadcast_8x320", tracks[0], tracks[1], tracks[2]}, 6, true},
  };
#ifdef TARVIKDJ_BINARY
  scenarios.push_back({"tarvikdj idle (reference)", {TARVIKDJ_BINARY}, 12, false});
#endif
  if (!only.empty())
    std::erase_if(scenarios, [&](const Scenario& s) { return s.name.rfind(only, 0) != 0; });

  std::printf("bench_program: %d s per scenario, %d round(s), medians; CPU = share of one core; %s\n", seconds,
              rounds, xvfb ? "Xvfb with openbox" : "offscreen");
  std::map<std::string, std::vector<RunResult>> results;
  for (int round = 0; round < rounds; ++round)
    for (const auto& s : scenarios) {
      std::function<int()> sources;
      if (s.name.starts_with("queue_broadcast")) sources = [&] { return icecast_sources(*icecast); };
      auto r = run_scenario(s.argv, dir / "run", seconds, quick ? std::min(s.settle_s, 2) : s.settle_s, s.driven,
                            sources);
      if (r.ok) results[s.name].push_back(std::move(r));
    }
  for (const auto& s : scenarios) {
    const auto& runs = results[s.name];
    if (runs.empty()) {
      std::printf("  %s: no run succeeded\n", s.name.c_str());
      continue;
    }
    auto med = [&](auto field) {
      std::vector<double> v;
      for (const auto& r : runs) v.push_back(field(r));
      return median(v);
    };
    std::printf("  %s (%zu runs)\n", s.name.c_str(), runs.size());
    std::printf("    CPU                      %8s %%\n", fixed(med([](auto& r) { return r.cpu_pct; }), 2).c_str());
    std::map<std::string, bool> names;
    for (const auto& r : runs)
      for (const auto& [n, v] : r.threads_pct) names[n] = true;
    for (const auto& [n, unused] : names) {
      const double v = med([&](auto& r) {
        auto it = r.threads_pct.find(n);
        return it == r.threads_pct.end() ? 0.0 : it->second;
      });
      const double runs = med([&](auto& r) {
        auto it = r.threads_runs.find(n);
        return it == r.threads_runs.end() ? 0.0 : it->second;
      });
      if (v >= 0.01 || runs >= 1)
        std::printf("      %-22s %8s %%  %6s runs/s\n", n.c_str(), fixed(v, 2).c_str(), fixed(runs, 0).c_str());
    }
    if (s.driven)
      std::printf("    frames shown             %8s a second\n",
                  fixed(med([](auto& r) { return r.frames_per_s; }), 1).c_str());
    if (runs.front().sources >= 0)
      std::printf("    streams on the server    %8s at the end\n",
                  fixed(med([](auto& r) { return static_cast<double>(r.sources); }), 0).c_str());
    std::printf("    resident at first frame  %8s MiB, at the end %s MiB\n",
                fixed(med([](auto& r) { return r.rss_shown; }), 1).c_str(),
                fixed(med([](auto& r) { return r.rss_end; }), 1).c_str());
    if (!s.driven) continue;
    // The median, and the fastest and slowest start: one start on a busy machine can wait for a core.
    auto spread = [&](auto field) {
      double lo = field(runs.front()), hi = lo;
      for (const auto& r : runs) lo = std::min(lo, field(r)), hi = std::max(hi, field(r));
      return fixed(med(field), 1) + " ms [" + fixed(lo, 0) + "-" + fixed(hi, 0) + "]";
    };
    if (runs.front().mapped_ms > 0)
      std::printf("    start to window mapped   %s\n", spread([](auto& r) { return r.mapped_ms; }).c_str());
    std::printf("    start to first frame     %s\n", spread([](auto& r) { return r.start_ms; }).c_str());
    std::printf("      its thread's processor time %s ms of it\n",
                fixed(med([](auto& r) { return r.start_cpu_ms; }), 1).c_str());
    print_steps(runs, false);
    std::printf("    quit to process end      %8s ms\n", fixed(med([](auto& r) { return r.exit_ms; }), 1).c_str());
    print_steps(runs, true);
  }
  auto median_cpu = [&](const std::string& name) {
    std::vector<double> v;
    for (const auto& r : results[name]) v.push_back(r.cpu_pct);
    return v.empty() ? std::string("-") : fixed(median(v), 2);
  };
  if (!results["two_decks_live"].empty())
    std::printf("  two decks with live position and levels %s %% beside %s %% without\n",
                median_cpu("two_decks_live").c_str(), median_cpu("two_decks").c_str());
  if (!results["idle_after_broadcast"].empty())
    std::printf("  idle after a broadcast %s %% beside %s %% before one\n", median_cpu("idle_after_broadcast").c_str(),
                median_cpu("idle").c_str());
  test::remove_folder(dir.string());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (args.size() > 1 && args[1] == "--child") {
    fix_allocator_thresholds();  // as tarvikdj's main starts
    return run_child(args);
  }
  std::signal(SIGPIPE, SIG_IGN);
  const bool quick = std::find(args.begin(), args.end(), "--quick") != args.end();
  int seconds = quick ? 2 : 60, rounds = quick ? 1 : 3;
  std::string only;
  const bool xvfb = std::find(args.begin(), args.end(), "--xvfb") != args.end();
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--seconds") seconds = std::max(1, std::atoi(args[i + 1].c_str()));
    if (args[i] == "--rounds") rounds = std::max(1, std::atoi(args[i + 1].c_str()));
    if (args[i] == "--only") only = args[i + 1];
  }
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = 0;
  return run_parent(self, seconds, rounds, only, xvfb, quick);
}
