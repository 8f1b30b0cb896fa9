// Whether the window system can be reached before Qt tries (Qt aborts the
// process when it cannot connect to its display). Reads the environment
// (QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY) and a "-platform" option.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvik {

// None when a window can be shown (or a platform that needs no display was
// chosen); otherwise one line saying what is missing and how to run headless.
std::optional<std::string> display_problem(const std::vector<std::string>& args);

}  // namespace tarvik
