// The launcher's entry point: picks the front end, makes sure it is the user's only
// launcher, creates the log and the launcher object, and runs the main loop until
// the launcher is asked to end (exit entry, SIGTERM or SIGINT).

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop/front_end.h"
#include "desktop/headless_ui.h"
#include "desktop/orientation_window.h"
#include "desktop/qt_run_loop.h"
#include "desktop/qt_ui.h"
#include "desktop/single_instance.h"
#include "desktop/termination_signals.h"
#include "desktop/tray_icon.h"
#include "launcher/app_delegate.h"
#include "launcher/launch_options.h"
#include "launcher/platform/key_file_user_defaults.h"
#include "launcher/platform/posix_client_processes.h"
#include "launcher/platform/posix_clock.h"
#include "launcher/platform/posix_file_system.h"
#include "launcher/platform/posix_run_loop.h"
#include "launcher/platform/syslog_system_log.h"
#include "launcher/settings.h"
#include "launcher/ui/zn_log.h"
#include "launcher/zevo_launcher.h"

namespace {

// The launcher bundle's Contents/Resources (icons, pictures, "zevo.log"), beside
// the Contents/MacOS directory of the running program.
std::string resourcesDir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path().parent_path() / "Resources").string();
}

// The Qt front end's own status item and orientation window; the headless front
// end leaves both to the launcher's defaults.
struct FrontEndWindows {
  zevo::StatusItem* statusItem = nullptr;
  zevo::OrientationWindow* orientationWindow = nullptr;
};

int runLauncher(zevo::RunLoop& loop, zevo::Ui& ui, bool headless, FrontEndWindows windows,
                zevo::SingleInstance& instance, zevo::Settings settings, std::vector<std::string> args) {
  zevo::SyslogSystemLog systemLog(zevo::SyslogSystemLog::forLauncher(headless));
  zevo::PosixFileSystem files;
  zevo::KeyFileUserDefaults defaults(files, zevo::KeyFileUserDefaults::defaultPath(), &systemLog);
  zevo::PosixClock clock;
  zevo::PosixClientProcesses processes(settings.launcherBundleId);
  zevo::ZNLog log(ui, systemLog, clock, files, resourcesDir() + "/zevo.log",
                  {[] {
                     auto* launcher = zevo::ZEVOLauncher::sharedInstance();
                     return launcher && launcher->ZEVOConfig.debug;
                   }});

  zevo::LauncherEnvironment env{loop, ui, systemLog, log, defaults, files, processes, std::move(settings), std::move(args)};
  env.statusItem = windows.statusItem;
  env.orientationWindow = windows.orientationWindow;
  zevo::ZEVOLauncher launcher(std::move(env));
  zevo::AppDelegate delegate(launcher);
  instance.serve(loop, log, [&delegate](const std::optional<std::string>& zbl) {
    if (zbl) delegate.applicationOpenFile(*zbl);
  });
  zevo::TerminationSignals terminationSignals(loop, [&ui] { ui.requestQuit(); });

  loop.post([&delegate] { delegate.applicationDidFinishLaunching(); });
  loop.run();
  delegate.applicationWillTerminate();
  instance.stopServing();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);

  std::string settingsWarning, frontEndWarning;
  zevo::Settings settings = zevo::Settings::fromEnvironment(&settingsWarning);
  zevo::FrontEnd frontEnd = zevo::chooseFrontEnd(std::getenv("ZEVO_UI"), std::getenv("DISPLAY"),
                                                 std::getenv("WAYLAND_DISPLAY"), &frontEndWarning);
  for (const std::string* w : {&settingsWarning, &frontEndWarning})
    if (!w->empty()) std::fprintf(stderr, "ZEVOLauncher: %s\n", w->c_str());

  // A second launcher of the same user hands its zbl file to the first and ends.
  zevo::SingleInstance instance(zevo::SingleInstance::defaultSocketPath());
  std::string error;
  switch (instance.acquire(zevo::LaunchOptions::parse(args).zblPath, &error)) {
    case zevo::SingleInstance::Outcome::kHandedOver:
      std::fprintf(stderr, "ZEVOLauncher is already running; handed over to it.\n");
      return 0;
    case zevo::SingleInstance::Outcome::kFailed:
      std::fprintf(stderr, "ZEVOLauncher: %s\n", error.c_str());
      break;
    case zevo::SingleInstance::Outcome::kFirst:
      break;
  }

  if (frontEnd == zevo::FrontEnd::kQt) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    zevo::QtRunLoop loop;
    zevo::QtUi ui([&loop] { loop.quit(); });
    const QString resources = QString::fromStdString(resourcesDir());
    zevo::TrayIcon tray(resources);
    zevo::QtOrientationWindow orientation(resources);
    return runLauncher(loop, ui, false, {&tray, &orientation}, instance, std::move(settings), std::move(args));
  }
  zevo::PosixRunLoop loop(zevo::PosixRunLoop::ClockMode::kReal);
  zevo::HeadlessUi ui([&loop] { loop.quit(); });
  return runLauncher(loop, ui, true, {}, instance, std::move(settings), std::move(args));
}
