// The running launcher's handling of handed-over requests, on the launcher as the
// program assembles it over fake platform objects and a virtual clock (the real
// processes are in launcher_process_test.cpp).
#include "desktop/desktop_request_handler.h"

#include <gtest/gtest.h>

#include "launcher/app/launcher_app.h"
#include "launcher/platform/posix_run_loop.h"
#include "launcher/platform/private_directory.h"
#include "launcher/platform/update/staged_package_installer.h"
#include "launcher/platform/testing/fake_client_processes.h"
#include "launcher/platform/testing/fake_file_downloader.h"
#include "launcher/platform/testing/fake_http_client.h"
#include "launcher/platform/testing/fixed_clock.h"
#include "launcher/platform/testing/memory_file_system.h"
#include "launcher/platform/testing/memory_user_defaults.h"
#include "launcher/platform/testing/recording_orientation_window.h"
#include "launcher/platform/testing/recording_progress_window.h"
#include "launcher/platform/testing/recording_status_item.h"
#include "launcher/platform/testing/recording_system_log.h"
#include "launcher/platform/testing/recording_ui.h"
#include "testing/temp_dir.h"

namespace zevo::testing {
namespace {

using Args = std::vector<std::string>;
using R = DesktopRequest;

Settings anyFreePort(Settings settings) {
  settings.linkPort = 0;
  return settings;
}

class DesktopRequestHandlerTest : public ::testing::Test {
 protected:
  // As in a launcher that has started: the link listens, and the update check made
  // before each opening answers (here: the server cannot be reached).
  void SetUp() override {
    http.autoRespond = [](const std::string&) {
      HttpResponse failed;
      failed.error = "Could not connect";
      return failed;
    };
    app.launcher().link().startSocket();
  }
  void handle(const std::vector<DesktopRequest>& requests) {
    handler.handle(requests);
    loop.runUntilIdle();
  }

  PosixRunLoop loop{PosixRunLoop::ClockMode::kVirtual};
  RecordingUi ui;
  MemoryUserDefaults defaults;
  MemoryFileSystem files;
  FakeClientProcesses processes;
  FakeHttpClient http;
  RecordingStatusItem statusItem;
  RecordingOrientationWindow orientationWindow;
  RecordingSystemLog systemLog;
  FixedClock clock;
  FakeFileDownloader downloader;
  RecordingProgressWindow progressWindow;
  TempDir root;
  PrivateTemporaryDirectory packages{(root.path() / "packages").string()};
  StagedPackageInstaller installer;
  LauncherApp app{LauncherPlatform{loop, ui, defaults, files, processes, http, statusItem, orientationWindow},
                  UpdatePlatform{downloader, progressWindow, packages, installer, {}},
                  systemLog, clock, anyFreePort(Settings::defaults()), Args{"/L"}, "/zevo.log"};
  // Files under /bad cannot be opened.
  DesktopRequestHandler handler{app.launcher(), app.delegate(), app.log(),
                                [](const std::string& path) -> std::optional<std::string> {
                                  if (path.starts_with("/bad")) return "Not opening " + path;
                                  return std::nullopt;
                                }};
};

TEST_F(DesktopRequestHandlerTest, FilesGoToOpenFileAndActionsToTheirEntries) {
  handle({R::openFile("/ok/a.zbl"), R::openFile("/bad/b.zbl")});
  EXPECT_EQ(processes.launches, (std::vector<Args>{{"-start", "-zblFile", "/ok/a.zbl"}}));
  EXPECT_TRUE(systemLog.contains("Not opening /bad/b.zbl"));

  handle({R::run(DesktopAction::kShowLog)});
  EXPECT_EQ(ui.logWindowShows, 1);
  EXPECT_TRUE(systemLog.contains("Desktop action show-log"));

  handle({R::run(DesktopAction::kOpenZevo)});  // running, so restored
  EXPECT_TRUE(systemLog.contains("Restoring ZEVO normally"));
  EXPECT_EQ(processes.launches.size(), 1u);

  handle({R::run(DesktopAction::kRestartZevo)});  // not linked: quit by force, started again
  EXPECT_TRUE(systemLog.contains("User-requested ZEVO restart in state: running|visible"));
  EXPECT_EQ(processes.forceQuits, 1);
  ASSERT_EQ(processes.launches.size(), 2u);
  EXPECT_EQ(processes.launches[1], Args{"-start"});

  // Exit quits the client and ends the launcher without asking, and nothing
  // handed over after it runs.
  handle({R::run(DesktopAction::kExit), R::openFile("/ok/c.zbl"), R::run(DesktopAction::kShowLog)});
  EXPECT_TRUE(ui.confirmations.empty());
  EXPECT_EQ(processes.forceQuits, 2);
  EXPECT_FALSE(processes.running);
  EXPECT_EQ(ui.quitRequests, 1);
  EXPECT_EQ(processes.launches.size(), 2u);
  EXPECT_EQ(ui.logWindowShows, 1);
}

}  // namespace
}  // namespace zevo::testing
