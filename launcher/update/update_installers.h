#pragma once
// UpdateInstallers: what installs a downloaded update that is due. The update
// decision (Updater) calls it once the client has been quit; it never calls it
// for an update that is not downloaded.
//
// Promises of an implementation:
// - updateZEVOApp installs the client update `app` (its localPath and version)
//   into the client's bundle. It returns true when the launcher goes on: the
//   update is installed, or the package was missing (logged and shown; the client
//   is then restored in its old version). It returns false when it has shown why
//   the update failed and asked the launcher to terminate: nothing may run after it.
// - updateZEVOLauncher installs the launcher update `launcher`, writes
//   `postUpdateArg` (when not empty) to the post-update file and relaunches the
//   launcher: it returns false, and the launcher is ending (nothing may run after
//   it). It returns true when the launcher goes on in its running version: the
//   package could not be installed (logged and shown; the bundle is as it was), or
//   the relauncher could not be started (logged). The client is then to be
//   restored.
// - A package that could not be installed (the install itself failed) is
//   remembered by its product, path and digest before the failure is shown; couldNotInstall tells whether an update's
//   package is such a one, also in a launcher started later (where the
//   implementation keeps the memory on disk). A different package is not.
// - recoverInterruptedInstall finishes or rolls back an install that a launcher
//   before this one left unfinished (cut off by a crash or a kill), and returns a
//   log line saying what it did; empty when nothing was unfinished. Called once,
//   at start, before anything reads the bundle.
// Requires: main thread only.

#include <optional>
#include <string>

namespace zevo {

class sUpdate;

class UpdateInstallers {
 public:
  virtual ~UpdateInstallers() = default;
  virtual bool updateZEVOApp(const sUpdate& app) = 0;
  virtual bool updateZEVOLauncher(const sUpdate& launcher, const std::optional<std::string>& postUpdateArg) = 0;
  virtual bool couldNotInstall(const sUpdate& update) const = 0;
  virtual std::string recoverInterruptedInstall() = 0;
};

}  // namespace zevo
