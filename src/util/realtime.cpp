#include "util/realtime.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tarvik {

namespace {
bool set_fifo(int priority) noexcept {
  sched_param p{};
  p.sched_priority = priority;
  // Children of a real-time thread do not keep the class after a fork.
  return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &p) == 0;
}
}  // namespace

bool request_realtime(int priority) noexcept {
  if (set_fifo(priority)) return true;
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0) return false;
  const int allowed = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(priority)));
  return set_fifo(allowed);
}

void run_at_normal_priority() noexcept {
  if (sched_getscheduler(0) == SCHED_OTHER) return;
  sched_param p{};
  sched_setscheduler(0, SCHED_OTHER, &p);
}

void prefault_stack(std::size_t bytes) noexcept {
  // A variable-length region of this frame, written so it is really there.
  auto* area = static_cast<unsigned char*>(__builtin_alloca(bytes));
  std::memset(area, 0, bytes);
  asm volatile("" : : "r"(area) : "memory");
  mlock(area, bytes);  // refused without the right or above the limit: the pages stay touched
}

}  // namespace tarvik
