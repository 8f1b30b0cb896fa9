#include "util/bind_now.h"

#include <unistd.h>

#include <cstdlib>

namespace tarvik {

void bind_symbols_now(char* const* argv) {
  // Set by us before the restart, or by whoever started the program: either
  // way the loader has bound everything already.
  if (const char* now = std::getenv("LD_BIND_NOW"); now && *now) return;
  if (::setenv("LD_BIND_NOW", "1", 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  ::unsetenv("LD_BIND_NOW");
}

}  // namespace tarvik
