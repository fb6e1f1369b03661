#pragma once
// The processes this process has launched (app_launch.h) that have not ended yet.
// A launch is listed from the moment it returns until the process has ended, so a
// program counts as running before /proc shows it as what it becomes (a script
// run through env first shows as env, then as its interpreter). A listed process
// is reaped only after it has left the list: a listed pid never belongs to another
// process, so signalling it is safe. Thread-safe.

#include <sys/types.h>

#include <string>
#include <vector>

#include "zevolib/running_apps.h"

namespace zevolib {

// Lists `pid`; called by the launch before it returns.
void trackLaunched(pid_t pid);
// Waits for the listed `pid` to end, takes it off the list, then reaps it.
// Blocks: for the launch's background thread.
void waitForLaunchedToEnd(pid_t pid);
// Marks the listed `pid` as an application of `bundleIdentifier` (nothing when it
// has ended already).
void markLaunchedApplication(pid_t pid, const std::string& bundleIdentifier);
// The listed processes marked as applications of `bundleIdentifier` that have not
// ended, in ascending pid order (one that has ended but is not reaped yet is left
// out).
std::vector<pid_t> launchedApplications(const std::string& bundleIdentifier);
// SIGKILL to the listed `pid`; kGone when it is no longer listed.
ForceQuit killLaunched(pid_t pid);

}  // namespace zevolib
