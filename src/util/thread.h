// Starting the program's threads: each gets its name (the one the system
// tools show, at most 15 characters) and a catch-all, so no exception ever
// leaves a thread; a body that must report its failure catches it itself.
//
//   start_detached_thread("cart-loader", [rx = std::move(rx)]() mutable { work(rx); });
//   std::thread t = start_joinable_thread("bpm-analysis", [&] { ... });
//
// Starting fails only when the system has no thread to give: std::system_error
// (from std::thread). A refused thread never ends the program: the caller
// catches it where it starts the thread, keeps what it would have handed over,
// and reports it (a failure text for the presenter, and for a worker of the
// engine a line on stderr naming it), as start_local_track_loader does.
//
// Tests make the system refuse the threads of one name:
//   refuse_thread_starts("playlist-save");   ...   refuse_thread_starts("");
#pragma once

#include <pthread.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "util/expected.h"

namespace tarvik {

namespace detail {
struct RefusedThreads {
  std::mutex mutex;
  std::string name;
};
inline RefusedThreads& refused_threads() {
  static RefusedThreads refused;
  return refused;
}
inline void check_thread_start(const char* name) {
  RefusedThreads& r = refused_threads();
  std::lock_guard lock(r.mutex);
  if (!r.name.empty() && r.name == name)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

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

// Every later start of a thread named `name` fails as a refused one does;
// "" refuses none. For tests.
inline void refuse_thread_starts(std::string name) {
  detail::RefusedThreads& r = detail::refused_threads();
  std::lock_guard lock(r.mutex);
  r.name = std::move(name);
}

// The system's reason for a refused start ("Resource temporarily unavailable").
inline std::string thread_start_error(const std::system_error& e) { return e.code().message(); }

// What the presenter reads about a refused thread, after what could not be done.
inline constexpr const char* kTextNoWorkerThread = "the system could not start a worker thread";

// The name the loaders of the queue and the carts give a refused thread.
inline constexpr const char* kTextLoaderThreadRefused = "failed to spawn thread";

// A refused worker of the engine, named as "start tempo worker: {reason}", on stderr.
inline void report_refused_worker(const std::string& text) { std::fprintf(stderr, "Tarvik DJ: %s\n", text.c_str()); }

template <typename Fn>
void start_detached_thread(const char* name, Fn&& body) {
  detail::check_thread_start(name);
  std::thread(detail::named_body(name, std::forward<Fn>(body))).detach();
}

// A detached worker that answers through `answer` (a clone of its sender of
// Result values): a thread the system refuses is named on stderr and answers
// fail(kTextNoWorkerThread) there, so its caller reports it as a failed job.
template <typename Answer, typename Fn>
void start_answering_thread(const char* name, Answer answer, Fn&& body) {
  try {
    start_detached_thread(name, std::forward<Fn>(body));
  } catch (const std::system_error& e) {
    report_refused_worker(std::string("start ") + name + ": " + thread_start_error(e));
    (void)answer.try_send(fail(kTextNoWorkerThread));
  }
}

template <typename Fn>
std::thread start_joinable_thread(const char* name, Fn&& body) {
  detail::check_thread_start(name);
  return std::thread(detail::named_body(name, std::forward<Fn>(body)));
}

}  // namespace tarvik
