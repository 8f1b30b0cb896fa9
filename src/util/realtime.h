// Scheduling of the audio threads.
//
// request_realtime moves the calling thread into the first-in-first-out
// real-time class, where the system allows it: with the privilege to, or
// within the process's real-time priority limit (RLIMIT_RTPRIO). The class is
// asked for with reset-on-fork, so threads and processes that a real-time
// thread starts begin in the normal class; background threads that may be
// started from one still call run_at_normal_priority, which costs nothing
// there and keeps them normal should that ever change.
//
//   request_realtime(kEnginePriority);   // engine thread, once
//   run_at_normal_priority();            // a listing or reclaim thread
#pragma once

#include <cstddef>

namespace tarvik {

// Below a sound server's own threads, which commonly run at 5.
inline constexpr int kEnginePriority = 3;
inline constexpr int kDevicePriority = 4;
inline constexpr int kTempoWorkerPriority = 2;
// The threads that keep a playing deck and the broadcast fed (a deck's
// decoder, the broadcast group, a server's connection): above any load in the
// normal class, so that a busy machine cannot keep them from a processor for
// seconds, and below everything that makes the sound.
inline constexpr int kFeederPriority = 1;

// True when the calling thread now runs in the real-time class (at the
// priority asked for, or at the highest the limit allows).
bool request_realtime(int priority) noexcept;
// Back to the normal time-sharing class; harmless when already there.
void run_at_normal_priority() noexcept;
// Touches (and, where permitted, locks) the calling thread's next `bytes` of
// stack, so that a deep call in a render pass does not fault a page in.
void prefault_stack(std::size_t bytes) noexcept;

}  // namespace tarvik
