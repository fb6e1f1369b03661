#pragma once
// ZEVOLauncher: the one launcher object, a coordinator of named parts. It owns the
// configuration and client-state records and the parts that act on them: the
// client link, the status menu, the orientation prompt, the client's launch and
// quit, the versions, start at log-in and the update check. It runs the start
// sequence, routes every way of opening the client through the update check, and
// ends the launcher. A start given a file to open (on its command line, or opened
// through the desktop before the start) opens the client with that file only: its
// own last opening is then left out (a restore it makes still runs). The platform
// objects it works with are given to it (see LauncherApp for who builds them); it
// constructs none of them.
//
// Requires: one instance at a time, created and used on the run loop's thread;
// the platform objects and the log outlive it.

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/client/client_launcher.h"
#include "launcher/client/client_quit.h"
#include "launcher/client/versions.h"
#include "launcher/config/settings.h"
#include "launcher/config/zevo_config.h"
#include "launcher/config/zevo_state.h"
#include "launcher/link/zevo_link.h"
#include "launcher/link/zevo_link_host.h"
#include "launcher/menu/launcher_menus.h"
#include "launcher/platform/run_loop.h"
#include "launcher/start_at_login.h"
#include "launcher/ui/orientation.h"
#include "launcher/update/update_check.h"

namespace zevo {

class Clock;

class ClientProcesses;
class FileSystem;
class HttpClient;
class Log;
class OrientationWindow;
class StatusItem;
class Ui;
class UserDefaults;

// The platform objects the launcher works with, built by the front end.
struct LauncherPlatform {
  RunLoop& loop;
  Ui& ui;
  UserDefaults& defaults;
  FileSystem& files;
  ClientProcesses& processes;
  HttpClient& http;
  StatusItem& statusItem;
  OrientationWindow& orientationWindow;
  // The local time of day, for the end of do-not-disturb in the tool tip; without
  // one the tool tip gives the time left.
  const Clock* clock = nullptr;
};

class ZEVOLauncher : public ZEVOLinkHost {
 public:
  // Builds the update check once every other part exists (the updater reaches the
  // parts it needs through the launcher).
  using UpdateCheckFactory = std::function<std::unique_ptr<UpdateCheck>(ZEVOLauncher&)>;

  // init: builds the parts, then re-applies a stored start-at-login choice.
  // `arguments` are the process's arguments, the program path first.
  ZEVOLauncher(LauncherPlatform platform, Log& log, Settings settings, std::vector<std::string> arguments,
               const UpdateCheckFactory& makeUpdateCheck);
  ~ZEVOLauncher() override;  // shutdown()
  ZEVOLauncher(const ZEVOLauncher&) = delete;
  ZEVOLauncher& operator=(const ZEVOLauncher&) = delete;

  // The start sequence; called once, by the application delegate.
  void start();
  // Cancels the launcher's pending delayed calls, closes the client connection and
  // releases the listening socket. Later calls do nothing.
  void shutdown();
  // Asks the application to terminate (its normal termination follows).
  void ZEVOLauncherExit();
  // The exit entry: asks, and on "Yes" quits the client, then the launcher.
  void mnuExit_Click();
  // What "Yes" to the exit entry does: quits the client (ZEVOAppExit without a
  // failure message, whatever it returns), then ZEVOLauncherExit.
  void quitClientAndExit();

  // Opens, starts or restores the client: checkAllVersions first (skipped when
  // restoring), then the client launcher's decision (ClientLauncher::openOrRestore).
  // The decision never runs before the link's socket listens or start() has tried
  // to open it (a client started earlier could not link), nor while the link's
  // port is held by another user (the client would link to them): until then it
  // waits, and runs right after. Decisions run in the order they were asked for, as far as
  // their checks allow: one whose check is still under way holds back the later
  // ones; one postponed behind a download in front of the user holds back nothing;
  // a restore, which makes no check, runs at once. An opening asked for before the
  // configuration has been read (a file opened on the launch) makes its check once
  // start() has read it.
  void restoreZEVOAutoLaunch(bool autoLaunch, bool restoreLaunch, bool goOrientation,
                             const std::optional<std::string>& zblFile);

  // --- The parts
  ClientLauncher& client() { return client_; }
  ClientQuit& clientQuit() { return quit_; }
  Versions& versions() { return versions_; }
  StartAtLogin& loginItem() { return startAtLogin_; }
  LauncherMenus& menus() { return menus_; }
  ZEVOLink& link() { return link_; }

  // --- The records
  sZEVOConfig& ZEVOConfig() { return ZEVOConfig_; }
  sZEVO& ZEVO() { return ZEVO_; }
  const Settings& settings() const { return settings_; }

  // --- ZEVOLinkHost: the client's "#INFO" messages go to the menus
  void ZNCommandHandler_INFO_version(const Fields& fields) override;
  void ZNCommandHandler_INFO_currentLoc(const Fields& fields) override;
  void ZNCommandHandler_INFO_orgs(const Fields& fields) override;
  void ZNCommandHandler_INFO_zevrooms(const Fields& fields) override;
  void ZNCommandHandler_INFO_users(const Fields& fields) override;
  sZEVO& clientState() override { return ZEVO_; }
  void ZEVODiedStateChanged(bool died) override;
  // While another user holds the link's port no client is started or restored (it
  // would link to them): the user is told once, and the openings wait until the
  // link listens.
  void linkPortHeldByAnotherUser(std::optional<std::uint32_t> uid) override;
  void linkListening() override { runDueDecisions(); }

 private:
  // Takes the post-update file (read and removed): true when it was read, even if
  // it held no UTF-8 text (the start then restores without a state); a file that is
  // refused is logged with the reason and does not make the start a restore.
  bool readPostUpdateFile();
  MenuEnvironment menuEnvironment();

  LauncherPlatform platform_;
  Log& log_;
  const Settings settings_;
  const std::vector<std::string> arguments_;

  sZEVOConfig ZEVOConfig_;
  sZEVO ZEVO_;
  ZEVOLink link_;
  LauncherMenus menus_;
  ZOrientation orientation_;
  ClientQuit quit_;
  Versions versions_;
  ClientLauncher client_;
  StartAtLogin startAtLogin_;
  std::unique_ptr<UpdateCheck> updates_;

  RunLoop::TimerId tmrCheckUpdates = 0;  // the hourly update check, from start on
  // One call of restoreZEVOAutoLaunch whose decision has not run yet.
  struct PendingDecision {
    std::function<void()> open;  // the decision
    bool answered = false;       // its update check's answer was acted on (or it was skipped)
    bool due = false;            // the check is done: the decision may run
    bool restore = false;        // a restore: no check, it runs at once
  };
  // Runs the due decisions in the order they were asked for (see the .cpp).
  void runDueDecisions();

  bool socketStarted_ = false;  // start() has opened the link's socket
  std::vector<std::function<void()>> checksBeforeConfiguration_;  // checks asked for before it was read
  bool startOpening_ = true;        // until the start's own opening: openings belong to the start
  bool startOpenedFile_ = false;    // a file was opened on this start (before its own opening)
  bool toldPortHeld_ = false;   // the user has been told that another user holds the port
  RunLoop::TimerId tmrPortHeldBox_ = 0;  // the box that tells it, until shown
  std::list<std::shared_ptr<PendingDecision>> decisions_;  // oldest first
  bool shutDown_ = false;
};

}  // namespace zevo
