/*
 * Wires the log, the launcher object, its updater and the delegate together. The log comes first
 * because the launcher and the updater parts refer to it. The updater is made by a factory handed
 * to the launcher, since it needs the launcher's own configuration, client and versions. The log's
 * debug test is installed last, in the constructor body, because it reads launcher_.
 */
#include "launcher/app/launcher_app.h"

#include <memory>

#include "launcher/update/package_update_installers.h"

namespace zevo {

namespace {

// Works on its own copy, so the caller's platform keeps the clock it had.
LauncherPlatform withClock(LauncherPlatform platform, const Clock& clock) {
  platform.clock = &clock;
  return platform;
}

}  // namespace

// The platform is copied, not moved, into both the launcher and the factory, since each needs it.
// The factory captures this, so it relies on the app staying at one address.
LauncherApp::LauncherApp(LauncherPlatform platform, UpdatePlatform updatePlatform, SystemLog& systemLog,
                         Clock& clock, Settings settings, std::vector<std::string> arguments,
                         std::string logFilePath)
    : log_(platform.ui, systemLog, clock, platform.files, std::move(logFilePath), {}),
      launcher_(withClock(platform, clock), log_, std::move(settings), std::move(arguments),
                [this, platform, updatePlatform](ZEVOLauncher& launcher) -> std::unique_ptr<UpdateCheck> {
                  Updater::Launcher parts{platform.loop,
                                          platform.ui,
                                          log_,
                                          platform.processes,
                                          platform.http,
                                          launcher.ZEVOConfig(),
                                          launcher.client(),
                                          launcher.clientQuit(),
                                          launcher.versions(),
                                          launcher.settings().supportEmail,
                                          [&launcher](bool a, bool r, bool o, const std::optional<std::string>& z) {
                                            // These callbacks hold the launcher by reference, so
                                            // the updater must not be used after the launcher is
                                            // gone.
                                            launcher.restoreZEVOAutoLaunch(a, r, o, z);
                                          },
                                          [&launcher] { launcher.ZEVOLauncherExit(); },
                                          launcher.settings().foregroundDownloadDeadline};
                  // The server socket is passed as a function, so its descriptor is looked up when
                  // asked for, not fixed at this point.
                  auto installers = std::make_unique<PackageUpdateInstallers>(PackageUpdateInstallers::Parts{
                      log_, platform.ui, platform.processes, platform.files, updatePlatform.installer,
                      launcher.settings().supportEmail, launcher.settings().postUpdateFile,
                      [&launcher] { launcher.ZEVOLauncherExit(); }, updatePlatform.failedInstallsFile,
                      [&launcher] { return launcher.link().serverSocketFd(); }});
                  auto updater = std::make_unique<Updater>(std::move(parts), updatePlatform, std::move(installers));
                  // Noted before the return gives ownership away. updater_ is declared ahead of
                  // launcher_, so its null initialiser cannot overwrite a pointer stored while
                  // launcher_ is being constructed.
                  updater_ = updater.get();
                  return updater;
                }),
      delegate_(launcher_) {
  // Debug messages follow the configuration's debug setting, read at each message.
  log_.setDebugEnabled([this] { return launcher_.ZEVOConfig().debug; });
}

}  // namespace zevo
