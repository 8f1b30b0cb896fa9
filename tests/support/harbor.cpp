// The private Liquidsoap harbor for tests; see harbor.h.
#include "tests/support/harbor.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/icecast.h"

namespace tarvik::test {
namespace {

using namespace std::chrono_literals;

// The credentials become part of the script's source, so a quote or backslash in them must not end
// or change the literal: a"b is written as "a\"b".
std::string liquidsoap_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

int count_lines(const std::string& text, const std::string& what) {
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line))
    if (line.find(what) != std::string::npos) ++n;
  return n;
}

}  // namespace

// Every failure path just drops h: its destructor ends a process that is still running and removes
// the folder. That works at any stage because pid_ stays -1 until a process has been started.
std::unique_ptr<HarborServer> HarborServer::start(HarborOptions options, std::string* error) {
  std::unique_ptr<HarborServer> h(new HarborServer());
  h->options_ = std::move(options);
  h->dir_ = make_temp_folder("tarvik-harbor");
  if (h->dir_.empty()) {
    if (error) *error = "no temporary folder";
    return nullptr;
  }
  h->port_ = free_loopback_port();
  do {
    h->output_port_ = free_loopback_port();
  } while (h->output_port_ == h->port_);
  h->log_file_ = h->dir_ + "/harbor.log";

  // Level 4 logs every request with its method and outcome. A short input
  // buffer lets the output start soon after a source does.
  std::string script;
  if (::geteuid() == 0) script += "settings.init.allow_root.set(true)\n";
  // The input is named without the leading slash of kMount, while requests and the log show it
  // with the slash. The output needs fallible=true because its source, live, is not available
  // until somebody streams.
  script += "settings.log.stdout.set(true)\n"
            "settings.log.file.set(false)\n"
            "settings.log.level.set(4)\n"
            "settings.harbor.bind_addrs.set([\"127.0.0.1\"])\n"
            "live = input.harbor(" + liquidsoap_string(std::string(kMount).substr(1)) +
            ", port=" + std::to_string(h->port_) + ", user=" + liquidsoap_string(h->options_.user) +
            ", password=" + liquidsoap_string(h->options_.password) + ", buffer=0.5)\n"
            "output.harbor(%mp3(bitrate=128), port=" + std::to_string(h->output_port_) +
            ", mount=\"listen\", fallible=true, live)\n";
  const std::string script_file = h->dir_ + "/harbor.liq";
  {
    // The inner block closes the stream, so the whole script is on disk before liquidsoap opens
    // it.
    std::ofstream f(script_file);
    f << script;
    if (!f) {
      if (error) *error = "could not write the script";
      return nullptr;
    }
  }
  h->pid_ = start_process({"/usr/bin/liquidsoap", "--no-stdlib", script_file}, h->log_file_);
  if (h->pid_ < 0) {
    if (error) *error = "fork failed";
    return nullptr;
  }
  // Only the input port is waited for, as the output opens later, with the first source. A pid_ of
  // -1 afterwards means the process ended by itself. The log goes into the message because its
  // file is deleted when h is dropped.
  if (!wait_until_listening(h->pid_, {h->port_}, 30s)) {
    if (error) *error = (h->pid_ < 0 ? "liquidsoap exited at start: " : "liquidsoap did not come up: ") + h->log();
    return nullptr;
  }
  return h;
}

HarborServer::~HarborServer() {
  // The process ends first, so that it no longer writes into the folder being removed.
  stop_process(pid_);
  remove_folder(dir_);
}

std::string HarborServer::log() const {
  std::ifstream f(log_file_, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> HarborServer::metadata_events() const {
  // "[input.harbor_0:3] New metadata chunk ? -- Artist - Title."
  std::istringstream in(log());
  std::string line;
  std::vector<std::string> titles;
  const std::string marker = "New metadata chunk ", between = " -- ";
  while (std::getline(in, line)) {
    auto at = line.find(marker);
    if (at == std::string::npos) continue;
    // The first separator after the marker counts, so a title with " -- " of its own stays whole.
    // The sample line above yields "Artist - Title": one final dot belongs to the log message and
    // is taken off.
    auto title = line.find(between, at);
    std::string t = title == std::string::npos ? line.substr(at + marker.size()) : line.substr(title + between.size());
    if (t.ends_with('.')) t.pop_back();
    titles.push_back(t);
  }
  return titles;
}

int HarborServer::source_requests() const {
  // The comma after the mount keeps requests for longer names such as /live2 out of the count.
  return count_lines(log(), std::string("Method: SOURCE, uri: ") + kMount + ",");
}

int HarborServer::taken_mount_refusals() const { return count_lines(log(), "Mount_taken"); }

std::string HarborServer::listen(std::size_t bytes, int timeout_ms) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string got;
  // The output listens only while a source streams: try until it answers.
  while (got.empty() && std::chrono::steady_clock::now() < deadline) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    // Each try gets only the time that is left. An empty answer means no connection or no complete
    // headers yet, or no body; the first try that brings any data ends the loop, even with fewer
    // bytes than asked for.
    got = http_stream_body(output_port_, "/listen", bytes, std::max(left, 1));
    if (got.empty()) std::this_thread::sleep_for(50ms);
  }
  return got;
}

}  // namespace tarvik::test
