// Private PulseAudio daemon and monitor recorder for tests. See pulse_daemon.h.
#include "pulse_daemon.h"
#include "wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <algorithm>

namespace tarvik::test {

namespace {

// fork + exec with extra environment; stdout to out_fd (or /dev/null), stderr
// to err_fd (or /dev/null). The child dies with this process.
Result<pid_t> spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd,
                    int err_fd) {
  // The pointers refer to the strings in argv, which outlive the exec because the child gets its
  // own copy of this memory. execvp needs the closing null entry to find the end of the list.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Taken before the fork so the child can compare. If the parent dies before prctl has taken
  // effect, no death signal will ever come; getppid then differs and the child leaves by itself.
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return fail(std::string("fork failed: ") + std::strerror(errno));
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    // dup2 clears close-on-exec on the copy, so descriptors opened with O_CLOEXEC reach the new
    // program only as its standard streams.
    dup2(out_fd >= 0 ? out_fd : devnull, 1);
    dup2(err_fd >= 0 ? err_fd : devnull, 2);
    // An entry without "=" removes the variable. putenv keeps the pointer instead of copying, so
    // the strings must stay alive until the exec.
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    execvp(args[0], args.data());
    // A program that cannot be executed shows up only here, as exit status 127: spawn has already
    // returned a valid pid to the parent. _exit skips the exit handlers and stdio buffers
    // inherited from the parent.
    _exit(127);
  }
  return pid;
}

std::string status_text(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "unknown status";
}

void kill_and_reap(pid_t pid) {
  // A pid of 0 or -1 would make kill signal a whole group of processes, so an unset pid is ignored
  // here and callers need not check.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Grace of 200 rounds of 10 ms, about 2 s, before SIGKILL. A negative result means there is no
  // such child left to wait for.
  for (int i = 0; i < 200; ++i) {
    int st;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid || r < 0) return;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  int st;
  waitpid(pid, &st, 0);
}

}  // namespace

Result<std::string> run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) < 0) return fail("pipe failed");
  auto pid = spawn(argv, env, p[1], -1);
  // The parent must drop its own writing end, or the read loop below would never see end of file.
  close(p[1]);
  if (!pid) {
    close(p[0]);
    return fail(pid.error());
  }
  std::string out;
  char buf[4096];
  // Reads to end of file before waiting for the process: a child with more output than the pipe
  // holds would otherwise block in write and never exit.
  for (;;) {
    ssize_t n = read(p[0], buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(p[0]);
  int st = 0;
  while (waitpid(*pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return fail(argv[0] + " failed: " + status_text(st));
  return out;
}

// Both pipes are drained together through poll. Reading one to its end first could leave the child
// blocked on the other, full one.
Result<CapturedRun> run_captured(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) < 0) return fail("pipe failed");
  if (pipe2(err, O_CLOEXEC) < 0) {
    close(out[0]);
    close(out[1]);
    return fail("pipe failed");
  }
  auto pid = spawn(argv, env, out[1], err[1]);
  close(out[1]);
  close(err[1]);
  if (!pid) {
    close(out[0]);
    close(err[0]);
    return fail(pid.error());
  }
  CapturedRun run;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_fds = 2;
  char buf[4096];
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up can arrive while data is still in the pipe, so it only leads to another read;
      // the pipe counts as finished when read returns 0 or a real error.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips negative descriptors, so the finished pipe drops out while the other goes on.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int st = 0;
  while (waitpid(*pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(st)) run.exit_code = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) {
    run.signal = WTERMSIG(st);
    run.core_dumped = WCOREDUMP(st);
  }
  return run;
}

std::vector<NullSinkSpec> PulseDaemon::default_sinks() {
  return {{"main", "Main", 48000, 2}, {"phones", "Phones", 44100, 2}};
}

// Must match PULSE_RUNTIME_PATH in start(): the daemon's native protocol socket lies in that
// folder.
std::string PulseDaemon::server() const { return "unix:" + (dir_ / "run" / "pulse" / "native").string(); }

// The object owns the folder, and later the process, from the start, so an early return cleans up
// through the destructor. The environment has to be set before the first pactl call, which finds
// the daemon through it.
Result<std::unique_ptr<PulseDaemon>> PulseDaemon::start(const std::vector<NullSinkSpec>& sinks, bool realtime) {
  std::unique_ptr<PulseDaemon> d(new PulseDaemon);
  std::string templ = (std::filesystem::temp_directory_path() / "tarvik-pulse-XXXXXX").string();
  if (!mkdtemp(templ.data())) return fail("mkdtemp failed");
  d->dir_ = templ;
  std::error_code ec;
  for (const char* sub : {"run", "home", "config"}) {
    std::filesystem::create_directory(d->dir_ / sub, ec);
    std::filesystem::permissions(d->dir_ / sub, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
  }
  { std::ofstream(d->dir_ / "client.conf") << "autospawn = no\n"; }

  // This process's clients (our device layer, pactl, parec) reach the daemon
  // only through these.
  setenv("PULSE_SERVER", d->server().c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (d->dir_ / "run").c_str(), 1);
  setenv("PULSE_CLIENTCONFIG", (d->dir_ / "client.conf").c_str(), 1);
  setenv("PULSE_COOKIE", (d->dir_ / "cookie").c_str(), 1);

  std::vector<std::string> env = {
      "PULSE_SERVER",  // unset: the daemon must not look for another server
      "HOME=" + (d->dir_ / "home").string(),
      "XDG_CONFIG_HOME=" + (d->dir_ / "config").string(),
      "XDG_RUNTIME_DIR=" + (d->dir_ / "run").string(),
      "PULSE_RUNTIME_PATH=" + (d->dir_ / "run" / "pulse").string(),
      "PULSE_STATE_PATH=" + (d->dir_ / "home" / "state").string(),
  };
  // If the log cannot be opened, the descriptor is -1 and spawn sends the output to /dev/null
  // instead.
  int log = open((d->dir_ / "daemon.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // -n skips the default startup script, so only the socket module is loaded at first. Module
  // loading stays allowed because the sinks are added later through pactl, and the idle time of -1
  // keeps the daemon up without clients.
  auto pid = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                    realtime ? "--realtime=yes" : "--realtime=no", realtime ? "--high-priority=yes" : "--high-priority=no",
                    "--log-target=stderr", "--disallow-module-loading=no",
                    "--load=module-native-protocol-unix auth-anonymous=1"},
                   env, log, log);
  if (log >= 0) close(log);
  if (!pid) return fail(pid.error());
  d->pid_ = *pid;

  // The daemon counts as ready when "pactl info" succeeds. An early exit is noticed between tries,
  // and pid_ is reset because that process is already reaped and must not be signalled again.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (;;) {
    if (d->pactl({"info"})) break;
    int st;
    if (waitpid(d->pid_, &st, WNOHANG) == d->pid_) {
      d->pid_ = -1;
      return fail("pulseaudio ended at start: " + status_text(st));
    }
    if (std::chrono::steady_clock::now() > deadline) return fail("pulseaudio did not start in time");
    usleep(20000);
  }
  for (const auto& s : sinks) {
    auto r = d->add_sink(s);
    if (!r) return fail(r.error());
  }
  return d;
}

PulseDaemon::~PulseDaemon() {
  // Keepers go before the daemon they play to, and the folder last, once no process uses it.
  for (auto& [name, rec] : sinks_) kill_and_reap(rec.keeper);
  kill_and_reap(pid_);
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

// Passes no server argument: the inherited PULSE_SERVER, set by start(), picks the daemon.
Result<std::string> PulseDaemon::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv);
}

namespace {
// The short listing has one line per stream, so newlines are counted.
std::size_t sink_input_count(const PulseDaemon& d) {
  auto out = d.pactl({"list", "short", "sink-inputs"});
  if (!out) return 0;
  return static_cast<std::size_t>(std::count(out->begin(), out->end(), '\n'));
}
}  // namespace

PipeSource::~PipeSource() {
  if (fd >= 0) close(fd);
}

Result<std::unique_ptr<PipeSource>> PulseDaemon::add_pipe_source(std::uint32_t rate,
                                                                 const std::string& description) const {
  auto mic = std::make_unique<PipeSource>();
  mic->fifo = (dir_ / "mic.fifo").string();
  auto out = pactl({"load-module", "module-pipe-source", "source_name=mic", "file=" + mic->fifo, "format=float32le",
                    "rate=" + std::to_string(rate), "channels=1",
                    "source_properties=\"device.description='" + description + "'\""});
  if (!out) return fail(out.error());
  mic->module = static_cast<std::uint32_t>(std::stoul(*out));
  // A non-blocking open for writing fails while nobody has the fifo open for reading, so the
  // module must be loaded first.
  mic->fd = open(mic->fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (mic->fd < 0) return fail("cannot open the pipe source's fifo");
  return mic;
}

void PulseDaemon::freeze(bool frozen) const {
  // SIGTERM has no effect on a stopped process until it continues, so a daemon still frozen at
  // destruction uses up the grace period and ends by SIGKILL.
  if (pid_ > 0) ::kill(pid_, frozen ? SIGSTOP : SIGCONT);
}

// The description goes into the module arguments unquoted, so it must be a single word without
// spaces.
Result<std::uint32_t> PulseDaemon::add_sink(const NullSinkSpec& s) const {
  auto out = pactl({"load-module", "module-null-sink", "sink_name=" + s.name, "rate=" + std::to_string(s.rate),
                    "channels=" + std::to_string(s.channels),
                    "sink_properties=device.description=" + s.description});
  if (!out) return fail(out.error());
  std::uint32_t idx = 0;
  // pactl prints the module index and a newline: "23\n" gives 2, then 23, and stops at the
  // newline.
  for (char c : *out) {
    if (c < '0' || c > '9') break;
    idx = idx * 10 + static_cast<std::uint32_t>(c - '0');
  }
  // An idle null sink renders two seconds ahead, so a stream that connects
  // would wait up to that long for its first request. A silent keeper stream
  // attached while the sink is suspended holds its latency low from the start.
  std::size_t before = sink_input_count(*this);
  if (auto r = pactl({"suspend-sink", s.name, "1"}); !r) return fail(r.error());
  auto keeper = spawn({"pacat", "--playback", "-d", s.name, "--latency-msec=40", "--raw", "--format=float32le",
                       "--rate=" + std::to_string(s.rate), "--channels=" + std::to_string(s.channels), "/dev/zero"},
                      {}, -1, -1);
  if (!keeper) return fail(keeper.error());
  // Recorded before the wait, so that the keeper is still ended by the destructor if it never
  // connects.
  sinks_[s.name] = SinkRecord{idx, *keeper};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Compared with the count taken before the spawn, since other sinks have keepers too: when
  // "phones" follows "main", before is 1 and the loop ends at 2. Only then is the sink resumed.
  while (sink_input_count(*this) <= before) {
    if (std::chrono::steady_clock::now() > deadline) return fail("the keeper stream did not connect");
    usleep(5000);
  }
  if (auto r = pactl({"suspend-sink", s.name, "0"}); !r) return fail(r.error());
  return idx;
}

Result<void> PulseDaemon::remove_sink(const std::string& sink_name) const {
  auto it = sinks_.find(sink_name);
  if (it == sinks_.end()) return fail("no such sink: " + sink_name);
  // Copied because erase invalidates the iterator. The keeper is ended even if unloading fails,
  // and the failure is reported afterwards.
  SinkRecord rec = it->second;
  sinks_.erase(it);
  auto out = pactl({"unload-module", std::to_string(rec.module)});
  kill_and_reap(rec.keeper);
  if (!out) return fail(out.error());
  return {};
}

std::size_t PulseDaemon::keeper_streams() const { return sinks_.size(); }

Result<std::unique_ptr<MonitorRecording>> PulseDaemon::record_monitor(const std::string& sink_name,
                                                                     std::uint32_t rate) const {
  int p[2];
  if (pipe2(p, O_CLOEXEC) < 0) return fail("pipe failed");
  auto pid = spawn({"parec", "-d", sink_name + ".monitor", "--format=float32le", "--rate=" + std::to_string(rate), "--channels=2",
                    "--latency-msec=10", "--raw"},
                   {}, p[1], -1);
  // With the parent's copy closed, the end of parec is the end of file that lets the reader thread
  // finish.
  close(p[1]);
  if (!pid) {
    close(p[0]);
    return fail(pid.error());
  }
  std::unique_ptr<MonitorRecording> rec(new MonitorRecording);
  rec->pid_ = *pid;
  rec->fd_ = p[0];
  // The thread holds a plain pointer, which stays valid because the object lives on the heap and
  // its destructor joins the thread through stop().
  rec->reader_ = std::thread([r = rec.get()] {
    char buf[16384];
    for (;;) {
      ssize_t n = read(r->fd_, buf, sizeof buf);
      if (n > 0) {
        std::lock_guard l(r->mu_);
        r->bytes_read_.insert(r->bytes_read_.end(), buf, buf + n);
        // Published after the append, so frames() can read the count without taking the lock.
        r->bytes_.store(r->bytes_read_.size());
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    // Written once by this thread at end of file; stop() reads it only after the join, so it needs
    // no lock.
    r->samples_ = r->samples_so_far();
  });
  return rec;
}

// The order matters: ending parec closes the pipe's writer, the reader then sees end of file and
// can be joined, and only then is its descriptor closed. A repeated call, such as the
// destructor's, finds nothing left to end and returns an empty vector.
std::vector<float> MonitorRecording::stop() {
  if (pid_ > 0) {
    kill_and_reap(pid_);
    pid_ = -1;
  }
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  return std::move(samples_);
}

std::vector<float> MonitorRecording::samples_so_far() const {
  std::lock_guard l(mu_);
  // A read may end in the middle of a sample, so the division drops the incomplete tail: 10 bytes
  // give 2 floats and 8 copied bytes.
  std::vector<float> out(bytes_read_.size() / sizeof(float));
  std::memcpy(out.data(), bytes_read_.data(), out.size() * sizeof(float));
  return out;
}

bool MonitorRecording::wait_frames(std::size_t frames, std::chrono::milliseconds limit) const {
  return wait_until([&] { return this->frames() >= frames; }, limit, std::chrono::milliseconds(5));
}

std::vector<float> MonitorRecording::stop_after(std::size_t frames) {
  // EXPECT rather than ASSERT, so the recorder is stopped and the shorter recording returned even
  // after a time-out.
  EXPECT_TRUE(wait_frames(frames)) << "the recorder delivered " << this->frames() << " of " << frames << " frames";
  return stop();
}

MonitorRecording::~MonitorRecording() { stop(); }

}  // namespace tarvik::test
