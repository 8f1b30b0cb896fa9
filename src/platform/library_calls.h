// Calls into a library opened at first use (pulse_calls.h, tls_calls.h).
//
//   TARVIK_LIBRARY_CALL(PulseCalls, pulse_calls, pa_context_new)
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

namespace tarvik {

template <class Function, class Table, const Table* (*Open)() noexcept, Function Table::*Member>
struct LibraryCall;

template <class R, class... A, class Table, const Table* (*Open)() noexcept, R (*Table::*Member)(A...)>
struct LibraryCall<R (*)(A...), Table, Open, Member> {
  R operator()(A... arguments) const { return (Open()->*Member)(arguments...); }
};

#define TARVIK_LIBRARY_CALL(table, open, name) \
  constexpr LibraryCall<decltype(&::name), table, &open, &table::name> name{};

}  // namespace tarvik
