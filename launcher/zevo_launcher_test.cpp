#include "launcher/zevo_launcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "launcher/app_delegate.h"
#include "launcher/platform/posix_client_processes.h"
#include "launcher/platform/posix_file_system.h"
#include "launcher/platform/posix_run_loop.h"
#include "launcher/platform/system_log.h"
#include "launcher/platform/testing/memory_user_defaults.h"
#include "launcher/platform/testing/recording_system_log.h"
#include "launcher/platform/testing/fixed_clock.h"
#include "launcher/platform/testing/recording_ui.h"
#include "launcher/platform/user_defaults.h"
#include "launcher/ui/zn_log.h"
#include "zevolib/test_bundle.h"
#include "zevolib/bundle.h"
#include "zevolib/bundle_ids.h"
#include "zevolib/login_item.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using zevolib::testing::readFile;


void writePlist(const fs::path& bundle, const std::string& id, const std::string& exe) {
  fs::create_directories(bundle / "Contents/MacOS");
  std::ofstream(bundle / "Contents/Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      << "<key>CFBundleIdentifier</key><string>" << id << "</string>"
      << "<key>CFBundleExecutable</key><string>" << exe << "</string>"
      << "<key>CFBundleVersion</key><string>2.5.1</string></dict></plist>\n";
}

// A client bundle in a temporary directory with the launcher inside it, the
// launcher's log and a virtual clock.
class LauncherStart : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zevo-start-XXXXXX";
    root = mkdtemp(tmpl);
    app = root / "ZEVO.app";
    launcherApp = app / "Contents/Library/LoginItems/ZEVOLauncher.app";
    // Identifiers of this test's own: no other test's (or a real) client counts.
    clientId = "test.zevo.start." + std::to_string(getpid()) + "." + root.filename().string();
    zevolib::setBundleIdsForTesting(clientId, clientId + ".launcher");
    writePlist(app, clientId, "ZEVO");
    writePlist(launcherApp, clientId + ".launcher", "ZEVOLauncher");
    fs::create_directories(app / "Contents/Resources");
    fs::create_directories(launcherApp / "Contents/Resources");
    std::ofstream(app / "Contents/Resources/ZEVO.conf") << "[Launch]\nserver=s.example\n\n[Launcher]\ndebug=True\n\n";
    zevolib::setOwnBundlePathForTesting(launcherApp.string());
    // Login item and application registry inside the test's directory; start at
    // log-in on, so the start-up question stays out of these cases.
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("ZEVO_APP_DIRS", root.c_str(), 1);
    zevolib::enableLoginItem(clientId + ".launcher", launcherApp.string());
    settings = Settings::defaults();
    settings.clientBundleId = clientId;
    settings.launcherBundleId = clientId + ".launcher";
    settings.postUpdateFile = (root / "postUpdateArg.txt").string();
  }
  void TearDown() override {
    launcher.reset();
    log.reset();
    zevolib::setOwnBundlePathForTesting(std::nullopt);
    zevolib::setBundleIdsForTesting("", "");
    fs::remove_all(root);
  }

  void start(std::vector<std::string> args) {
    processes = std::make_unique<PosixClientProcesses>(settings.launcherBundleId);
    log = std::make_unique<ZNLog>(ui, syslog, clock, files, (launcherApp / "Contents/Resources/zevo.log").string(),
                                  ZNLog::Hooks{[this] { return launcher && launcher->ZEVOConfig.debug; }});
    launcher = std::make_unique<ZEVOLauncher>(
        LauncherEnvironment{loop, ui, syslog, *log, defaults, files, *processes, settings, std::move(args)});
    AppDelegate(*launcher).applicationDidFinishLaunching();
  }
  std::string logFile() { return readFile(launcherApp / "Contents/Resources/zevo.log"); }

  fs::path root, app, launcherApp;
  std::string clientId;
  Settings settings;
  PosixRunLoop loop{PosixRunLoop::ClockMode::kVirtual};
  testing::RecordingUi ui;
  testing::FixedClock clock;
  PosixFileSystem files;
  std::unique_ptr<PosixClientProcesses> processes;
  testing::RecordingSystemLog syslog;
  testing::MemoryUserDefaults defaults;
  std::unique_ptr<ZNLog> log;
  std::unique_ptr<ZEVOLauncher> launcher;
};

TEST_F(LauncherStart, LogsTheStartReadsTheConfigurationAndSchedulesTheHourlyCheck) {
  start({"/x/ZEVOLauncher"});
  EXPECT_TRUE(logFile().starts_with("-----\n" + launcher->launcherVersion() + " starting\n")) << logFile();
  EXPECT_TRUE(ui.messageBoxes.empty());
  EXPECT_EQ(launcher->ZEVOConfig.server, "s.example");
  EXPECT_TRUE(launcher->autoLaunch);
  EXPECT_NE(logFile().find("Command line args: 1\narg: /x/ZEVOLauncher\n"), std::string::npos) << logFile();
  EXPECT_EQ(loop.nextTimerDue(), loop.now() + std::chrono::seconds(3600));
}

TEST_F(LauncherStart, MissingConfigurationIsShownAndTheStartGoesOn) {
  fs::remove(app / "Contents/Resources/ZEVO.conf");
  start({"/x/ZEVOLauncher", "-noauto"});
  EXPECT_EQ(ui.messageBoxes,
            (std::vector<std::string>{"Couldn't load ZEVO configuration file. Please contact ZEVO support."}));
  EXPECT_FALSE(launcher->ZEVOConfig.debug);
  EXPECT_FALSE(launcher->autoLaunch);
  EXPECT_TRUE(loop.nextTimerDue().has_value());
}

TEST_F(LauncherStart, PostUpdateFileIsReadDeletedAndReplacedByTheRestoreOption) {
  std::ofstream(settings.postUpdateFile) << "stopped|auto";
  start({"/x/ZEVOLauncher"});
  EXPECT_EQ(launcher->postUpdateArg, "stopped|auto");
  EXPECT_FALSE(fs::exists(settings.postUpdateFile));
  EXPECT_TRUE(syslog.contains("postUpdateArg stopped|auto"));

  launcher.reset();
  std::ofstream(settings.postUpdateFile) << "stopped|noauto";
  start({"/x/ZEVOLauncher", "-restore", "running|visible|Acme"});
  EXPECT_EQ(launcher->postUpdateArg, "running|visible|Acme");
  EXPECT_FALSE(fs::exists(settings.postUpdateFile));
}

TEST_F(LauncherStart, PostUpdateFileThatIsNotUtf8GivesNoStateButIsStillDeleted) {
  std::ofstream(settings.postUpdateFile) << "running|\xff";
  start({"/x/ZEVOLauncher"});
  EXPECT_FALSE(launcher->postUpdateArg.has_value());
  EXPECT_FALSE(fs::exists(settings.postUpdateFile));
}

TEST_F(LauncherStart, ExitAsksAndOnlyYesEndsTheLauncher) {
  start({"/x/ZEVOLauncher"});
  ui.confirmAnswers = {false, true};
  launcher->mnuExit_Click();
  EXPECT_EQ(ui.quitRequests, 0);
  launcher->mnuExit_Click();
  EXPECT_EQ(ui.quitRequests, 1);
  EXPECT_EQ(ui.confirmations[0], "Sure you want to exit ZEVO?");
}

TEST_F(LauncherStart, ShutdownCancelsTheHourlyCheckAndClearsTheSharedInstance) {
  start({"/x/ZEVOLauncher"});
  EXPECT_EQ(ZEVOLauncher::sharedInstance(), launcher.get());
  AppDelegate(*launcher).applicationWillTerminate();
  EXPECT_EQ(ZEVOLauncher::sharedInstance(), nullptr);
  EXPECT_EQ(loop.pendingTimerCount(), 0u);
}

}  // namespace
}  // namespace zevo
