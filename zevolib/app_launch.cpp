#include "zevolib/app_launch.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>

#include <optional>
#include <thread>
#include <vector>

#include "zevolib/bundle.h"
#include "zevolib/launched_processes.h"
#include "zevolib/plugin_environment.h"

extern char** environ;

namespace zevolib {

LaunchResult launchBundle(const std::string& bundlePath, const char* const* arguments) {
  LaunchResult result;
  std::optional<std::string> exe = bundleExecutablePath(bundlePath);
  if (!exe) {
    result.error = "No application bundle with a CFBundleExecutable at " + bundlePath;
    return result;
  }
  const std::string plugins = bundlePluginDirectory(bundlePath);
  if (plugins.empty()) return launchExecutable(*exe, arguments);
  std::vector<std::string> caller;
  for (char** entry = environ; entry && *entry; ++entry) caller.emplace_back(*entry);
  const std::vector<std::string> environment = withPluginDirectory(caller, plugins);
  return launchExecutable(*exe, arguments, &environment);
}

LaunchResult launchExecutable(const std::string& executable, const char* const* arguments,
                              const std::vector<std::string>* environment) {
  LaunchResult result;
  std::string exe = executable;
  std::vector<char*> argv;
  argv.push_back(exe.data());
  for (const char* const* a = arguments; a && *a; ++a) argv.push_back(const_cast<char*>(*a));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (environment) {
    for (const std::string& entry : *environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, exe.c_str(), nullptr, &attr, argv.data(), environment ? envp.data() : environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    result.error = "Could not launch " + exe + ": " + strerror(rc);
    return result;
  }
  result.pid = pid;
  trackLaunched(pid);
  std::thread([pid] { waitForLaunchedToEnd(pid); }).detach();
  return result;
}

}  // namespace zevolib
