#pragma once
// PackageUpdateInstallers: the launcher's installers (UpdateInstallers) over the
// package installer, which installs all or nothing (package_installer.h; the
// installs themselves are described in package_installs.h).
//
// - updateZEVOApp: a missing package is logged ("Failed to find ZEVO App update:
//   %@") and shown with the support address, and the launcher goes on. Otherwise
//   "Installing ZEVO App update: %@", the install, then "Update installation
//   completed successfully." and the package is deleted. A failed install is
//   logged ("Error updating ZEVO App: %@", naming the entry or step), remembered
//   (FailedInstalls, in `failedInstallsFile`), shown with the support address, and
//   the launcher is asked to terminate; the bundle is then as it was.
// - updateZEVOLauncher: takes the launcher's own bundle, its program and its
//   relauncher first (once the new version is swapped in, the running program's
//   own path names the removed old tree), installs the package into the client
//   bundle's root, writes the restore state to the post-update file when there is
//   one, and relaunches. A failed install is logged, remembered and shown as for
//   the client, and the running launcher goes on (it never relaunches into a
//   broken bundle).
// - relaunch (relaunch:arg:): writes "Preparing relauncher: pids: %d %d, restore:
//   %@" (the client's pid or 0, the launcher's own) to the system console, starts
//   the relauncher of the launcher's bundle detached with exactly the arguments
//   P (the client bundle that holds the launcher), c, s and the restore state,
//   then asks the launcher to terminate (its normal termination). When the
//   relauncher cannot be started, that is logged, the post-update file is taken
//   back, and the launcher goes on.
// Requires: main thread only; everything given outlives the installers.

#include <functional>
#include <optional>
#include <string>

#include "launcher/update/failed_installs.h"
#include "launcher/update/update_installers.h"

namespace zevo {

class ClientProcesses;
class FileSystem;
class Log;
class PackageInstaller;
class Ui;

class PackageUpdateInstallers final : public UpdateInstallers {
 public:
  struct Parts {
    Log& log;
    Ui& ui;
    ClientProcesses& processes;
    FileSystem& files;
    PackageInstaller& installer;
    std::string supportEmail;
    std::string postUpdateFile;  // its path
    std::function<void()> ZEVOLauncherExit;
    std::string failedInstallsFile{};  // where failed installs are remembered; empty: in memory
    // The link's listening socket (-1 when it does not listen): handed on to the
    // relauncher and from it to the next launcher, so that the port is never free
    // for another user to take while the launcher is replaced.
    std::function<int()> linkSocket{};
  };

  // The running launcher's bundle and what the relaunch needs of it.
  struct OwnBundle {
    std::string launcherBundle;  // .../ZEVO.app/Contents/Library/LoginItems/ZEVOLauncher.app
    std::string clientBundle;    // P: launcherBundle without its last four components
    std::string program;         // the launcher's CFBundleExecutable
    std::string relauncher;      // launcherBundle/Contents/MacOS/relaunch
  };

  explicit PackageUpdateInstallers(Parts parts);

  bool updateZEVOApp(const sUpdate& app) override;
  bool updateZEVOLauncher(const sUpdate& launcher, const std::optional<std::string>& postUpdateArg) override;
  bool couldNotInstall(const sUpdate& update) const override { return failed_.contains(update); }
  std::string recoverInterruptedInstall() override;

  // The launcher's own bundle as it is now; nothing when it runs outside one.
  std::optional<OwnBundle> ownBundle();
  // relaunch:arg: with the restore state `restoreState`; false when the launcher
  // is ending, true when the relauncher could not be started (logged).
  bool relaunch(const OwnBundle& own, const std::string& restoreState);

 private:
  // Logs what the installer did about an earlier install that was cut off.
  void logRecovery(const std::string& description);
  void showError(const std::string& logFormat, const std::string& error);
  void rememberFailure(const sUpdate& update);

  Parts parts_;
  FailedInstalls failed_;
};

}  // namespace zevo
