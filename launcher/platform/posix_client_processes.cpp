#include "launcher/platform/posix_client_processes.h"

#include <unistd.h>

#include <cstdlib>

#include "zevolib/app_launch.h"
#include "zevolib/bundle.h"
#include "zevolib/bundle_ids.h"
#include "zevolib/launched_processes.h"
#include "zevolib/login_item.h"
#include "zevolib/running_apps.h"
#include "zevolib/zevolib.h"

namespace zevo {
namespace {

// A NULL-terminated argument array over `arguments` (valid while they live).
std::vector<const char*> argumentArray(const std::vector<std::string>& arguments) {
  // The array only borrows the strings' characters: changing or destroying a string in the vector
  // leaves its pointer dangling. With no arguments it holds just the closing null pointer.
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

PosixClientProcesses::PosixClientProcesses(std::string launcherBundleId)
    : launcherBundleId_(std::move(launcherBundleId)) {}

bool PosixClientProcesses::clientRunning() { return zevolib_zevo_running() != 0; }

bool PosixClientProcesses::launchedClientRunning() {
  return !zevolib::launchedApplications(zevolib::clientBundleId()).empty();
}

int PosixClientProcesses::runningClientPid() {
  // Ascending: the last is the highest. A client launched here that /proc does
  // not show as the client yet is the client all the same.
  std::vector<zevolib::RunningApp> apps = zevolib::runningApps(zevolib::clientBundleId());
  if (!apps.empty()) return int(apps.back().pid);
  std::vector<pid_t> launched = zevolib::launchedApplications(zevolib::clientBundleId());
  return launched.empty() ? 0 : int(launched.back());
}

bool PosixClientProcesses::launchClient(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv = argumentArray(arguments);
  return zevolib_launch_zevo_app(argv.data()) != 0;
}

bool PosixClientProcesses::forceQuitClient() { return zevolib_quit_zevo_app() != 0; }

std::optional<std::string> PosixClientProcesses::clientBundlePath() {
  char* path = zevolib_zevo_app_path();
  if (!path) return std::nullopt;
  // The library hands over a heap-allocated C string, so it is copied and then released with
  // free(); returning before that would leak it.
  std::string result(path);
  std::free(path);
  return result;
}

std::optional<std::string> PosixClientProcesses::launcherBundlePath() { return zevolib::ownBundlePath(); }

std::optional<std::string> PosixClientProcesses::bundleInfoString(const std::string& bundlePath,
                                                                 const std::string& key) {
  return zevolib::bundleInfoString(bundlePath, key.c_str());
}

int PosixClientProcesses::launcherPid() { return int(::getpid()); }

bool PosixClientProcesses::startDetached(const std::string& executable, const std::vector<std::string>& arguments,
                                         int linkSocket) {
  // As the client's launches: own session, default signal handling, an empty
  // signal mask, reaped in the background.
  std::vector<const char*> argv = argumentArray(arguments);
  return bool(zevolib::launchExecutable(executable, argv.data(), nullptr, linkSocket));
}

bool PosixClientProcesses::loginItemEnabled() { return zevolib::loginItemEnabled(launcherBundleId_); }

bool PosixClientProcesses::setLoginItemEnabled(bool enabled) {
  // When the launcher's own bundle path cannot be found, an empty string is passed on in its
  // place.
  return zevolib::setLoginItemEnabled(launcherBundleId_, enabled, zevolib::ownBundlePath().value_or(""));
}

std::string PosixClientProcesses::loginItemLocation() { return zevolib::loginItemFile(launcherBundleId_); }

unsigned PosixClientProcesses::userId() { return unsigned(::getuid()); }

}  // namespace zevo
