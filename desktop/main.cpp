// The launcher's entry point and composition root: picks the front end, makes sure
// it is the user's only launcher, builds the platform objects (run loop, UI, status
// item, orientation window, progress window, system log, user defaults, HTTP
// client, file downloader, package directory, update key setting, client
// processes, file system, clock), hands them to the launcher's logic
// (LauncherApp), and runs the main loop until the launcher is asked to end (exit
// entry, SIGTERM or SIGINT).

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
#include "desktop/progress_window.h"
#include "desktop/qt_run_loop.h"
#include "desktop/qt_ui.h"
#include "desktop/single_instance.h"
#include "desktop/termination_signals.h"
#include "desktop/tray_icon.h"
#include "launcher/app/launcher_app.h"
#include "launcher/config/launch_options.h"
#include "launcher/config/settings.h"
#include "launcher/platform/curl_file_downloader.h"
#include "launcher/platform/curl_http_client.h"
#include "launcher/platform/headless_orientation_window.h"
#include "launcher/platform/headless_progress_window.h"
#include "launcher/platform/headless_status_item.h"
#include "launcher/platform/key_file_user_defaults.h"
#include "launcher/platform/posix_client_processes.h"
#include "launcher/platform/posix_clock.h"
#include "launcher/platform/posix_file_system.h"
#include "launcher/platform/posix_run_loop.h"
#include "launcher/platform/private_directory.h"
#include "launcher/platform/syslog_system_log.h"
#include "launcher/platform/update_public_key_setting.h"

namespace {

// The launcher bundle's Contents/Resources (icons, pictures, "zevo.log"), beside
// the Contents/MacOS directory of the running program.
std::string resourcesDir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path().parent_path() / "Resources").string();
}

// What the chosen front end provides.
struct FrontEndParts {
  zevo::RunLoop& loop;
  zevo::Ui& ui;
  zevo::StatusItem& statusItem;
  zevo::OrientationWindow& orientationWindow;
  zevo::ProgressWindow& progressWindow;
  bool headless;
};

int runLauncher(FrontEndParts front, zevo::SingleInstance& instance, zevo::Settings settings,
                std::vector<std::string> args) {
  zevo::SyslogSystemLog systemLog(zevo::SyslogSystemLog::forLauncher(front.headless));
  zevo::PosixFileSystem files;
  zevo::KeyFileUserDefaults defaults(files, zevo::KeyFileUserDefaults::defaultPath(), &systemLog);
  zevo::PosixClock clock;
  zevo::PosixClientProcesses processes(settings.launcherBundleId);
  zevo::CurlHttpClient http;  // destroyed (its transfers ended) before the loop they post to
  zevo::CurlFileDownloader downloader(front.loop);
  zevo::PrivateTemporaryDirectory packages;

  zevo::LauncherApp app(
      zevo::LauncherPlatform{front.loop, front.ui, defaults, files, processes, http, front.statusItem,
                             front.orientationWindow},
      zevo::UpdatePlatform{downloader, front.progressWindow, packages, zevo::updatePublicKeySettingFromEnvironment()},
      systemLog, clock, std::move(settings), std::move(args), resourcesDir() + "/zevo.log");
  zevo::AppDelegate& delegate = app.delegate();
  instance.serve(front.loop, app.log(), [&delegate](const std::optional<std::string>& zbl) {
    if (zbl) delegate.applicationOpenFile(*zbl);
  });
  zevo::TerminationSignals terminationSignals(front.loop, [&front] { front.ui.requestQuit(); });

  front.loop.post([&delegate] { delegate.applicationDidFinishLaunching(); });
  front.loop.run();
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
    zevo::QtProgressWindow progress;
    return runLauncher({loop, ui, tray, orientation, progress, false}, instance, std::move(settings),
                       std::move(args));
  }
  zevo::PosixRunLoop loop(zevo::PosixRunLoop::ClockMode::kReal);
  zevo::HeadlessUi ui([&loop] { loop.quit(); });
  zevo::HeadlessStatusItem statusItem;
  zevo::HeadlessOrientationWindow orientation;
  zevo::HeadlessProgressWindow progress(loop);
  return runLauncher({loop, ui, statusItem, orientation, progress, true}, instance, std::move(settings),
                     std::move(args));
}
