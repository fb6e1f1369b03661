/*
 * Carries out an update once its package is on disk: installs it through the package installer,
 * reports the outcome, and decides whether the launcher goes on (true) or has been asked to end
 * (false). Both update methods collect the cause of a failure in one string and then share the
 * same steps: remember the package, log the cause, show a general message. Only the launcher's own
 * update continues into a relaunch, which hands the restore state and both pids to a separate
 * relauncher process.
 */
#include "launcher/update/package_update_installers.h"

#include "launcher/platform/client_processes.h"
#include "launcher/platform/file_system.h"
#include "launcher/platform/ui.h"
#include "launcher/platform/update/package_installer.h"
#include "launcher/platform/update/post_update_file.h"
#include "launcher/ui/log.h"
#include "launcher/update/package_installs.h"
#include "launcher/update/s_update.h"
#include "zevolib/bundle.h"

namespace zevo {

namespace {

constexpr const char* kPackageMissing =
    "Couldn't update ZEVO - it may not be installed correctly. Please contact support via %@";
constexpr const char* kInstallFailed =
    "Sorry - there was an error whilst updating ZEVO. Please try restarting your computer, or contact support at %@";

}  // namespace

// failed_ reads from parts_, not from the parameter, which has been moved from by then. This
// relies on parts_ being declared before failed_ in the class.
PackageUpdateInstallers::PackageUpdateInstallers(Parts parts)
    : parts_(std::move(parts)), failed_(parts_.files, parts_.failedInstallsFile) {}

void PackageUpdateInstallers::rememberFailure(const sUpdate& update) {
  std::string why;
  if (!failed_.remember(update, &why))
    parts_.log.log("Could not note in %@ that the %@ update package %@ cannot be installed (%@): this launcher "
                   "passes it over, a later one tries it again",
                   {failed_.path(), update.type, update.localPath, why});
}

void PackageUpdateInstallers::logRecovery(const std::string& description) {
  if (!description.empty()) parts_.log.log("%@", {description});
}

// The cause fills the single %@ of logFormat and goes to the log only; the user sees the general
// text with the support address.
void PackageUpdateInstallers::showError(const std::string& logFormat, const std::string& error) {
  parts_.log.log(logFormat, {error});
  parts_.ui.MsgBox(formatText(kInstallFailed, {parts_.supportEmail}));
}

// Returns an empty string when no client bundle is found, as there is then nothing to recover in.
std::string PackageUpdateInstallers::recoverInterruptedInstall() {
  std::optional<std::string> bundle = parts_.processes.clientBundlePath();
  if (!bundle) return {};
  return parts_.installer.recover(*bundle).description;
}

bool PackageUpdateInstallers::updateZEVOApp(const sUpdate& app) {
  Log& log = parts_.log;
  if (!app.localPath || !parts_.files.exists(*app.localPath)) {
    log.log("Failed to find ZEVO App update: %@", {app.localPath});
    parts_.ui.MsgBox(formatText(kPackageMissing, {parts_.supportEmail}));
    return true;
  }
  const std::string& package = *app.localPath;
  log.log("Installing ZEVO App update: %@", {package});

  std::string error;
  std::optional<std::string> bundle = parts_.processes.clientBundlePath();
  std::optional<PackageInstall> install;
  if (!bundle) {
    error = "The ZEVO App's bundle cannot be found";
  } else {
    // A missing version is passed as an empty string, which is refused because it cannot name an
    // image; the reason then arrives in error.
    install = clientPackageInstall(package, *bundle, app.version.value_or(""), &error);
  }
  // install is empty when the bundle was not found or the version was refused. Either way error is
  // already set and the installer is never called, so control falls through to the failure steps
  // below.
  if (install) {
    InstallResult result = parts_.installer.install(*install);
    // Logged before the result is looked at, so that what was done about an earlier cut-off
    // install is on record even if this one fails.
    logRecovery(result.recovery.description);
    if (result) {
      log.log("Update installation completed successfully.");
      parts_.files.remove(package);  // a failure is ignored
      return true;
    }
    error = result.error;
  }
  rememberFailure(app);
  showError("Error updating ZEVO App: %@", error);
  parts_.ZEVOLauncherExit();
  return false;
}

std::optional<PackageUpdateInstallers::OwnBundle> PackageUpdateInstallers::ownBundle() {
  std::optional<std::string> launcher = parts_.processes.launcherBundlePath();
  if (!launcher) return std::nullopt;
  OwnBundle own;
  own.launcherBundle = *launcher;
  // The four components dropped are ZEVOLauncher.app, LoginItems, Library and Contents, so
  // /Applications/ZEVO.app/Contents/Library/LoginItems/ZEVOLauncher.app gives
  // /Applications/ZEVO.app.
  own.clientBundle = zevolib::removeLastComponents(*launcher, 4);
  own.program = parts_.processes.bundleInfoString(*launcher, "CFBundleExecutable").value_or("");
  own.relauncher = *launcher + "/Contents/MacOS/relaunch";
  return own;
}

bool PackageUpdateInstallers::updateZEVOLauncher(const sUpdate& launcher,
                                                 const std::optional<std::string>& postUpdateArg) {
  // Every path of the launcher's own bundle is taken before the install.
  std::optional<OwnBundle> own = ownBundle();
  std::optional<std::string> bundle = parts_.processes.clientBundlePath();
  std::string error;
  if (!launcher.localPath || !parts_.files.exists(*launcher.localPath)) {
    error = formatText("The package %@ is missing", {launcher.localPath});
  } else if (!own) {
    error = "The launcher runs outside its bundle, so it cannot be relaunched";
  } else if (!bundle) {
    error = "The ZEVO App's bundle cannot be found";
  } else {
    InstallResult result =
        parts_.installer.install(launcherPackageInstall(*launcher.localPath, *bundle, own->launcherBundle, own->program));
    logRecovery(result.recovery.description);
    if (!result) error = result.error;
  }
  // Each failed check above leaves its reason in error, so past this block the package is
  // installed and own is known to hold a value.
  if (!error.empty()) {
    rememberFailure(launcher);
    showError("Error updating ZEVO Launcher: %@", error);
    return true;  // the running launcher goes on
  }
  parts_.log.log("Update installation completed successfully.");

  const std::string restoreState = postUpdateArg.value_or("");
  if (!restoreState.empty()) {
    std::string why;
    // Written before the relaunch so that the file is in place when the next launcher starts. A
    // failed write does not stop the update, because the same state is also passed as an argument.
    if (!PostUpdateFile(parts_.postUpdateFile).write(restoreState, &why))
      parts_.log.log("The restore state goes to the new launcher on its command line only: %@", {why});
  }
  return relaunch(*own, restoreState);
}

bool PackageUpdateInstallers::relaunch(const OwnBundle& own, const std::string& restoreState) {
  const int clientPid = parts_.processes.runningClientPid();
  const int ownPid = parts_.processes.launcherPid();
  parts_.log.Console("Preparing relauncher: pids: %d %d, restore: %@", {clientPid, ownPid, restoreState});
  const int linkSocket = parts_.linkSocket ? parts_.linkSocket() : -1;
  // With client pid 5150 and launcher pid 4100 the arguments are the client bundle, "5150", "4100"
  // and the restore state; an empty state is still passed, keeping the count at four.
  if (!parts_.processes.startDetached(
          own.relauncher, {own.clientBundle, std::to_string(clientPid), std::to_string(ownPid), restoreState},
          linkSocket)) {
    parts_.log.log("Could not start the relauncher %@: the launcher goes on in its running version until it is "
                   "started again",
                   {own.relauncher});
    if (!restoreState.empty()) PostUpdateFile(parts_.postUpdateFile).take();  // it would restore a later start
    return true;
  }
  // Asked for only after the relauncher has started; ending earlier could leave no process to
  // bring up the new launcher.
  parts_.ZEVOLauncherExit();
  return false;
}

}  // namespace zevo
