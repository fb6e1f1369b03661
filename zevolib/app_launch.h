#pragma once
// Launching a bundle: runs Contents/MacOS/<CFBundleExecutable> with the given
// arguments handed over unchanged (no shell), detached in its own session, with
// default signal dispositions and an empty signal mask, and the caller's
// environment; a bundle that holds VM plug-ins (Contents/PlugIns) has its
// plug-in directory named there too (plugin_environment.h). The new process is
// reaped in the background when it ends, so the caller never collects zombies and
// must not wait for it itself. A launched process is listed until it ends
// (launched_processes.h).

#include <sys/types.h>

#include <string>
#include <vector>

namespace zevolib {

struct LaunchResult {
  pid_t pid = -1;         // > 0 when the program was started
  std::string error;      // why not, otherwise
  explicit operator bool() const { return pid > 0; }
};

// arguments: NULL-terminated, or NULL for none.
LaunchResult launchBundle(const std::string& bundlePath, const char* const* arguments, int linkSocket = -1);

// The same for a program given by its path (started as argv[0]), with the
// caller's environment or, when given, `environment` ("NAME=value" entries).
// With `linkSocket` >= 0 the program also gets that socket (the launcher's
// listening link socket, handed on across a relaunch) as described in
// link_socket.h; the caller's own descriptor is left as it is.
LaunchResult launchExecutable(const std::string& executable, const char* const* arguments,
                              const std::vector<std::string>* environment = nullptr, int linkSocket = -1);

}  // namespace zevolib
