// pi_mutex: a mutex with priority inheritance.
//
// A real-time thread (the engine) that finds it held lends its priority to
// the holder until the holder lets go, so a busy machine that has preempted
// the holder cannot keep the real-time thread waiting for a whole time slice.
// Same use as std::mutex; pair it with std::condition_variable_any.
#pragma once

#include <pthread.h>

namespace tarvik {

class pi_mutex {
 public:
  pi_mutex() noexcept {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&m_, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  ~pi_mutex() { pthread_mutex_destroy(&m_); }
  pi_mutex(const pi_mutex&) = delete;
  pi_mutex& operator=(const pi_mutex&) = delete;

  void lock() noexcept { pthread_mutex_lock(&m_); }
  bool try_lock() noexcept { return pthread_mutex_trylock(&m_) == 0; }
  void unlock() noexcept { pthread_mutex_unlock(&m_); }

 private:
  pthread_mutex_t m_;
};

}  // namespace tarvik
