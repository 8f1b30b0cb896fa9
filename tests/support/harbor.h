// A private Liquidsoap harbor for one test run, on free loopback ports.
//
// The script is generated in a fresh temporary folder: one harbor input on
// mount /live with the credentials of the options, and a harbor output on a
// second port where a listener hears what the input receives. Liquidsoap runs
// without its standard library (it starts in about a second instead of
// several); as root the script allows it to run as root. Its log (standard
// output and error) is the record of what the harbor saw.
//
// Test threads only. Never leaves the process running: the destructor ends it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik::test {

struct HarborOptions {
  std::string user = "source";
  std::string password = "hackme";
};

class HarborServer {
 public:
  static constexpr const char* kMount = "/live";

  // Starts the harbor and waits until it accepts source connections; none
  // (with *error set) when it could not be started.
  static std::unique_ptr<HarborServer> start(HarborOptions options, std::string* error);
  ~HarborServer();

  std::uint16_t port() const { return port_; }
  const HarborOptions& options() const { return options_; }

  // The log so far.
  std::string log() const;
  // The titles of the metadata updates the harbor applied, in order.
  std::vector<std::string> metadata_events() const;
  // SOURCE requests for the mount, and those refused because another source
  // held it.
  int source_requests() const;
  int taken_mount_refusals() const;
  // The first `bytes` bytes a listener on the harbor's output receives
  // (fewer after `timeout_ms`); the output exists once a source streams.
  std::string listen(std::size_t bytes, int timeout_ms) const;

 private:
  HarborServer() = default;
  HarborOptions options_;
  std::string dir_;
  std::string log_file_;
  std::uint16_t port_ = 0;
  std::uint16_t output_port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace tarvik::test
