// The private Icecast 2 server for tests; see icecast.h.
#include "tests/support/icecast.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace tarvik::test {
namespace {

using namespace std::chrono_literals;

// Works on one character at a time, so the & of an entity it has just written is not escaped
// again.
std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Turns each 3 bytes into 4 characters of 6 bits and pads the rest: "a" gives "YQ==" and "ab"
// gives "YWI=". The casts to unsigned char matter, since a negative char would set all the high
// bits of v.
std::string base64(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    out += t[v >> 18 & 63];
    out += t[v >> 12 & 63];
    out += t[v >> 6 & 63];
    out += t[v & 63];
  }
  if (in.size() - i == 1) {
    unsigned v = (unsigned char)in[i] << 16;
    out += t[v >> 18 & 63];
    out += t[v >> 12 & 63];
    out += "==";
  } else if (in.size() - i == 2) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += t[v >> 18 & 63];
    out += t[v >> 12 & 63];
    out += t[v >> 6 & 63];
    out += '=';
  }
  return out;
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  return static_cast<bool>(f);
}

bool make_certificates(const std::string& dir, TestCertificate kind, std::string* error) {
  const std::string q = "'" + dir + "'";
  // EC keys: fast to make, and both OpenSSL ends accept them.
  std::string cmd =
      "cd " + q + " && "
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
      "-days 2 -subj '/CN=Tarvik Test CA' >/dev/null 2>&1 && "
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr ";
  // This replaces the command built above. ca.pem is still made, but server.crt is signed with its
  // own key, so a client that trusts only ca.pem must reject it although the host name fits.
  if (kind == TestCertificate::SelfSigned) {
    cmd = "cd " + q + " && "
          "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
          "-days 2 -subj '/CN=Tarvik Test CA' >/dev/null 2>&1 && "
          "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > san.ext && "
          "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key "
          "-out server.crt -days 2 -subj '/CN=localhost' -addext 'subjectAltName=DNS:localhost,IP:127.0.0.1' "
          ">/dev/null 2>&1 && cat server.crt server.key > server.pem";
  } else {
    // Here the test CA signs the certificate in both cases. With WrongHost the chain is valid and
    // only the name differs, which isolates the host name check.
    std::string names = kind == TestCertificate::WrongHost ? "DNS:elsewhere.invalid" : "DNS:localhost,IP:127.0.0.1";
    std::string cn = kind == TestCertificate::WrongHost ? "elsewhere.invalid" : "localhost";
    cmd += "-subj '/CN=" + cn + "' >/dev/null 2>&1 && "
           "printf 'subjectAltName=" + names + "\\n' > san.ext && "
           "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.crt -days 2 "
           "-extfile san.ext >/dev/null 2>&1 && cat server.crt server.key > server.pem";
  }
  // The steps are joined with &&, so the first one that fails stops the rest and gives a nonzero
  // status.
  if (run_command(cmd) != 0) {
    if (error) *error = "openssl could not make the test certificates";
    return false;
  }
  ::chmod((dir + "/server.pem").c_str(), 0644);
  return true;
}

}  // namespace

// Returns a connected descriptor that the caller must close, or -1. SOCK_CLOEXEC keeps it out of
// the servers started from this process.
int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The parent gets the child's id, or -1 when fork fails. A failed exec is not reported here: the
// child then exits with 127, which wait_until_listening sees as a process that ended. There is no
// PATH search, so argv[0] must be a full path. Output is appended, both streams to the same file.
pid_t start_process(const std::vector<std::string>& argv, const std::string& output_file) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  int in = ::open("/dev/null", O_RDONLY);
  int out = ::open(output_file.empty() ? "/dev/null" : output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (in >= 0) ::dup2(in, 0);
  if (out >= 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

// Returns true once every port accepts a connection in the same round. On false, pid tells why: -1
// means the process ended and has been reaped here, an unchanged pid that the time ran out with
// the process still running, which the caller then has to end.
bool wait_until_listening(pid_t& pid, const std::vector<std::uint16_t>& ports, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // Checked before the ports, so a server that died is noticed at once instead of after the
    // whole timeout.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return false;
    }
    bool up = true;
    for (std::uint16_t port : ports) {
      int fd = connect_loopback(port);
      up = up && fd >= 0;
      if (fd >= 0) ::close(fd);
    }
    if (up) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

void kill_process(pid_t& pid) {
  // Passing 0 or -1 to kill would signal the whole process group or every process it may reach.
  // Since pid is set to -1 once reaped, a second call does nothing.
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
}

// Gives the process 2 seconds to shut down on SIGTERM, polling so that a quick exit returns early,
// then falls back to SIGKILL.
void stop_process(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + 2s;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill_process(pid);
}

// Ports handed out to the servers of this machine's test processes. A port
// is taken by a lock on a file of its own, held until the process ends, so two
// tests started at once never configure their servers on the same port (the
// kernel can give a just-released port to the next bind).
bool reserve_port(std::uint16_t port) {
  static std::mutex mutex;
  static std::vector<int> held;
  // The folder is shared by all test processes and may already exist. The chmod undoes the umask's
  // effect, and the sticky bit keeps users from deleting each other's files.
  const std::string dir = "/tmp/tarvik-test-ports";
  ::mkdir(dir.c_str(), 0777);
  ::chmod(dir.c_str(), 01777);
  const std::string file = dir + "/" + std::to_string(port);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return true;  // no lock folder: the bind below still checked the port
  // The lock belongs to this particular open of the file, so a port handed out earlier in the same
  // process is refused as well. LOCK_NB makes that an answer instead of a wait. The descriptor
  // then stays open in held, since closing it would release the port.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  std::lock_guard lock(mutex);
  held.push_back(fd);
  return true;
}

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The socket is
// closed again because the server has to bind the port itself; from then on only the lock keeps
// other tests away. Returns 0 when 50 choices in a row were already reserved.
std::uint16_t free_loopback_port() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    const std::uint16_t port = ntohs(a.sin_port);
    if (reserve_port(port)) return port;
  }
  return 0;
}

// Returns the shell's exit code, or -1 when it could not be run or was killed by a signal.
int run_command(const std::string& command) {
  int rc = std::system(command.c_str());
  if (rc == -1 || !WIFEXITED(rc)) return -1;
  return WEXITSTATUS(rc);
}

// Collects standard output only. The exit status is dropped, so a command that failed and one that
// printed nothing can both give an empty string.
std::string command_output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::string make_temp_folder(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp writes the final name over the X characters, so it needs a writable, terminated copy.
  // It creates the folder for its owner only; the chmod opens it for a server that has switched to
  // another user.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) return {};
  ::chmod(buf.data(), 0755);
  return buf.data();
}

void remove_folder(const std::string& path) {
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

// The server's configuration file for the given ports.
static std::string icecast_config(const IcecastOptions& options, std::uint16_t port, std::uint16_t tls_port,
                                  const std::string& dir, const std::string& logdir) {
  // Both burst settings are off, so a new listener hears what arrives after it connected and not
  // audio buffered earlier. Option values go through xml_escape because a password may hold & or
  // <.
  std::string x = "<icecast>\n<location>test</location><admin>test@localhost</admin>\n"
                  "<limits><clients>100</clients><sources>16</sources><queue-size>524288</queue-size>"
                  "<client-timeout>30</client-timeout><header-timeout>15</header-timeout>"
                  "<source-timeout>10</source-timeout><burst-on-connect>0</burst-on-connect>"
                  "<burst-size>0</burst-size></limits>\n"
                  "<authentication><source-password>" + xml_escape(options.source_password) +
                  "</source-password><relay-password>relay-test</relay-password>"
                  "<admin-user>" + std::string(IcecastServer::kAdminUser) + "</admin-user><admin-password>" + IcecastServer::kAdminPassword +
                  "</admin-password></authentication>\n"
                  "<hostname>localhost</hostname>\n"
                  "<listen-socket><port>" + std::to_string(port) +
                  "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n";
  if (options.tls)
    x += "<listen-socket><port>" + std::to_string(tls_port) +
         "</port><bind-address>127.0.0.1</bind-address><ssl>1</ssl></listen-socket>\n";
  for (const auto& m : options.mounts)
    x += "<mount type=\"normal\"><mount-name>" + xml_escape(m.name) + "</mount-name><username>" +
         xml_escape(m.username) + "</username><password>" + xml_escape(m.password) + "</password></mount>\n";
  x += "<fileserve>1</fileserve>\n<paths><basedir>/usr/share/icecast2</basedir><logdir>" + logdir +
       "</logdir><webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>";
  if (options.tls) x += "<ssl-certificate>" + dir + "/server.pem</ssl-certificate>";
  x += "</paths>\n<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
       "<loglevel>3</loglevel><logsize>10000</logsize></logging>\n<security><chroot>0</chroot>";
  // Icecast declines to run as root and switches to nobody here. That user must still read the
  // configuration and server.pem and write the logs, hence the open modes set on them.
  if (::geteuid() == 0) x += "<changeowner><user>nobody</user><group>nogroup</group></changeowner>";
  x += "</security>\n</icecast>\n";
  return x;
}

std::unique_ptr<IcecastServer> IcecastServer::start(IcecastOptions options, std::string* error) {
  std::unique_ptr<IcecastServer> s(new IcecastServer());
  s->dir_ = make_temp_folder("tarvik-icecast");
  if (s->dir_.empty()) {
    if (error) *error = "no temporary folder";
    return nullptr;
  }
  std::string logdir = s->dir_ + "/log";
  ::mkdir(logdir.c_str(), 0777);
  ::chmod(logdir.c_str(), 0777);
  if (options.tls) {
    if (!make_certificates(s->dir_, options.certificate, error)) return nullptr;
    s->ca_file_ = s->dir_ + "/ca.pem";
  }
  s->config_ = s->dir_ + "/icecast.xml";
  // A port can still be taken between its reservation and the server's bind
  // (by an outgoing connection's local port): the server then exits at once,
  // and it is started again on other ports.
  for (int attempt = 0;; ++attempt) {
    // The ports are part of the configuration, so each try writes the file anew, while folder and
    // certificates are reused. Ports of a failed try stay locked by this process and cannot come
    // up again. Only an exit at start is retried, at most three times; a server that hangs is
    // given up at once.
    s->port_ = free_loopback_port();
    s->tls_port_ = options.tls ? free_loopback_port() : 0;
    if (!write_file(s->config_, icecast_config(options, s->port_, s->tls_port_, s->dir_, logdir))) {
      if (error) *error = "could not write the configuration";
      return nullptr;
    }
    ::chmod(s->config_.c_str(), 0644);
    if (s->launch(error)) return s;
    if (s->exited_at_start_ && attempt < 3) continue;
    return nullptr;
  }
}

bool IcecastServer::launch(std::string* error) {
  pid_ = start_process({"/usr/bin/icecast2", "-c", config_}, "");
  if (pid_ < 0) {
    if (error) *error = "fork failed";
    return false;
  }
  std::vector<std::uint16_t> ports{port_};
  // A port of 0 stands for no TLS listener.
  if (tls_port_) ports.push_back(tls_port_);
  if (wait_until_listening(pid_, ports, 10s)) return true;
  // Must be read before kill_now(), which sets pid_ to -1 as well and would make a timeout look
  // like an exit.
  exited_at_start_ = pid_ < 0;
  if (error) *error = exited_at_start_ ? "icecast2 exited at start" : "icecast2 did not come up";
  kill_now();
  return false;
}

void IcecastServer::kill_now() { kill_process(pid_); }

// Ends the server without a chance to shut down, so clients lose their connections as in a crash,
// then starts it on the same configuration and ports. The port locks are still held in between.
bool IcecastServer::restart() {
  kill_now();
  return launch(nullptr);
}

IcecastServer::~IcecastServer() {
  stop_process(pid_);
  remove_folder(dir_);
}

std::optional<HttpReply> IcecastServer::get(const std::string& path, const std::string& user,
                                            const std::string& password) const {
  return http_get(port_, path, user, password);
}

// Asks with HTTP/1.0 and reads until the server closes the connection or stays silent for 3
// seconds. That limit holds for each receive, not for the whole reply, so this suits finite pages;
// endless streams go through http_stream_body. No result means no connection or no complete
// headers.
std::optional<HttpReply> http_get(std::uint16_t port, const std::string& path, const std::string& user,
                                  const std::string& password) {
  int fd = connect_loopback(port);
  if (fd < 0) return std::nullopt;
  timeval tv{3, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string req = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n";
  if (!user.empty()) req += "Authorization: Basic " + base64(user + ":" + password) + "\r\n";
  req += "\r\n";
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string all;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    all.append(buf, n);
  }
  ::close(fd);
  auto end = all.find("\r\n\r\n");
  if (end == std::string::npos) return std::nullopt;
  HttpReply r;
  r.headers = all.substr(0, end);
  r.body = all.substr(end + 4);
  auto sp = r.headers.find(' ');
  // In "HTTP/1.0 200 OK" the first space is at 8, and atoi reads 200 from index 9 and stops at the
  // next space.
  if (sp != std::string::npos) r.status = std::atoi(r.headers.c_str() + sp + 1);
  return r;
}

std::string IcecastServer::admin_stats() const {
  auto r = get("/admin/stats");
  return r ? r->body : std::string();
}

std::string IcecastServer::listen(const std::string& mount, std::size_t bytes, int timeout_ms) const {
  return http_stream_body(port_, mount, bytes, timeout_ms);
}

// Reads a reply that may never end, until enough body bytes are there, the server closes, or
// timeout_ms has passed in total. What arrived by then is returned, cut to bytes; without complete
// headers the result is empty.
std::string http_stream_body(std::uint16_t port, const std::string& mount, std::size_t bytes, int timeout_ms) {
  int fd = connect_loopback(port);
  if (fd < 0) return {};
  std::string req = "GET " + mount + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string all;
  bool in_body = false;
  std::size_t body_start = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[8192];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    // At least 1 ms, because a negative timeout would make poll wait forever. A timeout goes back
    // to the loop's deadline check.
    if (::poll(&p, 1, std::max(left, 1)) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    all.append(buf, n);
    if (!in_body) {
      // Searched in everything received so far, since the blank line can be split between two
      // receives. If it starts at 100, the body begins at 104, and a request for 1000 bytes is met
      // at 1104.
      auto end = all.find("\r\n\r\n");
      if (end != std::string::npos) {
        in_body = true;
        body_start = end + 4;
      }
    }
    if (in_body && all.size() - body_start >= bytes) break;
  }
  ::close(fd);
  if (!in_body) return {};
  return all.substr(body_start, bytes);
}

}  // namespace tarvik::test
