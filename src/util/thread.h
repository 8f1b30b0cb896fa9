// Starting the program's threads: each gets its name (the one the system
// tools show, at most 15 characters) and a catch-all, so no exception ever
// leaves a thread; a body that must report its failure catches it itself.
//
//   start_detached_thread("cart-loader", [rx = std::move(rx)]() mutable { work(rx); });
//   std::thread t = start_joinable_thread("bpm-analysis", [&] { ... });
//
// Starting fails only when the system has no thread to give (std::system_error
// from std::thread); the caller decides whether that is fatal.
#pragma once

#include <pthread.h>

#include <thread>
#include <utility>

namespace tarvik {

namespace detail {
template <typename Fn>
auto named_body(const char* name, Fn&& body) {
  return [name, body = std::forward<Fn>(body)]() mutable {
    pthread_setname_np(pthread_self(), name);
    try {
      body();
    } catch (...) {
      // The thread ends like one whose work is done; its channels close.
    }
  };
}
}  // namespace detail

template <typename Fn>
void start_detached_thread(const char* name, Fn&& body) {
  std::thread(detail::named_body(name, std::forward<Fn>(body))).detach();
}

template <typename Fn>
std::thread start_joinable_thread(const char* name, Fn&& body) {
  return std::thread(detail::named_body(name, std::forward<Fn>(body)));
}

}  // namespace tarvik
