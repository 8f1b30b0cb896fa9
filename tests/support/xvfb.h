// A private X server for one test process: Xvfb on a display number it picks
// itself (-displayfd), 1280 x 1024 x 24, no TCP listener.
//
//   auto x = XvfbServer::start();
//   ASSERT_TRUE(x) << x.error();
//   run_captured({...}, {"DISPLAY=" + (*x)->display()});
//
// The server dies with the test process (parent-death signal) and is killed
// and reaped by the destructor, so parallel test processes never share one.
// start_window_manager() runs openbox on it, which ends the same way.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "util/expected.h"

namespace tarvik::test {

class XvfbServer {
 public:
  static Result<std::unique_ptr<XvfbServer>> start();
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  std::string display() const { return ":" + std::to_string(number_); }

  // openbox on this display, as a presenter's desktop maps and frames the
  // windows; returns once it manages the screen.
  Result<void> start_window_manager();

 private:
  XvfbServer() = default;
  pid_t pid_ = -1;
  pid_t window_manager_ = -1;
  int number_ = -1;
};

}  // namespace tarvik::test
