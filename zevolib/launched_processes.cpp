#include "zevolib/launched_processes.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>

#include <map>
#include <mutex>

namespace zevolib {
namespace {

// Never destroyed: the launches' background threads may still use them while
// the process ends.
std::mutex& listMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
// Each listed pid with the bundle identifier it is an application of (empty while
// unmarked).
std::map<pid_t, std::string>& list() {
  static auto* l = new std::map<pid_t, std::string>;
  return *l;
}

// Whether the listed `pid` has ended already, while its background thread has not
// taken it off the list yet (it is a zombie until then). Leaves it unreaped.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  int r;
  while ((r = waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT)) < 0 && errno == EINTR) {
  }
  return r < 0 || info.si_pid == pid;
}

}  // namespace

void trackLaunched(pid_t pid) {
  std::lock_guard<std::mutex> lock(listMutex());
  list()[pid] = std::string();
}

void waitForLaunchedToEnd(pid_t pid) {
  // Waits without reaping: until the entry is gone the pid stays this process's.
  siginfo_t info{};
  while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> lock(listMutex());
    list().erase(pid);
  }
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void markLaunchedApplication(pid_t pid, const std::string& bundleIdentifier) {
  std::lock_guard<std::mutex> lock(listMutex());
  auto it = list().find(pid);
  if (it != list().end()) it->second = bundleIdentifier;
}

std::vector<pid_t> launchedApplications(const std::string& bundleIdentifier) {
  std::vector<pid_t> pids;
  if (bundleIdentifier.empty()) return pids;
  std::lock_guard<std::mutex> lock(listMutex());
  for (const auto& [pid, applicationOf] : list())
    if (applicationOf == bundleIdentifier && !hasEnded(pid)) pids.push_back(pid);
  return pids;
}

ForceQuit killLaunched(pid_t pid) {
  std::lock_guard<std::mutex> lock(listMutex());
  if (!list().count(pid)) return ForceQuit::kGone;
  if (kill(pid, SIGKILL) == 0) return ForceQuit::kKilled;
  return errno == ESRCH ? ForceQuit::kGone : ForceQuit::kFailed;
}

}  // namespace zevolib
