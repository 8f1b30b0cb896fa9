// What every broadcasting thread (group, server workers, metadata senders)
// does for itself: it counts itself as running for as long as it lives, and it
// blocks SIGPIPE so that a write to a closed peer ends in an error, not the
// process.
#pragma once

namespace tarvik {

// How many broadcasting threads are still running. Released handles are never
// waited for; tests wait for 0 before the process exits.
int running_broadcast_threads();

// Counts one running broadcasting thread for as long as it lives.
class BroadcastThreadCount {
 public:
  BroadcastThreadCount();
  ~BroadcastThreadCount();
  BroadcastThreadCount(const BroadcastThreadCount&) = delete;
  BroadcastThreadCount& operator=(const BroadcastThreadCount&) = delete;
};

// Blocks SIGPIPE for the calling thread.
void block_sigpipe_here();

}  // namespace tarvik
