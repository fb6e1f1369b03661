#pragma once
// ClientLauncher: opening, starting and restoring the client. It holds the restore
// state in force (`postUpdateArg`) and whether this start of the launcher was an
// automatic one (`autoLaunch`), makes the decision every way of opening the client
// ends in (openOrRestore), builds the client's command line and launches it, and
// serves the restart and open entries and the orientation prompt's buttons.
//
// Promises: the commands of an opening ("#ZEVO|load", "#ZEVO|restore") reach a
// client that has not linked yet once it links; a launch failure is not reported
// (the client-control library falls back itself). An automatic start that finds
// running a client this launcher has started already (an update restored it, a
// file opened it) leaves it as it is: one start, no "something went wrong".
// Requires: main thread only; everything it is given outlives it. The update check
// before a launch is the caller's: every way in goes through the
// `restoreZEVOAutoLaunch` hook, which checks and then calls openOrRestore.

#include <functional>
#include <optional>
#include <string>

namespace zevo {

class ClientProcesses;
class ClientQuit;
class Log;
class Ui;
class ZEVOLink;
class sZEVOConfig;
struct sZEVO;

class ClientLauncher {
 public:
  struct Hooks {
    // The launcher's restoreZEVOAutoLaunch (update check, then openOrRestore).
    std::function<void(bool autoLaunch, bool restoreLaunch, bool goOrientation,
                       const std::optional<std::string>& zblFile)>
        restoreZEVOAutoLaunch;
    std::function<void()> showOrientationPrompt;
    std::function<void()> ZEVOLauncherExit;
  };

  ClientLauncher(ClientProcesses& processes, ZEVOLink& link, ClientQuit& quit, sZEVOConfig& config,
                 const sZEVO& state, Ui& ui, Log& log, Hooks hooks);

  // The decision of restoreZEVOAutoLaunch once the update check is done: a link
  // file is loaded into a running client or started with; a restore applies
  // postUpdateArg; a normal open starts the client (hidden when `autoLaunch`),
  // restores a running one, or shows the orientation prompt to an uncertified user
  // unless `goOrientation`.
  void openOrRestore(bool autoLaunch, bool restoreLaunch, bool goOrientation,
                     const std::optional<std::string>& zblFile);
  // Launches the client with the command line of buildClientCommandLine.
  void startZEVO(bool hide, bool restore, const std::optional<std::string>& zblFile);
  // The restore state of this moment (client running or not, its last report).
  std::string genRestoreState();
  void mnuRestartZEVO_Click();
  void mnuOpenZEVO_Click();
  // The orientation prompt's buttons: send the client to the orientation zevroom,
  // or go on without it (restore the client visible).
  void gotoOrientation();
  void takeTheRisk();

  const std::optional<std::string>& postUpdateArg() const { return postUpdateArg_; }
  void setPostUpdateArg(std::optional<std::string> state) { postUpdateArg_ = std::move(state); }
  bool autoLaunch() const { return autoLaunch_; }
  void setAutoLaunch(bool on) { autoLaunch_ = on; }

 private:
  ClientProcesses& processes_;
  ZEVOLink& link_;
  ClientQuit& quit_;
  sZEVOConfig& config_;
  const sZEVO& state_;
  Ui& ui_;
  Log& log_;
  Hooks hooks_;

  std::optional<std::string> postUpdateArg_;  // postUpdateArg: the restore state in force
  bool autoLaunch_ = false;                   // autoLaunch: false until start sets it
};

}  // namespace zevo
