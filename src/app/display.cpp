#include "app/display.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace tarvik {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The platform Qt will use: "-platform X" on the command line, else the first
// entry of QT_QPA_PLATFORM, else the X11 default.
std::string chosen_platform(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i + 1 < args.size(); ++i)
    if (args[i] == "-platform") return args[i + 1];
  std::string p = env("QT_QPA_PLATFORM");
  if (auto semicolon = p.find(';'); semicolon != std::string::npos) p.resize(semicolon);
  if (auto colon = p.find(':'); colon != std::string::npos) p.resize(colon);
  return p.empty() ? "xcb" : p;
}

bool x11_reachable() {
  if (env("DISPLAY").empty()) return false;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const bool ok = xcb_connection_has_error(c) == 0;
  xcb_disconnect(c);
  return ok;
}

}  // namespace

std::optional<std::string> display_problem(const std::vector<std::string>& args) {
  const std::string platform = chosen_platform(args);
  if (platform == "xcb") {
    if (x11_reachable()) return std::nullopt;
    const std::string where = env("DISPLAY").empty() ? std::string("DISPLAY is not set")
                                                     : "cannot connect to the X server at " + env("DISPLAY");
    return "No display: " + where + "; to run without one, set QT_QPA_PLATFORM=offscreen";
  }
  if (platform.starts_with("wayland")) {
    if (!env("WAYLAND_DISPLAY").empty()) return std::nullopt;
    return std::string("No display: WAYLAND_DISPLAY is not set; to run without one, set QT_QPA_PLATFORM=offscreen");
  }
  return std::nullopt;  // offscreen, minimal, vnc and the like need no display
}

}  // namespace tarvik
