// Test helper: the id of a process that has just ended, for names that must
// look like leftovers of a run that is gone (its id is not reused at once).
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvik::test {

inline pid_t finished_process_id() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

}  // namespace tarvik::test
