#pragma once
// ZEVOLauncher: the one launcher object. It owns the configuration and client-state
// records, the timers and the launcher's subsystems, runs the start sequence and
// ends the launcher. It is the process-wide shared instance from construction
// (init) to shutdownShared() or destruction.
//
// Requires: one instance at a time, created and used on the run loop's thread; the
// platform objects it is given outlive it.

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

class SystemLog;
class Ui;
class UserDefaults;

struct LauncherEnvironment {
  RunLoop& loop;
  Ui& ui;
  SystemLog& systemLog;
  UserDefaults& defaults;
  Settings settings;
  std::vector<std::string> arguments;  // the process's arguments, the program path first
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
  void restoreZEVOAutoLaunch(bool autoLaunch, bool restoreLaunch, bool goOrientation,
                             const std::optional<std::string>& zblFile);
  std::string launcherVersion() const;

  // --- Status menu ---
  void initialiseMenus();
  void updateTrayIcon();

  // --- Updates ---
  void checkAllVersionsDeferred();

  // --- Start at log-in ---
  bool startAtLogin() const;
  void setStartAtLogin(bool enabled);
  void nagAutoStart();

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
  bool ZEVOAppExit(bool showFailure);

  RunLoop& loop() { return env_.loop; }
  Ui& ui() { return env_.ui; }
  SystemLog& systemLog() { return env_.systemLog; }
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

  LauncherEnvironment env_;
  ZEVOLink link_{env_.loop, *this, env_.settings};  // the client link (after env_)
  bool shutDown_ = false;
};

}  // namespace zevo
