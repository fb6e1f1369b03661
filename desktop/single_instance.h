#pragma once
// SingleInstance: one launcher per user. The first launcher listens on a Unix
// socket in the user's runtime directory; a later one connects, hands over the zbl
// file it was given (if any) and exits. Only peers of the same user are heard.
//
// Requires: acquire() before the launcher's link server opens, so that a second
// launcher never opens a second link server.

#include <functional>
#include <optional>
#include <string>

#include "launcher/platform/run_loop.h"

namespace zevo {

class Log;

class SingleInstance {
 public:
  // `socketPath` is usually defaultSocketPath().
  explicit SingleInstance(std::string socketPath);
  ~SingleInstance();

  // The socket under $XDG_RUNTIME_DIR (or a private directory under the temporary
  // directory when that is not set), named after the launcher's bundle identifier.
  static std::string defaultSocketPath();

  enum class Outcome { kFirst, kHandedOver, kFailed };
  // Becomes the first instance, or hands `zblFile` to the running one. kFailed
  // means neither worked (`error` says why); the caller may run on alone.
  Outcome acquire(const std::optional<std::string>& zblFile, std::string* error);

  // As the first instance: serves hand-overs on `loop`, calling `onOpenFile` with
  // every zbl path another launcher hands over (and `onOpenFile` with nothing for a
  // plain second start). Refused hand-overs are reported to `log`.
  void serve(RunLoop& loop, Log& log, std::function<void(const std::optional<std::string>&)> onOpenFile);
  // Stops serving; call before the loop goes away. The socket stays bound, so later
  // launchers still find this one until it is destroyed.
  void stopServing();

 private:
  void acceptOne();

  std::string path_;
  int listenFd_ = -1;
  RunLoop* loop_ = nullptr;
  Log* log_ = nullptr;
  RunLoop::WatchId watch_ = 0;
  std::function<void(const std::optional<std::string>&)> onOpenFile_;
};

}  // namespace zevo
