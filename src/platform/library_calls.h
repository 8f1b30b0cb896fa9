// Calls into a library opened at first use (pulse_calls.h, tls_calls.h).
//
//   struct PulseCalls { TARVIK_PULSE_CALLS(TARVIK_LIBRARY_MEMBER) };      // the table
//   TARVIK_LIBRARY_OPEN(PulseCalls, pulse_calls, "libpulse.so.0", TARVIK_PULSE_CALLS)
//   TARVIK_LIBRARY_CALL(PulseCalls, pulse_calls, pa_context_new)
//
// TARVIK_LIBRARY_OPEN defines `const PulseCalls* pulse_calls() noexcept`,
// which opens the library on its first call (from any thread, once: bound at
// once, as the program binds its own, and local, so its symbols stay out of
// the global scope that libraries opened later search) and returns the table,
// or nullptr when the library is missing or lacks one of the calls. The
// library is never closed.
//
// declares, in the enclosing (unnamed) namespace, an object named as the
// library's function that calls it through the table `pulse_calls()` returns,
// with the function's own parameter types, so arguments convert as they would
// in a direct call. An object rather than a function: an unqualified call
// that finds an object looks no further, where one that found a function
// would also find the library's own declaration by its arguments' types and
// link against the library after all. The caller checks that the table
// exists before the first call.
#pragma once

#include <dlfcn.h>

namespace tarvik {

#define TARVIK_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;

#define TARVIK_LIBRARY_FIND(name)                                            \
  calls.name = reinterpret_cast<decltype(calls.name)>(dlsym(library, #name)); \
  complete = complete && calls.name;

#define TARVIK_LIBRARY_OPEN(table, open, soname, each_call)       \
  const table* open() noexcept {                                  \
    static const table* const opened = []() -> const table* {     \
      void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);      \
      if (!library) return nullptr;                               \
      static table calls;                                         \
      bool complete = true;                                       \
      each_call(TARVIK_LIBRARY_FIND) return complete ? &calls : nullptr; \
    }();                                                          \
    return opened;                                                \
  }

template <class Function, class Table, const Table* (*Open)() noexcept, Function Table::*Member>
struct LibraryCall;

template <class R, class... A, class Table, const Table* (*Open)() noexcept, R (*Table::*Member)(A...)>
struct LibraryCall<R (*)(A...), Table, Open, Member> {
  R operator()(A... arguments) const { return (Open()->*Member)(arguments...); }
};

#define TARVIK_LIBRARY_CALL(table, open, name) \
  constexpr LibraryCall<decltype(&::name), table, &open, &table::name> name{};

}  // namespace tarvik
