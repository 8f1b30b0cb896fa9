#include "platform/tls_calls.h"

#include <dlfcn.h>

namespace tarvik {

namespace {

const TlsCalls* open_tls_library() noexcept {
  // Bound at once, as the program binds its own: the first call of each then
  // goes through no lazy resolver on the thread that sends the password.
  // Local, so its symbols stay out of the global scope that later libraries search.
  void* library = dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  static TlsCalls calls;
  bool complete = true;
#define TARVIK_TLS_CALL_LOAD(name)                                           \
  calls.name = reinterpret_cast<decltype(calls.name)>(dlsym(library, #name)); \
  complete = complete && calls.name;
  TARVIK_TLS_CALLS(TARVIK_TLS_CALL_LOAD)
#undef TARVIK_TLS_CALL_LOAD
  return complete ? &calls : nullptr;
}

}  // namespace

const TlsCalls* tls_calls() noexcept {
  static const TlsCalls* const calls = open_tls_library();
  return calls;
}

}  // namespace tarvik
