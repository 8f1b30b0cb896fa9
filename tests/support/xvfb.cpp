// Private Xvfb for tests. See xvfb.h.
#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tarvik::test {

namespace {
constexpr int kStartTimeoutMs = 20000;  // a loaded machine starts it slowly

// fork() for a helper program: in the child (0 returned) it dies with this
// process and reads and writes nothing of its terminal.
pid_t fork_quiet_child() {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  const int devnull = open("/dev/null", O_RDWR);
  dup2(devnull, 0);
  dup2(devnull, 1);
  dup2(devnull, 2);
  return 0;
}

void end_child(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    int status;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || r < 0) return;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  int status;
  waitpid(pid, &status, 0);
}
}  // namespace

Result<std::unique_ptr<XvfbServer>> XvfbServer::start() {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) < 0) return fail(std::string("pipe failed: ") + std::strerror(errno));
  const pid_t pid = fork_quiet_child();
  if (pid < 0) return fail(std::string("fork failed: ") + std::strerror(errno));
  if (pid == 0) {
    dup2(ready[1], 3);  // without O_CLOEXEC: Xvfb writes its display number here
    // -noreset: by default the server resets when its last client leaves, and
    // a client that connects during the reset is refused. The accessibility
    // bus launcher can connect and leave just before the program starts.
    const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen", "0", "1280x1024x24",
                          "-nolisten", "tcp",        "-noreset", nullptr};
    execvp(argv[0], const_cast<char**>(argv));
    _exit(127);
  }
  close(ready[1]);
  auto server = std::unique_ptr<XvfbServer>(new XvfbServer);
  server->pid_ = pid;
  std::string number;
  pollfd p{ready[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos) {
    if (poll(&p, 1, kStartTimeoutMs) <= 0) break;
    char buf[32];
    const ssize_t n = read(ready[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  close(ready[0]);
  if (number.find('\n') == std::string::npos) return fail("Xvfb did not start (is the xvfb package installed?)");
  server->number_ = std::stoi(number);
  return server;
}

XvfbServer::~XvfbServer() {
  if (window_manager_ > 0) end_child(window_manager_);
  if (pid_ > 0) end_child(pid_);
}

Result<void> XvfbServer::start_window_manager() {
  const std::string shown = display();
  window_manager_ = fork_quiet_child();
  if (window_manager_ < 0) return fail(std::string("fork failed: ") + std::strerror(errno));
  if (window_manager_ == 0) {
    setenv("DISPLAY", shown.c_str(), 1);
    execlp("openbox", "openbox", nullptr);
    _exit(127);
  }
  // It manages the screen once its own window is there.
  const std::string probe = "DISPLAY=" + shown + " xdotool search --class openbox >/dev/null 2>&1";
  for (int waited = 0; waited < kStartTimeoutMs; waited += 50) {
    if (std::system(probe.c_str()) == 0) return {};
    int status;
    if (waitpid(window_manager_, &status, WNOHANG) == window_manager_) {
      window_manager_ = -1;
      return fail("openbox ended at start (is the openbox package installed?)");
    }
    usleep(50000);
  }
  return fail("openbox did not take the screen within 20 s");
}

}  // namespace tarvik::test
