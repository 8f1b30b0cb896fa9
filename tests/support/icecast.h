// A private Icecast 2 server for one test run, on free loopback ports.
//
// The configuration is generated in a fresh temporary folder; as root the
// server drops to nobody (<changeowner>), so the folder is traversable and the
// log folder writable by that user. With tls on, a second listener speaks TLS
// with a certificate from a CA made for the run (openssl CLI); ca_file() is
// the CA that our client must be given (SSL_CERT_FILE). The certificate can
// also be made self-signed, or issued for another host name, to test refusal.
//
// Test threads only. Never leaves the process running: the destructor ends it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvik::test {

struct IcecastMount {
  std::string name;      // "/live"
  std::string username;  // source user for this mount
  std::string password;
};

enum class TestCertificate { SignedByRunCa, SelfSigned, WrongHost };

struct IcecastOptions {
  std::vector<IcecastMount> mounts;  // per-mount source credentials
  std::string source_password = "hackme";  // for mounts not listed (user "source")
  bool tls = false;
  TestCertificate certificate = TestCertificate::SignedByRunCa;
};

struct HttpReply {
  int status = 0;
  std::string headers;
  std::string body;
};

class IcecastServer {
 public:
  // Starts the server and waits until it accepts connections; none (with
  // *error set) when it could not be started.
  static std::unique_ptr<IcecastServer> start(IcecastOptions options, std::string* error);
  ~IcecastServer();

  std::uint16_t port() const { return port_; }
  std::uint16_t tls_port() const { return tls_port_; }
  const std::string& ca_file() const { return ca_file_; }
  const std::string& folder() const { return dir_; }
  static constexpr const char* kAdminUser = "admin";
  static constexpr const char* kAdminPassword = "adminpw-test";

  // Kills the server (SIGKILL: as if it crashed) and waits for it.
  void kill_now();
  // Starts it again on the same ports; false when it does not come up.
  bool restart();
  bool running() const { return pid_ > 0; }

  // A plain HTTP/1.0 GET on the plain port.
  std::optional<HttpReply> get(const std::string& path, const std::string& user = kAdminUser,
                               const std::string& password = kAdminPassword) const;
  // /admin/stats as XML text.
  std::string admin_stats() const;
  // Connects as a listener to mount and returns the first `bytes` bytes of
  // the stream body (fewer if the stream ends or `timeout_ms` passes).
  std::string listen(const std::string& mount, std::size_t bytes, int timeout_ms) const;

 private:
  IcecastServer() = default;
  bool launch(std::string* error);
  std::string dir_;
  std::string config_;
  std::string ca_file_;
  std::uint16_t port_ = 0;
  std::uint16_t tls_port_ = 0;
  pid_t pid_ = -1;
  bool exited_at_start_ = false;
};

// Helpers shared by the private servers of the tests.

// A plain HTTP/1.0 GET to 127.0.0.1:port, with Basic credentials unless
// user is empty.
std::optional<HttpReply> http_get(std::uint16_t port, const std::string& path, const std::string& user,
                                  const std::string& password);
// Connects as a listener to 127.0.0.1:port and returns the first `bytes`
// bytes of the body of `path` (fewer if it ends or `timeout_ms` passes).
std::string http_stream_body(std::uint16_t port, const std::string& path, std::size_t bytes, int timeout_ms);
// A connected TCP socket to 127.0.0.1:port, or -1.
int connect_loopback(std::uint16_t port);
// Starts argv[0] (a full path) with standard input from /dev/null and both
// outputs appended to output_file (or /dev/null); its process id, -1 if fork failed.
pid_t start_process(const std::vector<std::string>& argv, const std::string& output_file);
// Waits until every port accepts a connection. False after the time-out, or
// when the process ended (then pid becomes -1).
bool wait_until_listening(pid_t& pid, const std::vector<std::uint16_t>& ports, std::chrono::milliseconds timeout);
// SIGKILL and wait; SIGTERM with 2 s of grace first. Both set pid to -1.
void kill_process(pid_t& pid);
void stop_process(pid_t& pid);
// A free TCP port on 127.0.0.1 (bound and released), reserved for this
// process among the test processes of the machine.
std::uint16_t free_loopback_port();
// Runs a shell command; its exit status (or -1).
int run_command(const std::string& command);
// Runs a command and returns its standard output.
std::string command_output(const std::string& command);
// A fresh temporary folder (0755) and its recursive removal.
std::string make_temp_folder(const std::string& prefix);
void remove_folder(const std::string& path);

}  // namespace tarvik::test
