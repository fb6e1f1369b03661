// The client-control functions of zevolib.h. Built twice: into libZEVOLib.so,
// and with ZEVOLIB_LAUNCHER_COPY into the launcher, whose copy adds hideApp and
// showApp, works on the launcher's own windows through its front end's hooks
// (app_hooks.h), takes an argument list in zevolib_launch_launcher_app and writes
// its launches to the system console (console.h).

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>

#include "zevolib/app_hooks.h"
#include "zevolib/app_launch.h"
#include "zevolib/app_registry.h"
#include "zevolib/bundle.h"
#include "zevolib/bundle_ids.h"
#include "zevolib/console.h"
#include "zevolib/launched_processes.h"
#include "zevolib/login_item.h"
#include "zevolib/running_apps.h"
#include "zevolib/x11_windows.h"
#include "zevolib/zevolib.h"

namespace zevolib {
namespace {

char* copyOut(const std::optional<std::string>& path) {
  return path ? strdup(path->c_str()) : nullptr;
}

std::optional<std::string> exePath(const char* candidate, const char* bundleIdentifier) {
  struct stat st;
  if (candidate && *candidate && stat(candidate, &st) == 0) return std::string(candidate);
  if (!bundleIdentifier || !*bundleIdentifier) return std::nullopt;
  std::vector<RunningApp> running = runningApps(bundleIdentifier);
  if (!running.empty()) return running.back().bundlePath;
  return registeredApplication(bundleIdentifier);
}

std::optional<std::string> zevoAppPath() {
  std::optional<std::string> own = ownBundlePath();
  std::optional<std::string> candidate;
  if (own) {
    std::string up = removeLastComponents(*own, 5);
    candidate = (up == "/" ? std::string() : up) + "/ZEVO.app";
  }
  return exePath(candidate ? candidate->c_str() : nullptr, clientBundleId().c_str());
}

std::optional<std::string> zevoLauncherPath() {
  std::optional<std::string> own = ownBundlePath();
  std::optional<std::string> candidate;
  if (own) candidate = *own + "/Contents/Library/LoginItems/ZEVOLauncher.app";
  return exePath(candidate ? candidate->c_str() : nullptr, launcherBundleId().c_str());
}

#ifdef ZEVOLIB_LAUNCHER_COPY
std::mutex& hooksMutex() {
  static std::mutex m;
  return m;
}
AppWindowHooks& hooks() {
  static AppWindowHooks h;
  return h;
}
bool runHook(std::function<bool()> AppWindowHooks::*which, const char* what) {
  std::function<bool()> hook;
  {
    std::lock_guard<std::mutex> lock(hooksMutex());
    hook = hooks().*which;
  }
  bool ok = hook && hook();
  if (!ok) writeConsole(fillFormat("%@: the front end could not do it", {what}));
  return ok;
}

// The text form of an argument list: ("a", "b c"), or "(null)" for none.
std::string argumentsText(const char* const* arguments) {
  if (!arguments) return "(null)";
  std::string out = "(";
  for (const char* const* a = arguments; *a; ++a) {
    if (a != arguments) out += ", ";
    out += '"';
    for (const char* c = *a; *c; ++c) {
      if (*c == '"' || *c == '\\') out += '\\';
      out += *c;
    }
    out += '"';
  }
  return out + ")";
}
#endif

void waitOneSecond() {
  timespec left = {1, 0};
  while (nanosleep(&left, &left) != 0) {
  }
}

}  // namespace

#ifdef ZEVOLIB_LAUNCHER_COPY
void setAppWindowHooks(AppWindowHooks newHooks) {
  std::lock_guard<std::mutex> lock(hooksMutex());
  hooks() = std::move(newHooks);
}
bool hideApp() { return runHook(&AppWindowHooks::hideApp, "zevolib_hideApp"); }
bool showApp() { return runHook(&AppWindowHooks::showApp, "zevolib_showApp"); }
bool activateApp() { return runHook(&AppWindowHooks::updateWindows, "zevolib_activateApp"); }
bool hideWindowButtons() { return runHook(&AppWindowHooks::hideWindowButtons, "zevolib_hide_window_buttons"); }
#else
bool activateApp() {
  // Updating the windows is the toolkit's own business on X11; bringing them
  // to the front is the window manager's.
  bool ok = activateWindowOfProcess(getpid());
  if (!ok) writeConsole("zevolib_activateApp: no window of this process could be brought to the front");
  return ok;
}
bool hideWindowButtons() {
  bool ok = hideWindowButtonsOfProcess(getpid());
  if (!ok) writeConsole("zevolib_hide_window_buttons: no window of this process to change");
  return ok;
}
#endif

namespace {

// zevolib_launch_app_at_path, with the launched process.
LaunchResult launchAppAtPath(const char* appPath, const char* const* arguments) {
#ifdef ZEVOLIB_LAUNCHER_COPY
  writeConsole(fillFormat("zevolib_launch_app_at_path %@", {appPath ? appPath : "(null)"}));
  writeConsole(fillFormat("Processed arguments: %@", {argumentsText(arguments)}));
#endif
  LaunchResult result;
  if (appPath && *appPath) {
    result = launchBundle(appPath, arguments);
  } else {
    result.error = "No application path given";
  }
#ifdef ZEVOLIB_LAUNCHER_COPY
  writeConsole(fillFormat("Launch returned: %@", {result ? "pid " + std::to_string(result.pid) : "(null)"}));
  if (!result.error.empty()) writeConsole(result.error);
#endif
  return result;
}

// zevolib_launch_app; `launched` gets the process it started (left alone when it
// brought a running one to the front).
int launchApp(const char* bundleIdentifier, pid_t* launched) {
  if (!bundleIdentifier || !*bundleIdentifier) return 0;
  std::vector<RunningApp> running = runningApps(bundleIdentifier);
  if (!running.empty()) {
    if (activateWindowOfProcess(running.back().pid)) return 1;
    writeConsole(fillFormat("zevolib_launch_app: %@ runs (pid %@) but could not be brought to the front",
                            {bundleIdentifier, std::to_string(running.back().pid)}));
    return 0;
  }
  std::optional<std::string> path = registeredApplication(bundleIdentifier);
  if (!path) return 0;
  LaunchResult result = launchAppAtPath(path->c_str(), nullptr);
  if (result) *launched = result.pid;
  return result ? 1 : 0;
}

// The client's processes: those /proc shows, else the ones launched here that
// have not ended (a launch counts from the moment it returns).
std::vector<pid_t> clientPids() {
  std::vector<pid_t> pids;
  for (const RunningApp& app : runningApps(clientBundleId())) pids.push_back(app.pid);
  if (pids.empty()) pids = launchedApplications(clientBundleId());
  return pids;
}

}  // namespace
}  // namespace zevolib

using namespace zevolib;

extern "C" {

#ifdef ZEVOLIB_LAUNCHER_COPY
void zevolib_hideApp(void) { zevolib::hideApp(); }
void zevolib_showApp(void) { zevolib::showApp(); }
#endif

void zevolib_activateApp(void) { zevolib::activateApp(); }

void zevolib_hide_window_buttons(void) { zevolib::hideWindowButtons(); }

int zevolib_launch_app_at_path(const char* appPath, const char* const* arguments) {
  return launchAppAtPath(appPath, arguments) ? 1 : 0;
}

int zevolib_launch_app(const char* bundleIdentifier) {
  pid_t launched = 0;
  return launchApp(bundleIdentifier, &launched);
}

#ifdef ZEVOLIB_LAUNCHER_COPY
int zevolib_launch_launcher_app(const char* const* arguments) {
#else
int zevolib_launch_launcher_app(void) {
  const char* const* arguments = nullptr;
#endif
  std::optional<std::string> path = zevoLauncherPath();
  if (!enableLoginItem(launcherBundleId(), path.value_or("")))
    writeConsole(fillFormat("zevolib_launch_launcher_app: could not enable the login item %@",
                            {loginItemFile(launcherBundleId())}));
  waitOneSecond();
  if (!path) return 0;
  return zevolib_launch_app_at_path(path->c_str(), arguments);
}

char* zevolib_zevo_app_path(void) { return copyOut(zevoAppPath()); }

char* zeolib_exe_path(const char* candidatePath, const char* bundleIdentifier) {
  return copyOut(exePath(candidatePath, bundleIdentifier));
}

char* zevolib_zevo_launcher_path(void) { return copyOut(zevoLauncherPath()); }

int zevolib_zevo_running(void) { return clientPids().empty() ? 0 : 1; }

int zevolib_quit_zevo_app(void) {
  // A client that ends between the scan and the signal is looked for again. One
  // that /proc does not show as the client yet is one launched here: it is ended
  // by its pid.
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::vector<RunningApp> running = runningApps(clientBundleId());
    ForceQuit result;
    if (!running.empty()) {
      result = forceQuit(running.back());
    } else {
      std::vector<pid_t> launched = launchedApplications(clientBundleId());
      if (launched.empty()) return 1;
      result = killLaunched(launched.back());
    }
    switch (result) {
      case ForceQuit::kKilled: return 1;
      case ForceQuit::kFailed: return 0;
      case ForceQuit::kGone: break;
    }
  }
  return clientPids().empty() ? 1 : 0;
}

int zevolib_launch_zevo_app(const char* const* arguments) {
  // The client launched here counts as running from now on (launched_processes.h).
  std::optional<std::string> path = zevoAppPath();
  pid_t launched = 0;
  int ok = 0;
  if (path) {
    LaunchResult result = launchAppAtPath(path->c_str(), arguments);
    if (result) launched = result.pid;
    ok = result ? 1 : 0;
  }
  if (!ok) ok = launchApp(clientBundleId().c_str(), &launched);
  if (launched > 0) markLaunchedApplication(launched, clientBundleId());
  return ok;
}

}  // extern "C"
