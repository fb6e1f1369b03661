#pragma once
// SingleInstance: one launcher per user. The first launcher listens on a Unix
// socket in the user's runtime directory; a later one connects, hands over what it
// was asked (files opened through the desktop, a "-zbl" file, status-menu actions;
// message format in hand_over_message.h) and exits. Only peers of the same user
// are heard; a malformed hand-over, one over 64 KiB, or one that is not complete
// within a few seconds is refused with a log line.
//
// Requires: acquire() before the launcher's link server opens, so that a second
// launcher never opens a second link server.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/desktop_request.h"
#include "launcher/platform/run_loop.h"

namespace zevo {

class Log;

// When the single-instance socket cannot be used: the pid of another launcher of
// this user that listens on the link port, or 0. A launcher that finds one must
// not start beside it (both would listen on the link port).
int otherLauncherOnLinkPort(std::uint16_t linkPort, const std::string& launcherBundleId);

class SingleInstance {
 public:
  // `socketPath` is usually defaultSocketPath().
  explicit SingleInstance(std::string socketPath);
  ~SingleInstance();

  // The socket under $XDG_RUNTIME_DIR, or, when that is not set, in the private
  // directory "zevo-launcher" of the user's cache directory ($XDG_CACHE_HOME, else
  // ~/.cache); named after the launcher's bundle identifier.
  static std::string defaultSocketPath();

  enum class Outcome { kFirst, kHandedOver, kFailed };
  // Becomes the first instance, or hands `requests` (in order; paths absolute) to
  // the running one. kFailed means neither worked (`error` says why); the caller
  // may run on alone.
  Outcome acquire(const std::vector<DesktopRequest>& requests, std::string* error);

  using HandOverHandler = std::function<void(const std::vector<DesktopRequest>&)>;
  // As the first instance: serves hand-overs on `loop`, calling `onHandOver` with
  // the requests of each complete, well-formed one (none for a plain second
  // start). Refused hand-overs are reported to `log`.
  void serve(RunLoop& loop, Log& log, HandOverHandler onHandOver);
  // Stops serving and drops hand-overs still arriving; call before the loop goes
  // away. The socket stays bound, so later launchers still find this one until it
  // is destroyed.
  void stopServing();

  // How long a connected launcher has to send its whole hand-over.
  static constexpr RunLoop::Duration kHandOverTimeout = std::chrono::seconds(5);

 private:
  struct Peer;
  void acceptOne();
  void readFrom(Peer& peer);
  void finish(int fd, const std::string* complete);

  std::string path_;
  int listenFd_ = -1;
  RunLoop* loop_ = nullptr;
  Log* log_ = nullptr;
  RunLoop::WatchId watch_ = 0;
  HandOverHandler onHandOver_;
  std::map<int, std::unique_ptr<Peer>> peers_;  // hand-overs still arriving, by fd
};

}  // namespace zevo
