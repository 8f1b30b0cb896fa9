// Broadcasting threads' count and signal mask; see broadcast_thread.h.
#include "broadcast/broadcast_thread.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>

namespace tarvik {
namespace {

// Raised by the constructor and lowered by the destructor; copying is deleted because a copy would
// lower it without having raised it.
std::atomic<int> g_running_threads{0};

}  // namespace

int running_broadcast_threads() { return g_running_threads.load(); }
BroadcastThreadCount::BroadcastThreadCount() { g_running_threads.fetch_add(1); }
BroadcastThreadCount::~BroadcastThreadCount() { g_running_threads.fetch_sub(1); }

void block_sigpipe_here() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // SIG_BLOCK adds to the thread's mask and leaves other signals as they were.
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

}  // namespace tarvik
