// The updater end to end as the program assembles it (LauncherApp, with its
// installers over the staged package installer): the stand-in client as a real process
// linked over a real loopback socket, the stand-in update server on 127.0.0.1, the
// real libcurl check and downloader, real files. Waits of the launcher run on a
// virtual clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "launcher/app/launcher_app.h"
#include "launcher/platform/curl_file_downloader.h"
#include "launcher/platform/curl_http_client.h"
#include "launcher/platform/posix_client_processes.h"
#include "launcher/platform/posix_file_system.h"
#include "launcher/platform/posix_run_loop.h"
#include "launcher/platform/private_directory.h"
#include "launcher/platform/update/staged_package_installer.h"
#include "launcher/platform/testing/fixed_clock.h"
#include "launcher/platform/update/testing/zip_builder.h"
#include "launcher/platform/testing/memory_user_defaults.h"
#include "launcher/platform/testing/recording_orientation_window.h"
#include "launcher/platform/testing/recording_progress_window.h"
#include "launcher/platform/testing/recording_status_item.h"
#include "launcher/platform/testing/recording_system_log.h"
#include "launcher/platform/testing/recording_ui.h"
#include "launcher/platform/testing/sleep_hook_run_loop.h"
#include "launcher/update/testing/update_server_files.h"
#include "testing/bundle_writer.h"
#include "testing/files.h"
#include "testing/real_wait.h"
#include "zevolib/bundle.h"
#include "zevolib/bundle_ids.h"
#include "zevolib/running_apps.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Args = std::vector<std::string>;
using testing::waitReal;

constexpr auto kRealTimeout = 20s;  // a bound for real processes, never reached when all is well

// Builds a client bundle of version 1.2.3 with a launcher bundle 1.0.0 inside it, a server
// offering 1.2.4, and a LauncherApp wired to both. The bundle identifiers and the own bundle path
// are process-wide settings: SetUp sets them before the app object is created, and TearDown clears
// them once the app is gone.
class UpdaterEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and temporary directory name keep the identifier unique, so the search for
    // running clients and the SIGKILL in TearDown do not hit the client of another test run.
    clientId = "test.zevo.update." + std::to_string(getpid()) + "." + files.root.path().filename().string();
    zevolib::setBundleIdsForTesting(clientId, clientId + ".launcher");
    testing::writeBundle(app, {{"CFBundleIdentifier", clientId},
                               {"CFBundleExecutable", "ZEVO"},
                               {"SqueakImageName", "ZEVO-V1.2.3.image"}});
    testing::writeBundle(launcherApp, {{"CFBundleIdentifier", clientId + ".launcher"},
                                       {"CFBundleExecutable", "ZEVOLauncher"},
                                       {"CFBundleVersion", "1.0.0"}});
    fs::copy_file(ZEVO_CLIENT_SIM_PATH, app / "Contents/MacOS/ZEVO");
    zevolib::setOwnBundlePathForTesting(launcherApp.string());
    setenv("ZEVO_APP_DIRS", files.root.str().c_str(), 1);
    setenv("ZEVO_SIM_ARGS_FILE", (files.root / "args").c_str(), 1);
    setenv("ZEVO_SIM_LOG", (files.root / "received").c_str(), 1);
    setenv("ZEVO_SIM_ORG", "Sim Org", 1);
    setenv("ZEVO_SIM_ZEVROOM", "Room 7", 1);
    // Removed in case the surrounding environment sets it, since a started process inherits the
    // environment.
    unsetenv("ZEVO_SIM_QUIT_DELAY_MS");

    // The content is 3 << 20, that is 3145728, equal bytes, which compression would shrink to
    // almost nothing. The entry is therefore stored as it is, and the package keeps its size for
    // the transfer.
    testing::ZipItem image = testing::file("ZEVO-V1.2.4.image", std::string(3 << 20, 'i'));
    image.stored = true;  // a few pieces
    testing::writeZip((files.root / "ZEVO-1.2.4.zip").string(), {image, testing::file("ZEVO-V1.2.4.changes", "c")});
    package = testing::readFile(files.root / "ZEVO-1.2.4.zip");
    files.package("ZEVO-1.2.4.zip", package);
    files.offer("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n");
    // The server has to run before the configuration is written, because its host and port go into
    // that file.
    files.start();
    testing::writeFile(app / "Contents/Resources/ZEVO.conf",
                       "[Launch]\nserver=" + files.server->hostPort() + "\n\n[Launcher]\ndebug=True\n");

    settings = Settings::defaults();
    settings.clientBundleId = clientId;
    settings.launcherBundleId = clientId + ".launcher";
    // Port 0 lets the system choose a free port; the chosen one is read back after startSocket and
    // passed to the client through ZEVO_LINK_PORT.
    settings.linkPort = 0;
    settings.postUpdateFile = (files.root / "postUpdateArg.txt").string();
    processes = std::make_unique<PosixClientProcesses>(clientId + ".launcher");
    app_ = std::make_unique<LauncherApp>(
        LauncherPlatform{loop, ui, defaults, fileSystem, *processes, http, statusItem, orientationWindow},
        UpdatePlatform{downloader, progressWindow, packages, installer, {}}, syslog, clock, settings, Args{"/x"},
        (files.root / "zevo.log").string());
    app_->launcher().ZEVOConfig().ensure();
    app_->launcher().ZEVOConfig().refresh();
    app_->launcher().link().startSocket();
    setenv("ZEVO_LINK_PORT", std::to_string(app_->launcher().link().boundPort()).c_str(), 1);
  }
  void TearDown() override {
    // The app goes first, so that nothing of the launcher acts while leftover clients are killed.
    // The wait lets those processes disappear before the settings are cleared.
    app_.reset();
    for (const auto& c : zevolib::runningApps(clientId)) kill(c.pid, SIGKILL);
    waitReal([&] { return zevolib::runningApps(clientId).empty(); });
    zevolib::setOwnBundlePathForTesting(std::nullopt);
    zevolib::setBundleIdsForTesting("", "");
  }
  bool logged(const std::string& text) { return app_->log().txtLog().find(text) != std::string::npos; }
  bool serveUntil(const std::function<bool()>& done) { return virtualLoop.runUntil(done, kRealTimeout); }

  // files comes first because the paths below are built from its root, and members are constructed
  // in the order of declaration.
  testing::UpdateServerFiles files;
  fs::path app = files.root / "ZEVO.app";
  fs::path launcherApp = app / "Contents/Library/LoginItems/ZEVOLauncher.app";
  std::string package;  // ZEVO-1.2.4.zip
  std::string clientId;
  Settings settings;
  PosixRunLoop virtualLoop{PosixRunLoop::ClockMode::kVirtual};
  testing::SleepHookRunLoop loop{virtualLoop};  // lets real time pass while the launcher sleeps
  testing::RecordingUi ui;
  testing::FixedClock clock;
  PosixFileSystem fileSystem;
  std::unique_ptr<PosixClientProcesses> processes;
  testing::RecordingSystemLog syslog;
  testing::MemoryUserDefaults defaults;
  CurlHttpClient http;
  CurlFileDownloader downloader{loop};
  testing::RecordingStatusItem statusItem;
  testing::RecordingOrientationWindow orientationWindow;
  testing::RecordingProgressWindow progressWindow;
  PrivateTemporaryDirectory packages{files.local().string()};
  StagedPackageInstaller installer{StagedPackageInstaller::Options{.flushBeforeSwap = false}};
  // Declared last and so destroyed first: it works with references to the objects above.
  std::unique_ptr<LauncherApp> app_;
};

// The hourly check finds a client update that must be installed now and is not
// downloaded yet, while the client runs and is linked: the client is asked to quit
// (and does, within its second), the user is told, the package is fetched in front
// of the user, and the fresh check after it installs it and starts the client
// again.
TEST_F(UpdaterEndToEnd, AMustInstallUpdateQuitsTheRunningClientAndDownloadsInFront) {
  ZEVOLauncher& launcher = app_->launcher();
  launcher.client().startZEVO(false, false, std::nullopt);
  // The link must be up and the client's state received before the check, or the stored state
  // would lack the organization that is expected below.
  ASSERT_TRUE(serveUntil([&] { return !launcher.link().ZEVODied() && launcher.ZEVO().ActiveOrg == "Sim Org"; }))
      << "no link";
  // The first start wrote this file; once it is removed, its return shows that the client was
  // started a second time.
  fs::remove(files.root / "args");
  // The launcher's sleep passes on the virtual clock in no real time, while the client is a real
  // process that needs some to exit. The hook waits for it, so the launcher finds it gone after
  // the sleep.
  loop.onSleep = [&] { waitReal([&] { return !processes->clientRunning(); }); };  // it quits within a second

  app_->updater().checkAllVersionsDeferred();
  // The message box comes after the state was stored and the client quit, so once it appears both
  // can be checked while the download is still to come.
  ASSERT_TRUE(serveUntil([&] { return !ui.messageBoxes.empty(); }));
  EXPECT_TRUE(logged("Storing current state for ZEVOAppUpdate: running|visible|Sim Org|Room 7"));
  EXPECT_NE(testing::readFile(files.root / "received").find("#ZEVO|quit"), std::string::npos);
  EXPECT_FALSE(processes->clientRunning()) << "quit before the download";
  EXPECT_EQ(ui.messageBoxes[0], "Updates need to be downloaded before you can use ZEVO. Click OK to begin.");
  EXPECT_EQ(progressWindow.shows, 1);

  ASSERT_TRUE(serveUntil([&] { return fs::exists(files.root / "args"); })) << "the client was not started again";
  EXPECT_TRUE(logged("Download completed OK (from " + files.server->blastURL() + "/ZEVO-1.2.4.zip)"));
  EXPECT_FALSE(progressWindow.visible);
  ASSERT_FALSE(progressWindow.values.empty());
  // In the last progress call the total equals the expected size, so the ratio in the window ends
  // at exactly 1.
  EXPECT_EQ(progressWindow.values.back(), 1.0f);
  EXPECT_TRUE(logged("Installing ZEVO App update: " + (files.local() / "ZEVO-1.2.4.zip").string()));
  EXPECT_TRUE(logged("Update installation completed successfully."));
  EXPECT_FALSE(fs::exists(files.local() / "ZEVO-1.2.4.zip")) << "the package is deleted once installed";
  EXPECT_EQ(zevolib::bundleInfoString(app.string(), "SqueakImageName"), "ZEVO-V1.2.4.image");
  // The whole content is compared, so a transfer or an unpacking that lost its end would show.
  EXPECT_EQ(testing::readFile(app / "Contents/Resources/ZEVO-V1.2.4.image"), std::string(3 << 20, 'i'));
  // The check after the download takes the state again, and by then the client is stopped. The
  // state stored before the download, with its organization and room, is replaced.
  EXPECT_TRUE(logged("Restoring ZEVO to: stopped|noauto"));
  // Still the one box from before the download: the installing pass shows none.
  EXPECT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_EQ(fs::status(files.local()).permissions(), fs::perms::owner_all);
}

// A must-install update that cannot be had in front of the user, for real: the
// package gone from the server (404), the connection cut part-way, a package
// directory that cannot be written, a server too slow for the deadline (on the
// virtual clock). Each ends in the message that names the reason and the support
// address, and the client started once in its current version. (A full disk is
// played on the fake downloader in UpdaterTest: a small file system cannot be
// made here as a normal user.)
enum class Unreachable { kGoneFromServer, kCut, kReadOnlyDirectory, kTooSlow };

class ForegroundDownloadFailure : public UpdaterEndToEnd, public ::testing::WithParamInterface<Unreachable> {};

TEST_P(ForegroundDownloadFailure, EndsInTheMessageAndTheCurrentClient) {
  const Unreachable how = GetParam();
  const std::string local = (files.local() / "ZEVO-1.2.4.zip").string();
  std::string reason;
  tools::UpdateServerBehaviour behaviour;
  switch (how) {
    case Unreachable::kGoneFromServer:
      // Gone between the check and the download: while the user reads the box.
      ui.onMessageBox = [&](const std::string&) { fs::remove(files.root / "packages/ZEVO-1.2.4.zip"); };
      reason = "HTTP status 404";
      break;
    case Unreachable::kCut:
      behaviour.stallAfterBytes = 100000;  // then the server goes away
      reason = "transfer closed with";
      break;
    case Unreachable::kReadOnlyDirectory:
      if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only directory";
      fs::create_directories(files.local());
      fs::permissions(files.local(), fs::perms::owner_read | fs::perms::owner_exec);
      reason = "cannot create a file beside " + local + ": Permission denied";
      break;
    case Unreachable::kTooSlow:
      behaviour.bytesPerSecond = 64 << 10;  // 3 MiB: far beyond the deadline
      reason = "it did not finish within 30 minutes";
      break;
  }
  files.server->setBehaviour(behaviour);
  ZEVOLauncher& launcher = app_->launcher();
  launcher.restoreZEVOAutoLaunch(false, false, false, std::nullopt);  // the open entry
  ASSERT_TRUE(serveUntil([&] { return !ui.messageBoxes.empty(); }));
  EXPECT_EQ(ui.messageBoxes[0], "Updates need to be downloaded before you can use ZEVO. Click OK to begin.");
  if (how == Unreachable::kCut || how == Unreachable::kTooSlow) {
    ASSERT_TRUE(serveUntil([&] { return !progressWindow.values.empty() && progressWindow.values.back() > 0; }));
    if (how == Unreachable::kCut) files.server.reset();
    if (how == Unreachable::kTooSlow) virtualLoop.advanceBy(std::chrono::minutes(30));
  }
  ASSERT_TRUE(serveUntil([&] { return ui.messageBoxes.size() >= 2; })) << app_->log().txtLog();
  const std::string& told = ui.messageBoxes[1];
  EXPECT_TRUE(told.starts_with("Sorry - the ZEVO update could not be downloaded (")) << told;
  EXPECT_NE(told.find(reason), std::string::npos) << told;
  EXPECT_TRUE(told.ends_with("), so ZEVO will go on in its current version. Please contact support via "
                             "support@zevo.example"))
      << told;
  ASSERT_TRUE(serveUntil([&] { return fs::exists(files.root / "args"); })) << "no client";
  ASSERT_TRUE(serveUntil([&] { return !launcher.link().ZEVODied(); })) << "it did not link";
  EXPECT_EQ(zevolib::runningApps(clientId).size(), 1u) << "started once";
  EXPECT_EQ(zevolib::bundleInfoString(app.string(), "SqueakImageName"), "ZEVO-V1.2.3.image");
  EXPECT_FALSE(logged("Installing ZEVO App update"));
  EXPECT_FALSE(fs::exists(local));
  EXPECT_FALSE(progressWindow.visible);
  EXPECT_EQ(ui.messageBoxes.size(), 2u);
  if (how == Unreachable::kReadOnlyDirectory) fs::permissions(files.local(), fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(Downloads, ForegroundDownloadFailure,
                         ::testing::Values(Unreachable::kGoneFromServer, Unreachable::kCut,
                                           Unreachable::kReadOnlyDirectory, Unreachable::kTooSlow),
                         [](const ::testing::TestParamInfo<Unreachable>& info) {
                           switch (info.param) {
                             case Unreachable::kGoneFromServer: return "GoneFromServer";
                             case Unreachable::kCut: return "Cut";
                             case Unreachable::kReadOnlyDirectory: return "ReadOnlyDirectory";
                             case Unreachable::kTooSlow: return "TooSlow";
                           }
                           return "Unknown";
                         });

}  // namespace
}  // namespace zevo
