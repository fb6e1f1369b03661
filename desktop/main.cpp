// The launcher's entry point and composition root: takes the desktop's requests
// (--open-file, --action) out of the command line, picks the front end, makes sure
// it is the user's only launcher (a second one hands its requests over and ends),
// builds the platform objects (run loop, UI, status item, orientation window,
// progress window, system log, user defaults, HTTP client, file downloader,
// package directory, package installer, update key setting, client processes,
// file system, clock),
// hands them to the launcher's logic (LauncherApp), and runs the main loop until
// the launcher is asked to end (exit entry, SIGTERM or SIGINT).

#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop/desktop_request.h"
#include "desktop/desktop_request_handler.h"
#include "desktop/first_start.h"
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
#include "launcher/platform/client_control_console.h"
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
#include "launcher/platform/update/staged_package_installer.h"
#include "launcher/platform/update_public_key_setting.h"
#include "launcher/text/text_format.h"
#include "launcher/ui/zn_log.h"
#include "zevolib/bundle.h"
#include "zevolib/link_socket.h"

namespace {

// The launcher bundle's Contents/Resources (icons, pictures, "zevo.log"), beside
// the Contents/MacOS directory of the running program.
std::string resourcesDir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path().parent_path() / "Resources").string();
}

// Where the update packages that could not be installed are remembered: beside
// the user defaults.
std::string failedInstallsFile() {
  return (std::filesystem::path(zevo::KeyFileUserDefaults::defaultPath()).parent_path() / "failed-installs").string();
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
                zevo::FirstStart first, int linkSocket) {
  zevo::SyslogSystemLog systemLog(zevo::SyslogSystemLog::forLauncher(front.headless));
  const zevo::ClientControlConsole clientControlConsole(systemLog);
  zevo::PosixFileSystem files;
  zevo::KeyFileUserDefaults defaults(files, zevo::KeyFileUserDefaults::defaultPath(), &systemLog);
  zevo::PosixClock clock;
  zevo::PosixClientProcesses processes(settings.launcherBundleId);
  zevo::CurlHttpClient http;  // destroyed (its transfers ended) before the loop they post to
  zevo::CurlFileDownloader downloader(front.loop);
  zevo::PrivateTemporaryDirectory packages;
  zevo::StagedPackageInstaller installer;

  zevo::LauncherApp app(
      zevo::LauncherPlatform{front.loop, front.ui, defaults, files, processes, http, front.statusItem,
                             front.orientationWindow},
      zevo::UpdatePlatform{downloader, front.progressWindow, packages, installer,
                           zevo::updatePublicKeySettingFromEnvironment(), failedInstallsFile()},
      systemLog, clock, std::move(settings), std::move(first.launcherArguments), resourcesDir() + "/zevo.log");
  if (linkSocket >= 0) app.launcher().link().adoptListeningSocket(linkSocket);
  zevo::AppDelegate& delegate = app.delegate();
  zevo::DesktopRequestHandler desktopRequests(app.launcher(), delegate, app.log());
  instance.serve(front.loop, app.log(),
                 [&desktopRequests](const std::vector<zevo::DesktopRequest>& r) { desktopRequests.handle(r); });
  zevo::TerminationSignals terminationSignals(front.loop, [&front] { front.ui.requestQuit(); });

  // Files opened on this launch reach application:openFile: before the start
  // sequence, as when a launch is made by opening a file.
  for (const std::string& file : first.filesToOpen)
    front.loop.post([&delegate, file] { delegate.applicationOpenFile(file); });
  front.loop.post([&delegate] { delegate.applicationDidFinishLaunching(); });
  front.loop.post([&app, &first] {
    for (const std::string& line : first.logLines) app.log().log("%@", {line});
    if (first.showLog) app.launcher().menus().mnuShowLog_Click();
  });
  front.loop.run();
  delegate.applicationWillTerminate();
  instance.stopServing();
  return 0;
}

// What a second launcher hands over: its "-zbl" file (read by the running launcher
// as an opened file), then the desktop's requests.
std::vector<zevo::DesktopRequest> handOverRequests(const zevo::DesktopArguments& desktop,
                                                   const std::string& workingDirectory) {
  std::vector<zevo::DesktopRequest> requests;
  std::optional<std::string> zbl = zevo::LaunchOptions::parse(desktop.launcherArguments).zblPath;
  if (zbl && !zbl->empty())
    requests.push_back(zevo::DesktopRequest::openFile(zevo::absolutePath(*zbl, workingDirectory)));
  requests.insert(requests.end(), desktop.requests.begin(), desktop.requests.end());
  return requests;
}

// Writes `lines` to the launcher's log when no launcher is started (its window
// shows them at the next start).
void logWithoutStarting(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  zevo::SyslogSystemLog systemLog(zevo::SyslogSystemLog::forLauncher(true));
  zevo::PosixFileSystem files;
  zevo::PosixClock clock;
  zevo::HeadlessUi ui([] {});
  zevo::ZNLog log(ui, systemLog, clock, files, resourcesDir() + "/zevo.log", {});
  for (const std::string& line : lines) log.log("%@", {line});
}

std::string workingDirectory() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else (and before any thread): the link's listening socket,
  // when the launcher this one replaces after an update has handed it on.
  std::string linkSocketProblem;
  int linkSocket = zevolib::takeLinkSocketFromEnvironment(&linkSocketProblem);
  // An update swaps the whole bundle for a new copy in its place: the bundle is
  // found once, while /proc/self/exe still names it.
  zevolib::keepOwnBundlePath();
  const std::string cwd = workingDirectory();
  const zevo::DesktopArguments desktop = zevo::DesktopArguments::parse({argv, argv + argc}, cwd);

  std::string settingsWarning, frontEndWarning;
  zevo::Settings settings = zevo::Settings::fromEnvironment(&settingsWarning);
  zevo::FrontEnd frontEnd = zevo::chooseFrontEnd(std::getenv("ZEVO_UI"), std::getenv("DISPLAY"),
                                                 std::getenv("WAYLAND_DISPLAY"), &frontEndWarning);
  const int handedPort = linkSocket >= 0 ? zevolib::loopbackListenerPort(linkSocket) : 0;
  if (linkSocket >= 0 && handedPort != settings.linkPort) {
    linkSocketProblem = zevo::formatText("the socket handed over listens on 127.0.0.1:%d, not on the link's port %d",
                                         {handedPort, settings.linkPort});
    ::close(linkSocket);
    linkSocket = -1;
  }
  if (!linkSocketProblem.empty()) linkSocketProblem = "Not using the link socket handed over: " + linkSocketProblem;
  for (const std::string* w : {&settingsWarning, &frontEndWarning, &linkSocketProblem})
    if (!w->empty()) std::fprintf(stderr, "ZEVOLauncher: %s\n", w->c_str());

  // A second launcher of the same user hands its files and actions to the first
  // and ends.
  zevo::SingleInstance instance(zevo::SingleInstance::defaultSocketPath());
  std::string error;
  switch (instance.acquire(handOverRequests(desktop, cwd), &error)) {
    case zevo::SingleInstance::Outcome::kHandedOver:
      for (const std::string& problem : desktop.problems) std::fprintf(stderr, "ZEVOLauncher: %s\n", problem.c_str());
      std::fprintf(stderr, "ZEVOLauncher is already running; handed over to it.\n");
      return 0;
    case zevo::SingleInstance::Outcome::kFailed:
      std::fprintf(stderr, "ZEVOLauncher: %s\n", error.c_str());
      // Without the socket a running launcher cannot be told; one that listens on
      // the link port is not joined by a second.
      if (int other = zevo::otherLauncherOnLinkPort(settings.linkPort, settings.launcherBundleId)) {
        const std::string line = zevo::formatText(
            "Not starting: the launcher with pid %d already runs and listens on 127.0.0.1:%d", {other, settings.linkPort});
        logWithoutStarting({error, line});
        std::fprintf(stderr, "ZEVOLauncher: %s\n", line.c_str());
        return 1;
      }
      break;
    case zevo::SingleInstance::Outcome::kFirst:
      break;
  }
  zevo::FirstStart first = zevo::FirstStart::plan(desktop, zevo::openedFileRefusal);
  if (!error.empty()) first.logLines.insert(first.logLines.begin(), error);  // into the launcher's log too
  if (!linkSocketProblem.empty()) first.logLines.insert(first.logLines.begin(), linkSocketProblem);
  if (!first.start) {
    logWithoutStarting(first.logLines);
    std::fprintf(stderr, "%s\n", first.reason.c_str());
    return 0;
  }

  if (frontEnd == zevo::FrontEnd::kQt) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    zevo::QtRunLoop loop;
    zevo::QtUi ui([&loop] { loop.quit(); });
    const QString resources = QString::fromStdString(resourcesDir());
    zevo::TrayIcon tray(resources);
    zevo::QtOrientationWindow orientation(resources);
    zevo::QtProgressWindow progress(loop);
    return runLauncher({loop, ui, tray, orientation, progress, false}, instance, std::move(settings),
                       std::move(first), linkSocket);
  }
  zevo::PosixRunLoop loop(zevo::PosixRunLoop::ClockMode::kReal);
  zevo::HeadlessUi ui([&loop] { loop.quit(); });
  zevo::HeadlessStatusItem statusItem;
  zevo::HeadlessOrientationWindow orientation;
  // Enter on the terminal the launcher runs in cancels a download in front of the user.
  zevo::HeadlessProgressWindow progress(loop, stderr, ::isatty(STDIN_FILENO) ? STDIN_FILENO : -1);
  return runLauncher({loop, ui, statusItem, orientation, progress, true}, instance, std::move(settings),
                     std::move(first), linkSocket);
}
