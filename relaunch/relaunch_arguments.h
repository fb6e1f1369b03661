#pragma once
// The relauncher's command line: `relaunch P c s R`, as the ending launcher
// starts it. P: the client bundle that holds the launcher to start; c: the
// client's pid, or 0; s: the ending launcher's pid; R: the restore state, maybe
// empty.
//
// parseRelaunchArguments accepts exactly these four arguments and refuses the
// rest, so that nothing but the launcher of a real client bundle is ever
// started: P must be absolute, without "." or ".." components, and hold at
// Contents/Library/LoginItems/ZEVOLauncher.app a bundle with the launcher's
// bundle identifier whose program is an executable regular file; c and s must be
// plain decimal numbers (no sign, no spaces) not above the system's largest pid,
// s at least 1.

#include <sys/types.h>

#include <optional>
#include <string>

namespace relaunch {

struct RelaunchArguments {
  std::string clientBundle;    // P
  pid_t clientPid = 0;         // c
  pid_t launcherPid = 0;       // s
  std::string restoreState;    // R
  std::string launcherBundle;  // P/Contents/Library/LoginItems/ZEVOLauncher.app
};

std::optional<RelaunchArguments> parseRelaunchArguments(int argc, const char* const* argv, std::string* error);

}  // namespace relaunch
