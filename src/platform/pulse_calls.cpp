#include "platform/pulse_calls.h"

#include <dlfcn.h>

namespace tarvik {

namespace {

const PulseCalls* open_pulse_library() noexcept {
  // Bound at once, on the thread that opens the first host, as the program
  // binds its own; local, so its symbols stay out of the global scope that the
  // libraries opened after it search.
  void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  static PulseCalls calls;
  bool complete = true;
#define TARVIK_PULSE_CALL_LOAD(name)                                         \
  calls.name = reinterpret_cast<decltype(calls.name)>(dlsym(library, #name)); \
  complete = complete && calls.name;
  TARVIK_PULSE_CALLS(TARVIK_PULSE_CALL_LOAD)
#undef TARVIK_PULSE_CALL_LOAD
  // Left open either way: a library is never closed under its own threads.
  return complete ? &calls : nullptr;
}

}  // namespace

const PulseCalls* pulse_calls() noexcept {
  static const PulseCalls* const calls = open_pulse_library();
  return calls;
}

}  // namespace tarvik
