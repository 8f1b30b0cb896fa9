// Checks the real-time promise of code that runs on the engine's or a device
// callback's thread: within a guard's scope it counts, on the calling thread
// alone, every allocation and release, every mutex or other blocking lock
// taken and every system call made through the C library.
//
//   test::RealtimeGuard guard;
//   ... the code that must not allocate, lock or call the system ...
//   EXPECT_EQ(guard.counts(), test::RealtimeCounts{});
//
// It replaces operator new and the C library's lock and system-call entry
// points for the whole test program, each passing straight on to the real
// one; replacements may be defined once per program, so exactly one source
// file of a test program includes this header. `allocations()` and
// `frees()` count every allocation and release of the program, on any
// thread, guard or not.
//
// What the C library does inside itself (a malloc that maps memory, a
// printf that writes) does not pass through these entry points: such calls
// are counted where they enter the library instead (the allocation, the
// printf).
#pragma once

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <ostream>

namespace tarvik::test {

struct RealtimeCounts {
  std::size_t allocations = 0;
  std::size_t frees = 0;
  std::size_t locks = 0;
  std::size_t system_calls = 0;
  friend bool operator==(const RealtimeCounts&, const RealtimeCounts&) = default;
  // The counts of several guarded scopes together.
  RealtimeCounts& operator+=(const RealtimeCounts& o) noexcept {
    allocations += o.allocations;
    frees += o.frees;
    locks += o.locks;
    system_calls += o.system_calls;
    return *this;
  }
  friend std::ostream& operator<<(std::ostream& os, const RealtimeCounts& c) {
    return os << "{allocations " << c.allocations << ", frees " << c.frees << ", locks " << c.locks << ", system calls " << c.system_calls
              << "}";
  }
};

inline std::atomic<std::size_t> g_allocations{0};
inline std::atomic<std::size_t> g_frees{0};
inline std::size_t allocations() { return g_allocations.load(); }
inline std::size_t frees() { return g_frees.load(); }

// The counts of the innermost guard of this thread, or none.
inline thread_local RealtimeCounts* t_guarded = nullptr;

class RealtimeGuard {
 public:
  RealtimeGuard() noexcept : outer_(t_guarded) { t_guarded = &counts_; }
  ~RealtimeGuard() { t_guarded = outer_; }
  RealtimeGuard(const RealtimeGuard&) = delete;
  RealtimeGuard& operator=(const RealtimeGuard&) = delete;
  const RealtimeCounts& counts() const noexcept { return counts_; }

 private:
  RealtimeCounts counts_{};
  RealtimeCounts* outer_;
};

namespace realtime_guard {

enum class Kind { Lock, SystemCall };

inline void count(Kind k) noexcept {
  if (RealtimeCounts* c = t_guarded) ++(k == Kind::Lock ? c->locks : c->system_calls);
}

// The C library's own definition of `name`, looked up once; a plain atomic,
// not a function-local static, whose guard could take the very lock being
// replaced.
template <typename F>
F next(std::atomic<void*>& slot, const char* name) noexcept {
  void* p = slot.load(std::memory_order_acquire);
  if (!p) {
    p = dlsym(RTLD_NEXT, name);
    if (!p) std::abort();
    slot.store(p, std::memory_order_release);
  }
  return reinterpret_cast<F>(p);
}

}  // namespace realtime_guard
}  // namespace tarvik::test

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  tarvik::test::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (tarvik::test::RealtimeCounts* c = tarvik::test::t_guarded) ++c->allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  if (p) {
    tarvik::test::g_frees.fetch_add(1, std::memory_order_relaxed);
    if (tarvik::test::RealtimeCounts* c = tarvik::test::t_guarded) ++c->frees;
  }
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

// Each replacement counts and passes on: REALTIME_GUARD_PASS(kind, return type, name,
// (parameters), (arguments), noexcept or nothing, as the C library declares it).
#define REALTIME_GUARD_PASS(kind, R, name, params, args, throws)                                    \
  extern "C" R name params throws {                                                                 \
    static std::atomic<void*> real{nullptr};                                                        \
    tarvik::test::realtime_guard::count(tarvik::test::realtime_guard::Kind::kind);                  \
    return tarvik::test::realtime_guard::next<R(*) params>(real, #name) args;                       \
  }

REALTIME_GUARD_PASS(Lock, int, pthread_mutex_lock, (pthread_mutex_t * m), (m), noexcept)
REALTIME_GUARD_PASS(Lock, int, pthread_mutex_trylock, (pthread_mutex_t * m), (m), noexcept)
REALTIME_GUARD_PASS(Lock, int, pthread_mutex_timedlock, (pthread_mutex_t * m, const timespec* t), (m, t), noexcept)
REALTIME_GUARD_PASS(Lock, int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l), noexcept)
REALTIME_GUARD_PASS(Lock, int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l), noexcept)
REALTIME_GUARD_PASS(Lock, int, pthread_spin_lock, (pthread_spinlock_t * l), (l), noexcept)
REALTIME_GUARD_PASS(Lock, int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m), )
REALTIME_GUARD_PASS(Lock, int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const timespec* t),
            (c, m, t), )
REALTIME_GUARD_PASS(Lock, int, sem_wait, (sem_t * s), (s), )
REALTIME_GUARD_PASS(Lock, int, sem_timedwait, (sem_t * s, const timespec* t), (s, t), )

REALTIME_GUARD_PASS(SystemCall, ssize_t, read, (int fd, void* b, size_t n), (fd, b, n), )
REALTIME_GUARD_PASS(SystemCall, ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n), )
REALTIME_GUARD_PASS(SystemCall, int, close, (int fd), (fd), )
REALTIME_GUARD_PASS(SystemCall, int, poll, (pollfd * f, nfds_t n, int t), (f, n, t), )
REALTIME_GUARD_PASS(SystemCall, int, select, (int n, fd_set* r, fd_set* w, fd_set* e, timeval* t), (n, r, w, e, t), )
REALTIME_GUARD_PASS(SystemCall, ssize_t, send, (int fd, const void* b, size_t n, int f), (fd, b, n, f), )
REALTIME_GUARD_PASS(SystemCall, ssize_t, recv, (int fd, void* b, size_t n, int f), (fd, b, n, f), )
REALTIME_GUARD_PASS(SystemCall, int, nanosleep, (const timespec* t, timespec* r), (t, r), )
REALTIME_GUARD_PASS(SystemCall, int, clock_nanosleep, (clockid_t c, int f, const timespec* t, timespec* r), (c, f, t, r), )
REALTIME_GUARD_PASS(SystemCall, int, usleep, (useconds_t u), (u), )
REALTIME_GUARD_PASS(SystemCall, int, sched_yield, (), (), noexcept)
REALTIME_GUARD_PASS(SystemCall, int, fsync, (int fd), (fd), )
REALTIME_GUARD_PASS(SystemCall, size_t, fwrite, (const void* b, size_t s, size_t n, FILE* f), (b, s, n, f), )
REALTIME_GUARD_PASS(SystemCall, int, fputs, (const char* s, FILE* f), (s, f), )
REALTIME_GUARD_PASS(SystemCall, int, fflush, (FILE * f), (f), )
#undef REALTIME_GUARD_PASS

// The variadic entry points: open's mode and syscall's arguments are passed
// on as the registers they came in.
extern "C" int open(const char* path, int flags, ...) {
  static std::atomic<void*> real{nullptr};
  tarvik::test::realtime_guard::count(tarvik::test::realtime_guard::Kind::SystemCall);
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = va_arg(ap, mode_t);
  va_end(ap);
  return tarvik::test::realtime_guard::next<int (*)(const char*, int, ...)>(real, "open")(path, flags, mode);
}
// A system call takes up to six arguments, and all six are passed on
// whatever the caller gave: the sixth comes from the caller's stack, which
// is always there to read but lies outside what a caller of fewer wrote, so
// the address checks are off for this one function.
extern "C" __attribute__((no_sanitize_address)) long syscall(long number, ...) noexcept {
  static std::atomic<void*> real{nullptr};
  tarvik::test::realtime_guard::count(tarvik::test::realtime_guard::Kind::SystemCall);
  va_list ap;
  va_start(ap, number);
  long a[6];
  for (long& x : a) x = va_arg(ap, long);
  va_end(ap);
  return tarvik::test::realtime_guard::next<long (*)(long, ...)>(real, "syscall")(number, a[0], a[1], a[2], a[3],
                                                                                 a[4], a[5]);
}
extern "C" int vfprintf(FILE* f, const char* format, va_list ap) {
  static std::atomic<void*> real{nullptr};
  tarvik::test::realtime_guard::count(tarvik::test::realtime_guard::Kind::SystemCall);
  return tarvik::test::realtime_guard::next<int (*)(FILE*, const char*, va_list)>(real, "vfprintf")(f, format, ap);
}
extern "C" int fprintf(FILE* f, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = vfprintf(f, format, ap);
  va_end(ap);
  return n;
}
