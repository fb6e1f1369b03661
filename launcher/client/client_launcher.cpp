/*
 * Turns a request to open the client into either a process launch or a command over the link,
 * depending on whether a client is already running. Requests from the menu and the prompt go out
 * through a hook and come back into openOrRestore, which picks the case; startZEVO then builds the
 * arguments and launches. The restore state is the shared memory between these steps: restarting
 * or skipping orientation stores it first, and the restoring launch that follows reads it.
 */
#include "launcher/client/client_launcher.h"

#include "launcher/client/client_command_line.h"
#include "launcher/client/client_quit.h"
#include "launcher/client/restore_state.h"
#include "launcher/config/zevo_config.h"
#include "launcher/config/zevo_state.h"
#include "launcher/link/zevo_link.h"
#include "launcher/platform/client_processes.h"
#include "launcher/platform/ui.h"
#include "launcher/ui/log.h"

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
  // Two arguments -start and -a give ("-start", "-a"), and an empty list gives (). Quotes inside
  // an argument are not escaped, so the text is for reading, not for parsing back.
  for (size_t i = 0; i < list.size(); ++i) out += (i ? ", \"" : "\"") + list[i] + "\"";
  return out + ")";
}

}  // namespace

ClientLauncher::ClientLauncher(ClientProcesses& processes, ZEVOLink& link, ClientQuit& quit, sZEVOConfig& config,
                               const sZEVO& state, Ui& ui, Log& log, Hooks hooks)
    : processes_(processes),
      link_(link),
      quit_(quit),
      config_(config),
      state_(state),
      ui_(ui),
      log_(log),
      hooks_(std::move(hooks)) {}

void ClientLauncher::openOrRestore(bool autoLaunchArg, bool restoreLaunch, bool goOrientation,
                                   const std::optional<std::string>& zblFile) {
  // A link file takes precedence over the three flags and skips the certification check. An empty
  // path counts as no file and falls through to the cases below.
  if (zblFile && !zblFile->empty()) {
    if (processes_.clientRunning()) {
      log_.DebugLog("Restoring ZEVO via zbl file: %@", {zblFile});
      link_.sendZEVOCommandWhenLinked({"#ZEVO|load", *zblFile});
    } else {
      log_.DebugLog("Starting ZEVO via zbl file: %@", {zblFile});
      startZEVO(false, false, zblFile);
    }
    return;
  }

  if (restoreLaunch) {
    // Only a stopped state leads to the prompt here; an uncertified user whose state says running
    // goes on to the restore, which takeTheRisk relies on.
    if (restoreStateIsStopped(postUpdateArg_) && !config_.certified()) {
      log_.DebugLog("Showing Orientation splash (after updates)...");
      hooks_.showOrientationPrompt();
      return;
    }
    if (!processes_.clientRunning()) {
      log_.DebugLog("Starting ZEVO via post-update: %@", {postUpdateArg_});
      startZEVO(false, true, std::nullopt);
      return;
    }
    link_.sendZEVOCommandWhenLinked({"#ZEVO|restore"});
    return;
  }

  config_.refresh();
  log_.DebugLog("self.ZEVOConfig.zevroom: %@", {config_.zevroom});
  log_.DebugLog("Certification: %@", {config_.certified() ? "Yes" : "No"});
  // goOrientation lets an uncertified user past this point, where the prompt would otherwise
  // appear again instead of the client.
  if (!config_.certified() && !goOrientation) {
    log_.DebugLog("Showing Orientation splash...");
    hooks_.showOrientationPrompt();
    return;
  }
  if (!processes_.clientRunning()) {
    log_.DebugLog("Starting ZEVO normally");
    startZEVO(autoLaunchArg, false, std::nullopt);
    return;
  }
  if (autoLaunchArg && processes_.launchedClientRunning()) {
    // The launcher has started (or restored) the client itself since it started
    // (an update installed first, a file opened): nothing went wrong, and the
    // client stays as that start left it.
    log_.DebugLog("ZEVO has been started by the launcher already");
    return;
  }
  // Reached with a client this launcher did not launch: an automatic start reports it, yet still
  // restores that client below.
  if (autoLaunchArg) {
    ui_.MsgBox(kAlreadyRunning);
    log_.DebugLog("Restoring ZEVO abnormally :)");
  } else {
    log_.DebugLog("Restoring ZEVO normally");
  }
  link_.sendZEVOCommandWhenLinked({"#ZEVO|restore"});
}

void ClientLauncher::startZEVO(bool hide, bool restore, const std::optional<std::string>& zblFile) {
  log_.DebugLog("Launching ZEVO via startZEVO %d, %d, %@", {int(hide), int(restore), zblFile});
  ClientLaunchRequest request;
  request.hide = hide;
  request.restore = restore;
  request.zblFile = zblFile;
  request.restoreState = postUpdateArg_;
  // A link file is passed on alone, so the configuration is neither refreshed nor copied for it.
  if (!zblFile || zblFile->empty()) {
    config_.refresh();
    request.options = config_.options;
    request.server = config_.server;
    request.organization = config_.organization;
    request.zevroom = config_.zevroom;
  }
  ClientCommandLine line = buildClientCommandLine(request);
  for (const std::string& debugLine : line.debugLines) log_.DebugLog("%@", {debugLine});

  log_.DebugLog("zevolib_launch_zevo_app: %@", {joined(line.arguments)});
  // Must come before the launch: a restore still waiting for the old client would otherwise be
  // delivered to the new one when it links.
  link_.dropCommandsForLink();  // they were for a client that is gone; this one has its command line
  processes_.launchClient(line.arguments);  // a failure is not reported
}

std::string ClientLauncher::genRestoreState() { return makeRestoreState(processes_.clientRunning(), state_, autoLaunch_); }

void ClientLauncher::mnuRestartZEVO_Click() {
  // Taken before the quit, while the client still counts as running; afterwards a hidden client
  // would be recorded as stopped and lose its organisation and zevroom.
  postUpdateArg_ = genRestoreState();
  log_.log("User-requested ZEVO restart in state: %@", {postUpdateArg_});
  if (!quit_.ZEVOAppExit(std::string(kRestartFailed))) {
    log_.log("  Failed to restart ZEVO - exiting Launcher");
    hooks_.ZEVOLauncherExit();
    return;
  }
  hooks_.restoreZEVOAutoLaunch(false, true, false, std::nullopt);
}

void ClientLauncher::mnuOpenZEVO_Click() { hooks_.restoreZEVOAutoLaunch(false, false, false, std::nullopt); }

void ClientLauncher::gotoOrientation() {
  link_.sendZEVOCommand(std::vector<std::string>{
      "#ZEVO|teleport",
      "<vsx version=\"1.0\"><payload><![CDATA[<vrl><forum>ZEVO_Orientation</forum></vrl>]]></payload></vsx>"});
}

void ClientLauncher::takeTheRisk() {
  // Replaces any stopped state, so the restoring pass through openOrRestore does not show the
  // prompt a second time.
  postUpdateArg_ = "running|visible";
  hooks_.restoreZEVOAutoLaunch(false, true, false, std::nullopt);
}

}  // namespace zevo
