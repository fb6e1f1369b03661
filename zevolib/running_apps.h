#pragma once
// Running applications by bundle identifier, found over /proc: a process of the
// calling user belongs to the innermost bundle that holds its executable or the
// first or second word of its command line (bundle.h). Zombies and processes of
// other users are not listed.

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

}  // namespace zevolib
