#pragma once
// LauncherApp: the launcher's logic assembled over the platform objects a front end
// has built: the log (zevo.log in the launcher's resources), the launcher object
// with its parts and its updater, and the application delegate. This and the
// front end's main() are the only places that choose implementations; everything
// below takes references to interfaces.
//
// Requires: the platform objects, `systemLog` and `clock` outlive the app; main
// thread only.

#include <string>
#include <vector>

#include "launcher/app_delegate.h"
#include "launcher/config/settings.h"
#include "launcher/ui/zn_log.h"
#include "launcher/update/updater.h"
#include "launcher/zevo_launcher.h"

namespace zevo {

class Clock;
class SystemLog;

class LauncherApp {
 public:
  LauncherApp(LauncherPlatform platform, UpdatePlatform updatePlatform, SystemLog& systemLog, Clock& clock,
              Settings settings, std::vector<std::string> arguments, std::string logFilePath);
  LauncherApp(const LauncherApp&) = delete;
  LauncherApp& operator=(const LauncherApp&) = delete;

  ZNLog& log() { return log_; }
  ZEVOLauncher& launcher() { return launcher_; }
  AppDelegate& delegate() { return delegate_; }
  Updater& updater() { return *updater_; }

 private:
  ZNLog log_;
  Updater* updater_ = nullptr;  // owned by the launcher object
  ZEVOLauncher launcher_;
  AppDelegate delegate_;
};

}  // namespace zevo
