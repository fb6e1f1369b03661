/*
 * Finds the user's running processes that belong to an application, by walking /proc, and kills
 * one of them on request. A listing is a snapshot, and a pid may pass to another process before it
 * is used. Killing therefore looks up the process's bundle path again and compares it with the
 * listed one before sending the signal.
 */
#include "zevolib/running_apps.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "zevolib/app_identity.h"

namespace zevolib {
namespace {

// Names that are not entirely a positive number are skipped, and so is a process that ends before
// its stat. Sorting gives a steady order, which readdir does not promise.
std::vector<pid_t> ownProcesses() {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (!proc) return pids;
  const uid_t me = geteuid();
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    struct stat st;
    if (stat((std::string("/proc/") + e->d_name).c_str(), &st) != 0 || st.st_uid != me) continue;
    pids.push_back(pid_t(pid));
  }
  closedir(proc);
  std::sort(pids.begin(), pids.end());
  return pids;
}

// Called through syscall(2): the C library's declarations are not usable from C++
// in every version we build with.
int pidfdOpen(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }
int pidfdKill(int pidfd) { return int(syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0)); }

std::string procDir(pid_t pid) { return "/proc/" + std::to_string(pid); }

bool stillTheApplication(const RunningApp& app) {
  ApplicationMatcher matcher;
  std::optional<ApplicationOf> now = matcher.applicationOf(procDir(app.pid));
  return now && now->bundlePath == app.bundlePath;
}

// Reads errno, so it must be called right after the system call whose result it gets.
ForceQuit outcome(int rc) {
  if (rc == 0) return ForceQuit::kKilled;
  return errno == ESRCH ? ForceQuit::kGone : ForceQuit::kFailed;
}

}  // namespace

std::vector<RunningApp> runningApps(const std::string& bundleIdentifier) {
  std::vector<RunningApp> apps;
  // Without an identifier nothing can match, so /proc is not walked.
  if (bundleIdentifier.empty()) return apps;
  ApplicationMatcher matcher;
  for (pid_t pid : ownProcesses()) {
    std::optional<ApplicationOf> app = matcher.applicationOf(procDir(pid));
    if (app && app->identifier == bundleIdentifier) apps.push_back({pid, app->bundlePath});
  }
  return apps;
}

ForceQuit forceQuit(const RunningApp& app) {
  if (app.pid <= 0) return ForceQuit::kGone;
  int pidfd = pidfdOpen(app.pid);
  if (pidfd < 0) {
    if (errno == ESRCH) return ForceQuit::kGone;
    // No pidfds here (an old kernel, a filter): check, then signal by pid.
    if (!stillTheApplication(app)) return ForceQuit::kGone;
    return outcome(kill(app.pid, SIGKILL));
  }
  ForceQuit result = ForceQuit::kGone;
  // The order matters: the descriptor keeps referring to the process it was opened for, even if
  // the pid is reused. Checking before opening would leave a gap in which the pid could change
  // hands.
  if (stillTheApplication(app)) result = outcome(pidfdKill(pidfd));
  close(pidfd);
  return result;
}

}  // namespace zevolib
