// relaunch: started by an ending launcher after it has installed an update of
// itself, as `relaunch P c s R` (see relaunch_arguments.h). Waits until the old
// launcher (pid s) has ended, at most 30 seconds, then starts the launcher of the
// updated bundle P detached, with "-nonag" and, when R is not empty, "-restore" R.
// The old launcher hands on its listening link socket (zevolib/link_socket.h);
// the relauncher holds it while it waits and hands it to the new launcher, so
// that the link's port is never free for another user to take in between.
// Failures go to the system log and to standard error, with a non-zero status;
// when the old launcher does not end in time nothing is started.
//
// ZEVO_RELAUNCH_WAIT_SECONDS (0-30) shortens the wait, for tests.

#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "relaunch/process_wait.h"
#include "relaunch/relaunch_arguments.h"
#include "zevolib/app_launch.h"
#include "zevolib/link_socket.h"

namespace {

constexpr int kMaxWaitSeconds = 30;

enum Status { kStarted = 0, kBadArguments = 2, kOldLauncherStillRuns = 3, kLaunchFailed = 4 };

void report(int priority, const std::string& line) {
  syslog(priority, "%s", line.c_str());
  if (priority <= LOG_WARNING) std::fprintf(stderr, "relaunch: %s\n", line.c_str());
}

int waitSeconds() {
  const char* value = std::getenv("ZEVO_RELAUNCH_WAIT_SECONDS");
  if (!value || !*value) return kMaxWaitSeconds;
  char* end = nullptr;
  const long seconds = std::strtol(value, &end, 10);
  if (*end || seconds < 0 || seconds > kMaxWaitSeconds) return kMaxWaitSeconds;
  return int(seconds);
}

}  // namespace

int main(int argc, char** argv) {
  // Out of the ending launcher's session and process group, so that what ends
  // them (a closed terminal, a signal to the group) does not end the relauncher.
  ::setsid();
  openlog("relaunch", LOG_PID, LOG_USER);
  std::string why;
  const int linkSocket = zevolib::takeLinkSocketFromEnvironment(&why);
  if (!why.empty()) report(LOG_WARNING, "Not handing on the link socket: " + why);
  std::string error;
  std::optional<relaunch::RelaunchArguments> args = relaunch::parseRelaunchArguments(argc, argv, &error);
  if (!args) {
    report(LOG_ERR, "Not starting anything: " + error);
    return kBadArguments;
  }
  const int seconds = waitSeconds();
  if (!relaunch::waitForProcessEnd(args->launcherPid, std::chrono::seconds(seconds))) {
    report(LOG_ERR, "The old launcher (pid " + std::to_string(args->launcherPid) + ") did not end within " +
                        std::to_string(seconds) + " seconds; no new launcher was started");
    return kOldLauncherStillRuns;
  }
  std::vector<const char*> options = {"-nonag"};
  if (!args->restoreState.empty()) {
    options.push_back("-restore");
    options.push_back(args->restoreState.c_str());
  }
  options.push_back(nullptr);
  zevolib::LaunchResult launched = zevolib::launchBundle(args->launcherBundle, options.data(), linkSocket);
  if (!launched) {
    report(LOG_ERR, "Could not start the launcher of " + args->clientBundle + ": " + launched.error);
    return kLaunchFailed;
  }
  report(LOG_INFO, "Started the launcher of " + args->clientBundle + " (pid " + std::to_string(launched.pid) +
                       "; client pid " + std::to_string(args->clientPid) + ", restore: " + args->restoreState + ")");
  return kStarted;
}
