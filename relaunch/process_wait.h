#pragma once
// waitForProcessEnd: waits, without busy waiting and at most `timeout`, until the
// process `pid` has ended (a zombie counts as ended). Uses a pidfd where the
// kernel has one (poll on it), otherwise looks at /proc/<pid> every 50 ms.
// The process need not be a child of the caller.

#include <sys/types.h>

#include <chrono>

namespace relaunch {

// true when it ended (or was never there), false when the time ran out.
bool waitForProcessEnd(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace relaunch
