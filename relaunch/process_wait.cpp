/*
 * Waits for a process to end in one of two ways, tried in order. A pidfd lets poll sleep until the
 * kernel reports the end; when the pidfd cannot be opened or poll fails, a loop over /proc takes
 * over. Both work against one deadline fixed at entry.
 */
#include "relaunch/process_wait.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <thread>

namespace relaunch {

namespace {

using Clock = std::chrono::steady_clock;

// Whether /proc shows the process still running (not gone, not a zombie).
bool runningInProc(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  // For "42 (sh) S 1" the last ')' is at index 6, so the state letter is at 8.
  const auto close = stat.rfind(')');  // the name in parentheses may hold anything
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  const char state = stat[close + 2];
  return state != 'Z' && state != 'X';
}

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return int(::syscall(SYS_pidfd_open, pid, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

bool waitForProcessEnd(pid_t pid, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  const int fd = openPidfd(pid);
  // ESRCH means there is no such process, so the wait is over; other errors lead to the /proc
  // loop.
  if (fd < 0 && errno == ESRCH) return true;
  if (fd >= 0) {
    int rc;
    do {
      // Recomputed on each pass, so that a signal interrupting poll does not extend the wait.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{fd, POLLIN, 0};
      rc = ::poll(&p, 1, int(left > 0 ? left : 0));
    } while (rc < 0 && errno == EINTR);
    ::close(fd);
    // Zero from poll is a timeout; a positive count means the pidfd became readable, that is, the
    // process ended.
    if (rc >= 0) return rc > 0;
    // poll itself failed: watch /proc instead.
  }
  // The process is looked at before the clock, so even a zero timeout reports one that has already
  // ended.
  while (runningInProc(pid)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace relaunch
