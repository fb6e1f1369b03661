#pragma once
// Launching a bundle: runs Contents/MacOS/<CFBundleExecutable> with the given
// arguments handed over unchanged (no shell), detached in its own session, with
// default signal dispositions and an empty signal mask, and the caller's
// environment. The new process is reaped in the background when it ends, so the
// caller never collects zombies and must not wait for it itself.

#include <sys/types.h>

#include <string>

namespace zevolib {

struct LaunchResult {
  pid_t pid = -1;         // > 0 when the program was started
  std::string error;      // why not, otherwise
  explicit operator bool() const { return pid > 0; }
};

// arguments: NULL-terminated, or NULL for none.
LaunchResult launchBundle(const std::string& bundlePath, const char* const* arguments, int linkSocket = -1);

// The same for a program given by its path (started as argv[0]). With
// `linkSocket` >= 0 the program also gets that socket (the launcher's listening
// link socket, handed on across a relaunch) as described in link_socket.h; the
// caller's own descriptor is left as it is.
LaunchResult launchExecutable(const std::string& executable, const char* const* arguments, int linkSocket = -1);

}  // namespace zevolib
