// Waiting on a program a test started, with a time limit: a test run must end
// whatever the program does (a game that plays on, a dialog that waits).
#pragma once
#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_child {

// Seconds a started program may run before the test gives up on it.
constexpr int kDefaultLimitSeconds = 120;

// Waits for `pid` as waitpid(pid, status, 0) does, for at most `seconds`. A
// program still running then is killed (with its process group, when it leads
// one), reaped, and reported on stderr; the status then says SIGKILL.
// Returns the waitpid result.
inline pid_t WaitWithLimit(pid_t pid, int* status, int seconds = kDefaultLimitSeconds) {
  int local = 0;
  if (!status) status = &local;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    pid_t got = waitpid(pid, status, WNOHANG);
    if (got != 0) return got;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long ms = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (ms >= seconds * 1000LL) break;
    usleep(5000);
  }
  fprintf(stderr, "[child_limit] pid %d still running after %d s: killed\n", (int)pid, seconds);
  if (getpgid(pid) == pid) kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  return waitpid(pid, status, 0);
}

}  // namespace test_child
