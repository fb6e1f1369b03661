/*
 * Starts a program detached from the caller through posix_spawn. launchBundle turns a bundle into
 * the path of its executable and, for a bundle with plug-ins, an extended copy of the environment,
 * then passes both to launchExecutable. That builds argv, envp and the spawn attributes, records
 * the new pid and leaves a detached thread waiting for its end. A failure at either stage comes
 * back as text in the result, with pid still -1.
 */
#include "zevolib/app_launch.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <thread>
#include <vector>

#include "zevolib/bundle.h"
#include "zevolib/launched_processes.h"
#include "zevolib/link_socket.h"
#include "zevolib/plugin_environment.h"

extern char** environ;

namespace zevolib {

LaunchResult launchBundle(const std::string& bundlePath, const char* const* arguments, int linkSocket) {
  LaunchResult result;
  std::optional<std::string> exe = bundleExecutablePath(bundlePath);
  if (!exe) {
    result.error = "No application bundle with a CFBundleExecutable at " + bundlePath;
    return result;
  }
  const std::string plugins = bundlePluginDirectory(bundlePath);
  if (plugins.empty()) return launchExecutable(*exe, arguments, nullptr, linkSocket);
  std::vector<std::string> caller;
  for (char** entry = environ; entry && *entry; ++entry) caller.emplace_back(*entry);
  // This vector must live until launchExecutable returns, because envp there points into its
  // strings.
  const std::vector<std::string> environment = withPluginDirectory(caller, plugins);
  return launchExecutable(*exe, arguments, &environment, linkSocket);
}

LaunchResult launchExecutable(const std::string& executable, const char* const* arguments,
                              const std::vector<std::string>* environment, int linkSocket) {
  LaunchResult result;
  std::string exe = executable;
  // The entries point into exe and the caller's strings without copying them, so both must stay
  // unchanged until posix_spawn returns.
  std::vector<char*> argv;
  argv.push_back(exe.data());
  for (const char* const* a = arguments; a && *a; ++a) argv.push_back(const_cast<char*>(*a));
  argv.push_back(nullptr);

  // A copy above the low descriptors, so that the dup2 in the child never has the
  // same descriptor on both sides (where it would leave close-on-exec set).
  const int copy = linkSocket >= 0 ? ::fcntl(linkSocket, F_DUPFD_CLOEXEC, 10) : -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // When fcntl could not make the copy, the launch goes on with neither the socket nor its
  // variable.
  if (copy >= 0) posix_spawn_file_actions_adddup2(&actions, copy, kLinkSocketFd);
  // The environment (the caller's, or the one given), with the link socket's
  // variable only when one is handed on.
  const std::string prefix = std::string(kLinkSocketVariable) + "=";
  std::string linkVariable = prefix + std::to_string(kLinkSocketFd);
  std::vector<char*> envp;
  // Drops an inherited link socket entry, which would name a descriptor the new program was not
  // given. The prefix ends in "=", so a longer variable name that merely starts the same way is
  // kept.
  auto add = [&](const char* entry) {
    if (strncmp(entry, prefix.c_str(), prefix.size()) != 0) envp.push_back(const_cast<char*>(entry));
  };
  if (environment) {
    for (const std::string& entry : *environment) add(entry.c_str());
  } else {
    for (char** e = environ; e && *e; ++e) add(*e);
  }
  if (copy >= 0) envp.push_back(linkVariable.data());
  envp.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals survive an exec, so both are reset here instead of passing on the
  // caller's.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (copy >= 0) ::close(copy);
  // posix_spawn returns its error number, so strerror gets rc and not errno.
  if (rc != 0) {
    result.error = "Could not launch " + exe + ": " + strerror(rc);
    return result;
  }
  result.pid = pid;
  // Recorded before the waiting thread starts, so that even a program that ends at once is on the
  // list before its end is handled.
  trackLaunched(pid);
  std::thread([pid] { waitForLaunchedToEnd(pid); }).detach();
  return result;
}

}  // namespace zevolib
