// Start to window mapped: the program against a bare Qt Quick window.
//
//   bench_start_window          10 starts of each, alternated
//   bench_start_window 20       20 of each
//   bench_start_window --quick  2 of each
//   bench_start_window --program /other/tarvikdj   another build of the program
//   taskset -c 2,3 bench_start_window   both pinned to the same cores
//
// A private X server (Xvfb, 1280 x 1024) with a window manager (openbox) and
// a private sound server. Each start is a fresh process, the program
// (tarvikdj, on a settings folder of its own) and the bare window
// (bench/bare_window: an ApplicationWindow with a menu bar and six Controls,
// the program's style on the same software scene graph) in turn, after one
// unmeasured start of each. A start is timed from the spawn to the window
// manager mapping the process's window: the first MapNotify on the root
// window, seen through this process's own connection to the server. The
// process is then ended and waited for before the next one starts.
//
// Beside the time, what the process had used when its window was mapped:
// its CPU time (all threads, user and system, in the kernel's 10 ms ticks),
// its page faults, and the shared objects it had mapped. These depend little
// on how busy the machine is.
//
// The machine is shared: a figure is judged as a ratio of interleaved runs,
// each start of the program beside the bare window's start that follows it,
// so that a busy moment falls on one pair rather than on one side. Printed:
// each side's median [min-max], the ratio of the medians, the median
// [min-max] of the pairs' ratios, and the load average.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_common.h"
#include "tests/support/icecast.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/xvfb.h"

using namespace tarvik;
using bench::fixed;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

extern char** environ;

namespace {

struct Spread {
  double median = 0, min = 0, max = 0;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double m = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {m, v.front(), v.back()};
}

std::string shown(const Spread& s, int digits, const char* unit) {
  return fixed(s.median, digits) + unit + " [" + fixed(s.min, digits) + "-" + fixed(s.max, digits) + "]";
}

std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string one, five, fifteen;
  f >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The server's root window, told of every window mapped on it.
class MapWatch {
 public:
  static std::unique_ptr<MapWatch> open(const std::string& display) {
    auto w = std::unique_ptr<MapWatch>(new MapWatch);
    w->c_ = xcb_connect(display.c_str(), nullptr);
    if (!w->c_ || xcb_connection_has_error(w->c_)) return nullptr;
    w->root_ = xcb_setup_roots_iterator(xcb_get_setup(w->c_)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(w->c_, w->root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(w->c_);
    return w;
  }
  ~MapWatch() {
    if (c_) xcb_disconnect(c_);
  }

  // Whatever the server reported so far, dropped.
  void drain() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) std::free(e);
  }

  // When the next window was mapped; nullopt after `timeout`.
  std::optional<Clock::time_point> next_map(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
        std::free(e);
        if (mapped) return Clock::now();
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || xcb_connection_has_error(c_)) return std::nullopt;
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      (void)poll(&p, 1, static_cast<int>(left));
    }
  }

 private:
  MapWatch() = default;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
};

// What a process had used, read from /proc while it runs.
struct Usage {
  double cpu_ms = 0;
  double faults = 0;
  double libraries = 0;
};

Usage usage_of(pid_t pid) {
  Usage u;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The fields after the command's name in parentheses (which may hold spaces).
  const auto close = line.rfind(')');
  if (close != std::string::npos) {
    std::vector<std::string> f;
    std::string field;
    for (std::istringstream rest(line.substr(close + 2)); rest >> field;) f.push_back(field);
    // state=0 ... minflt=7 majflt=9 utime=11 stime=12 (man 5 proc, counted from the state).
    if (f.size() > 12) {
      u.faults = std::stod(f[7]) + std::stod(f[9]);
      u.cpu_ms = (std::stod(f[11]) + std::stod(f[12])) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> objects;
  while (std::getline(maps, line)) {
    const auto at = line.find('/');
    if (at != std::string::npos && line.find(".so", at) != std::string::npos) objects.push_back(line.substr(at));
  }
  std::sort(objects.begin(), objects.end());
  u.libraries = static_cast<double>(std::unique(objects.begin(), objects.end()) - objects.begin());
  return u;
}

struct Start {
  double ms = -1;  // spawn to mapped; negative when it never mapped
  Usage used;
};

Start one_start(const char* binary, const std::vector<std::string>& env, MapWatch& watch) {
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(binary), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  watch.drain();
  pid_t pid = -1;
  const auto spawned = Clock::now();
  const int rc = posix_spawn(&pid, binary, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {};
  const auto mapped = watch.next_map(std::chrono::seconds(20));
  Start start;
  if (mapped) start.used = usage_of(pid);
  kill(pid, SIGTERM);
  // A program that does not end in 5 s is killed.
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the server forgets the window
  if (mapped) start.ms = std::chrono::duration<double, std::milli>(*mapped - spawned).count();
  return start;
}

}  // namespace

int main(int argc, char** argv) {
  const char* program_binary = TARVIKDJ_BINARY;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) != "--program") continue;
    program_binary = argv[i + 1];
    for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
    argc -= 2;
    break;
  }
  const int starts = bench::rounds_argument(argc, argv, 10, 2);
  auto x = test::XvfbServer::start();
  if (!x) {
    std::fprintf(stderr, "bench_start_window: Xvfb: %s\n", x.error().c_str());
    return 1;
  }
  if (auto managed = (*x)->start_window_manager(); !managed) {
    std::fprintf(stderr, "bench_start_window: %s\n", managed.error().c_str());
    return 1;
  }
  auto pulse = test::PulseDaemon::start();
  if (!pulse) {
    std::fprintf(stderr, "bench_start_window: %s\n", pulse.error().c_str());
    return 1;
  }
  auto watch = MapWatch::open((*x)->display());
  if (!watch) {
    std::fprintf(stderr, "bench_start_window: no connection to %s\n", (*x)->display().c_str());
    return 1;
  }
  const fs::path root = test::make_temp_folder("bench-start-window-");
  for (const char* d : {"appdata", "home", "tmp"}) fs::create_directories(root / d);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    for (const char* dropped : {"DISPLAY=", "QT_QPA_PLATFORM=", "PULSE_SERVER=", "APPDATA=", "HOME=", "TMPDIR=",
                                "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "QT_QUICK_BACKEND=", "LD_BIND_NOW="})
      if (v.starts_with(dropped)) goto next;
    env.emplace_back(v);
  next:;
  }
  env.push_back("DISPLAY=" + (*x)->display());
  env.push_back("PULSE_SERVER=" + pulse.value()->server());
  env.push_back("APPDATA=" + (root / "appdata").string());
  env.push_back("HOME=" + (root / "home").string());
  env.push_back("TMPDIR=" + (root / "tmp").string());

  std::printf("start to window mapped, %d alternated starts of each (load %s)\n  program %s\n", starts,
              load_average().c_str(), program_binary);
  // Unmeasured: the files in the page cache, the settings written once.
  (void)one_start(program_binary, env, *watch);
  (void)one_start(BARE_WINDOW_BINARY, env, *watch);
  std::vector<double> program, bare, ratios;
  std::vector<Usage> program_used, bare_used;
  for (int i = 0; i < starts; ++i) {
    const Start ps = one_start(program_binary, env, *watch);
    const Start bs = one_start(BARE_WINDOW_BINARY, env, *watch);
    const double p = ps.ms, b = bs.ms;
    if (p < 0 || b < 0) {
      std::fprintf(stderr, "bench_start_window: %s never mapped its window\n", p < 0 ? "tarvikdj" : "the bare window");
      fs::remove_all(root);
      return 1;
    }
    std::printf("  %2d  tarvikdj %7.1f ms (cpu %4.0f ms, %5.0f faults, %3.0f libraries)   bare window %7.1f ms (cpu %4.0f ms, "
                "%5.0f faults, %3.0f libraries)   %.2fx\n",
                i + 1, p, ps.used.cpu_ms, ps.used.faults, ps.used.libraries, b, bs.used.cpu_ms, bs.used.faults,
                bs.used.libraries, p / b);
    std::fflush(stdout);
    program_used.push_back(ps.used);
    bare_used.push_back(bs.used);
    program.push_back(p);
    bare.push_back(b);
    ratios.push_back(p / b);
  }
  fs::remove_all(root);
  const Spread sp = spread(program), sb = spread(bare), sr = spread(ratios);
  std::printf("tarvikdj      %s\n", shown(sp, 1, " ms").c_str());
  std::printf("bare window   %s\n", shown(sb, 1, " ms").c_str());
  auto column = [](const std::vector<Usage>& v, double Usage::*field) {
    std::vector<double> c;
    for (const Usage& u : v) c.push_back(u.*field);
    return spread(c);
  };
  std::printf("at the map: cpu %s against %s, page faults %s against %s, libraries %s against %s\n",
              shown(column(program_used, &Usage::cpu_ms), 0, " ms").c_str(),
              shown(column(bare_used, &Usage::cpu_ms), 0, " ms").c_str(),
              shown(column(program_used, &Usage::faults), 0, "").c_str(),
              shown(column(bare_used, &Usage::faults), 0, "").c_str(),
              shown(column(program_used, &Usage::libraries), 0, "").c_str(),
              shown(column(bare_used, &Usage::libraries), 0, "").c_str());
  std::printf("ratio of the medians %sx; of each pair %s (load %s)\n", fixed(sp.median / sb.median, 2).c_str(),
              shown(sr, 2, "x").c_str(), load_average().c_str());
  return 0;
}
