#pragma once
// ZEVOLauncher: the one launcher object. It owns the configuration and client-state
// records, the timers and the launcher's subsystems, runs the start sequence and
// ends the launcher. It is the process-wide shared instance from construction
// (init) to shutdownShared() or destruction.
//
// Requires: one instance at a time, created and used on the run loop's thread; the
// platform objects it is given outlive it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/link/zevo_link.h"
#include "launcher/link/zevo_link_host.h"
#include "launcher/platform/run_loop.h"
#include "launcher/settings.h"
#include "launcher/zevo_config.h"
#include "launcher/zevo_state.h"

namespace zevo {

class ClientProcesses;
class FileSystem;
class HttpClient;
class LauncherMenus;
class Log;
class OrientationWindow;
class StatusItem;
class SystemLog;
class Ui;
class UserDefaults;
class ZOrientation;

struct LauncherEnvironment {
  RunLoop& loop;
  Ui& ui;
  SystemLog& systemLog;
  Log& log;
  UserDefaults& defaults;
  FileSystem& files;
  ClientProcesses& processes;
  Settings settings;
  std::vector<std::string> arguments;  // the process's arguments, the program path first
  // The front end's status item, orientation window and HTTP client; when absent
  // the launcher uses the headless ones and a libcurl client of its own.
  StatusItem* statusItem = nullptr;
  OrientationWindow* orientationWindow = nullptr;
  HttpClient* http = nullptr;
};

class ZEVOLauncher : public ZEVOLinkHost {
 public:
  // init: becomes the shared instance, then re-applies a stored start-at-login choice.
  explicit ZEVOLauncher(LauncherEnvironment env);
  ~ZEVOLauncher();  // shutdown()
  ZEVOLauncher(const ZEVOLauncher&) = delete;
  ZEVOLauncher& operator=(const ZEVOLauncher&) = delete;

  static ZEVOLauncher* sharedInstance();
  // Class-level shutdown: shuts the shared instance down and clears it.
  static void shutdownShared();

  // The start sequence; called once, by the application delegate.
  void start();
  // Cancels the launcher's pending delayed calls, closes the client connection and
  // releases the listening socket.
  void shutdown();
  // Asks the application to terminate (its normal termination follows).
  void ZEVOLauncherExit();
  // The exit entry: asks, and on "Yes" quits the client, then the launcher.
  void mnuExit_Click();

  // --- Client launch and restore ---
  // Opens, starts or restores the client: after the update check (skipped when
  // restoring), a link file is loaded or started with; a restore applies
  // postUpdateArg; a normal open starts the client (hidden when `autoLaunch`),
  // restores a running one, or shows the orientation prompt to an uncertified user
  // unless `goOrientation`.
  void restoreZEVOAutoLaunch(bool autoLaunch, bool restoreLaunch, bool goOrientation,
                             const std::optional<std::string>& zblFile);
  // Launches the client with the command line of buildClientCommandLine.
  void startZEVO(bool hide, bool restore, const std::optional<std::string>& zblFile);
  // The restore state of this moment (client running or not, its last report).
  std::string genRestoreState();
  void mnuRestartZEVO_Click();
  void mnuOpenZEVO_Click();
  // The client's version from its image name; empty when the name gives none.
  std::string ZEVOImageVersion();
  // The launcher bundle's CFBundleVersion; empty when it cannot be read.
  std::string launcherVersion();
  // Shows the orientation prompt (the prompt's own object does the work).
  void showOrientationPrompt();

  // --- Status menu ---
  void initialiseMenus();
  void updateTrayIcon();
  // The status menu, its entries and its operations (presence lists, do-not-disturb).
  LauncherMenus& menus() { return *menus_; }
  // The orientation prompt.
  ZOrientation& orientation() { return *orientation_; }
  // Sends the client to the orientation zevroom.
  void gotoOrientation();
  // Goes on without orientation: restores the client visible.
  void takeTheRisk();

  // --- Updates ---
  void checkAllVersionsDeferred();
  // Runs an update check and acts on it, then `completion`; with `skip` no check is
  // made and `completion` runs at once.
  void checkAllVersions(bool skip, std::function<void()> completion);

  // --- Start at log-in ---
  // True while the launcher's autostart entry exists and is enabled.
  bool startAtLogin();
  // Stores the choice, writes or disables the entry, then shows the entry's state
  // as read back in the option entry's check mark.
  void setStartAtLogin(bool enabled);
  void mnuStartAtLogin_Click();
  void nagAutoStart();
  // Sets the check mark of mnuStartWithWindows (the status menu does the work).
  void showStartAtLoginChecked(bool checked);

  // --- Client link ---
  void startSocket();
  void closeStreams();
  // Sends one line to the client (a list is joined with "|"); lost while no connection exists.
  void sendZEVOCommand(const std::string& command);
  void sendZEVOCommand(const std::vector<std::string>& fields);
  // True while no client link is established.
  bool ZEVODied() const;

  // --- The client's "#INFO" messages (the handler table of the link) ---
  void ZNCommandHandler_INFO_version(const std::vector<std::string>& fields) override;
  void ZNCommandHandler_INFO_currentLoc(const std::vector<std::string>& fields) override;
  void ZNCommandHandler_INFO_orgs(const std::vector<std::string>& fields) override;
  void ZNCommandHandler_INFO_zevrooms(const std::vector<std::string>& fields) override;
  void ZNCommandHandler_INFO_users(const std::vector<std::string>& fields) override;

  // The link's view of the client-state record, and its died-state hook.
  sZEVO& clientState() override { return ZEVO; }
  void ZEVODiedStateChanged(bool died) override;
  ZEVOLink& link() { return link_; }

  // --- Quitting the client ---
  // Asks the client to quit (when linked) and waits up to 10 s on the loop's clock,
  // then forces it. True when it is gone or its forced quit was accepted; when the
  // forced quit is refused and `message` is given, shows it and returns false.
  bool ZEVOAppExit(const std::optional<std::string>& message);

  RunLoop& loop() { return env_.loop; }
  Ui& ui() { return env_.ui; }
  SystemLog& systemLog() { return env_.systemLog; }
  Log& log() { return env_.log; }
  ClientProcesses& processes() { return env_.processes; }
  UserDefaults& defaults() { return env_.defaults; }
  const Settings& settings() const { return env_.settings; }
  const std::vector<std::string>& arguments() const { return env_.arguments; }

  // Fields every subsystem reads or writes.
  RunLoop::TimerId tmrCheckUpdates = 0;
  std::optional<RunLoop::TimePoint> dndTime;
  sZEVOConfig ZEVOConfig;
  sZEVO ZEVO;

  // Process-wide values that belong with the launcher.
  bool autoLaunch = false;
  std::optional<std::string> postUpdateArg;

 private:
  // Reads and deletes the post-update file; true when it existed.
  bool readPostUpdateFile();
  // The decision of restoreZEVOAutoLaunch, once the update check is done.
  void openOrRestore(bool autoLaunch, bool restoreLaunch, bool goOrientation,
                     const std::optional<std::string>& zblFile);

  // Creates the status menu and the orientation prompt (first thing of init).
  void createMenus();

  LauncherEnvironment env_;
  std::unique_ptr<StatusItem> ownStatusItem_;
  std::unique_ptr<OrientationWindow> ownOrientationWindow_;
  std::unique_ptr<HttpClient> ownHttp_;
  std::unique_ptr<LauncherMenus> menus_;
  std::unique_ptr<ZOrientation> orientation_;
  ZEVOLink link_{env_.loop, *this, env_.settings, env_.log};  // the client link (after env_)
  bool shutDown_ = false;
};

}  // namespace zevo
