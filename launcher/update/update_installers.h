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
//   launcher: the launcher is ending when it returns and nothing may run after it.
// Requires: main thread only.

#include <optional>
#include <string>

namespace zevo {

class sUpdate;

class UpdateInstallers {
 public:
  virtual ~UpdateInstallers() = default;
  virtual bool updateZEVOApp(const sUpdate& app) = 0;
  virtual void updateZEVOLauncher(const sUpdate& launcher, const std::optional<std::string>& postUpdateArg) = 0;
};

}  // namespace zevo
