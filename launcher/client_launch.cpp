// Opening, starting and restoring the client: the one decision every way of
// opening it goes through, the command line it is started with, the restore state,
// the restart and open entries, and the installed versions.
#include "launcher/client_command_line.h"
#include "launcher/image_version.h"
#include "launcher/platform/client_processes.h"
#include "launcher/platform/ui.h"
#include "launcher/restore_state.h"
#include "launcher/ui/log.h"
#include "launcher/zevo_launcher.h"

namespace zevo {
namespace {

constexpr const char* kRestartFailed =
    "Sorry, it wasn't possible to restart ZEVO. You may have to reboot your computer to get ZEVO running again. "
    "Sorry for the inconvenience :(";
constexpr const char* kAlreadyRunning =
    "Oh dear - looks like something went wrong with ZEVO. You might have to reboot to get it running again. Sorry!";

std::string joined(const std::vector<std::string>& list) {
  // The list as one text, each argument quoted, for the log.
  std::string out = "(";
  // A list of -start and -hide gives ("-start", "-hide"); quotes inside an argument are not
  // escaped, so the text is for reading only.
  for (size_t i = 0; i < list.size(); ++i) out += (i ? ", \"" : "\"") + list[i] + "\"";
  return out + ")";
}

}  // namespace

void ZEVOLauncher::restoreZEVOAutoLaunch(bool autoLaunchArg, bool restoreLaunch, bool goOrientation,
                                         const std::optional<std::string>& zblFile) {
  // The decision is handed to checkAllVersions as a callback, with its own copy of the file name
  // so that it does not depend on the caller's string.
  std::optional<std::string> zbl = zblFile;
  checkAllVersions(restoreLaunch, [this, autoLaunchArg, restoreLaunch, goOrientation, zbl] {
    openOrRestore(autoLaunchArg, restoreLaunch, goOrientation, zbl);
  });
}

void ZEVOLauncher::openOrRestore(bool autoLaunchArg, bool restoreLaunch, bool goOrientation,
                                 const std::optional<std::string>& zblFile) {
  // A link file comes before all else: the other flags, the restore state and certification are
  // not looked at. An empty name counts as none.
  if (zblFile && !zblFile->empty()) {
    if (processes().clientRunning()) {
      log().DebugLog("Restoring ZEVO via zbl file: %@", {zblFile});
      sendZEVOCommand(std::vector<std::string>{"#ZEVO|load", *zblFile});
    } else {
      log().DebugLog("Starting ZEVO via zbl file: %@", {zblFile});
      startZEVO(false, false, zblFile);
    }
    return;
  }

  if (restoreLaunch) {
    // Only a state beginning with stopped can lead to the prompt here; a running one or none goes
    // on. Certification is judged by ZEVOConfig as last read, without a refresh.
    if (restoreStateIsStopped(postUpdateArg) && !ZEVOConfig.certified()) {
      log().DebugLog("Showing Orientation splash (after updates)...");
      showOrientationPrompt();
      return;
    }
    if (!processes().clientRunning()) {
      log().DebugLog("Starting ZEVO via post-update: %@", {postUpdateArg});
      // hide is false because the restore state itself says whether to hide: stopped|auto starts
      // the client hidden.
      startZEVO(false, true, std::nullopt);
      return;
    }
    sendZEVOCommand("#ZEVO|restore");
    return;
  }

  // Must come before the certification test, which would otherwise use the zevroom of an earlier
  // read.
  ZEVOConfig.refresh();
  log().DebugLog("self.ZEVOConfig.zevroom: %@", {ZEVOConfig.zevroom});
  log().DebugLog("Certification: %@", {ZEVOConfig.certified() ? "Yes" : "No"});
  if (!ZEVOConfig.certified() && !goOrientation) {
    log().DebugLog("Showing Orientation splash...");
    showOrientationPrompt();
    return;
  }
  if (!processes().clientRunning()) {
    log().DebugLog("Starting ZEVO normally");
    startZEVO(autoLaunchArg, false, std::nullopt);
    return;
  }
  // Reached only with a client running and the orientation question settled. An automatic start
  // does not expect that, so it shows the message, but the restore goes out in both cases.
  if (autoLaunchArg) {
    ui().MsgBox(kAlreadyRunning);
    log().DebugLog("Restoring ZEVO abnormally :)");
  } else {
    log().DebugLog("Restoring ZEVO normally");
  }
  sendZEVOCommand("#ZEVO|restore");
}

void ZEVOLauncher::startZEVO(bool hide, bool restore, const std::optional<std::string>& zblFile) {
  log().DebugLog("Launching ZEVO via startZEVO %d, %d, %@", {int(hide), int(restore), zblFile});
  ClientLaunchRequest request;
  request.hide = hide;
  request.restore = restore;
  request.zblFile = zblFile;
  // Passed along on every launch, a normal one included; request.restore tells the builder which
  // kind this is.
  request.restoreState = postUpdateArg;
  // With a link file the conf values are not read and stay at the request's defaults.
  if (!zblFile || zblFile->empty()) {
    ZEVOConfig.refresh();
    request.options = ZEVOConfig.options;
    request.server = ZEVOConfig.server;
    request.organization = ZEVOConfig.organization;
    request.zevroom = ZEVOConfig.zevroom;
  }
  ClientCommandLine line = buildClientCommandLine(request);
  for (const std::string& debugLine : line.debugLines) log().DebugLog("%@", {debugLine});

  log().DebugLog("zevolib_launch_zevo_app: %@", {joined(line.arguments)});
  processes().launchClient(line.arguments);  // a failure is not reported
}

std::string ZEVOLauncher::genRestoreState() { return makeRestoreState(processes().clientRunning(), ZEVO, autoLaunch); }

void ZEVOLauncher::mnuRestartZEVO_Click() {
  // Taken before the quit: afterwards the client would count as stopped, and its organisation and
  // zevroom would be missing from the restart.
  postUpdateArg = genRestoreState();
  log().log("User-requested ZEVO restart in state: %@", {postUpdateArg});
  if (!ZEVOAppExit(std::string(kRestartFailed))) {
    log().log("  Failed to restart ZEVO - exiting Launcher");
    ZEVOLauncherExit();
    return;
  }
  // Restores through the update check. If the client ran, the state begins with running and skips
  // the orientation prompt; a stopped one may still meet it.
  restoreZEVOAutoLaunch(false, true, false, std::nullopt);
}

void ZEVOLauncher::mnuOpenZEVO_Click() { restoreZEVOAutoLaunch(false, false, false, std::nullopt); }

std::string ZEVOLauncher::ZEVOImageVersion() {
  std::optional<std::string> imageName;
  if (std::optional<std::string> app = processes().clientBundlePath())
    imageName = processes().bundleInfoString(*app, "SqueakImageName");
  if (std::optional<std::string> version = imageName ? versionFromImageName(*imageName) : std::nullopt)
    return *version;
  // No version to compare: any version the update server offers counts as newer,
  // so an update repairs a client whose image name cannot be read.
  log().log("No ZEVO version in the image name %@", {imageName});
  return "";
}

std::string ZEVOLauncher::launcherVersion() {
  std::optional<std::string> bundle = processes().launcherBundlePath();
  // No bundle and no such string both end in the empty text.
  std::optional<std::string> version = bundle ? processes().bundleInfoString(*bundle, "CFBundleVersion") : std::nullopt;
  return version.value_or("");
}

}  // namespace zevo
