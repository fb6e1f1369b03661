#pragma once
// Running applications by bundle identifier, found over /proc: the calling
// user's processes that are a bundle's application by the rule of
// app_identity.h. Zombies and processes of other users are not listed.

#include <sys/types.h>

#include <string>
#include <vector>

namespace zevolib {

struct RunningApp {
  pid_t pid;
  std::string bundlePath;
};

// In ascending pid order; "the last one listed" is the highest pid.
std::vector<RunningApp> runningApps(const std::string& bundleIdentifier);

enum class ForceQuit {
  kKilled,  // SIGKILL was sent to the application
  kGone,    // the process has ended, or its pid now belongs to another program
  kFailed,  // the signal was refused
};

// Sends SIGKILL to app.pid, but only while that pid still is the application of
// app.bundlePath: the process is held (a pidfd) and checked again first, so a
// pid that was taken over by another program after the scan is never hit. Where
// pidfds are not available the check is made just before kill(2).
ForceQuit forceQuit(const RunningApp& app);

}  // namespace zevolib
