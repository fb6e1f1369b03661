// The launcher object's start sequence, ending and wiring, on fake client
// processes, a fake HTTP client and a recording update check, with the
// configuration and the post-update file as real files in a private directory.
#include "launcher/zevo_launcher.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "launcher/app/launcher_app.h"
#include "launcher/app_delegate.h"
#include "launcher/platform/posix_file_system.h"
#include "launcher/platform/posix_run_loop.h"
#include "launcher/platform/private_directory.h"
#include "launcher/platform/update/staged_package_installer.h"
#include "launcher/platform/testing/fake_file_downloader.h"
#include "launcher/platform/testing/recording_progress_window.h"
#include "launcher/platform/testing/fake_client_processes.h"
#include "launcher/platform/testing/fake_http_client.h"
#include "launcher/platform/testing/fixed_clock.h"
#include "launcher/platform/testing/memory_user_defaults.h"
#include "launcher/platform/testing/recording_orientation_window.h"
#include "launcher/platform/testing/recording_status_item.h"
#include "launcher/platform/testing/recording_system_log.h"
#include "launcher/platform/testing/recording_ui.h"
#include "launcher/ui/zn_log.h"
#include "launcher/link/peer_identity.h"
#include "launcher/text/text_format.h"
#include "testing/files.h"
#include "testing/loopback_socket.h"
#include "testing/temp_dir.h"

namespace zevo::testing {
namespace {

namespace fs = std::filesystem;

// Records every check; the completion runs at once, as with no update, or, when
// `late`, waits until the test answers it (or postpones it: the check answered,
// and its flow went on without running the completion yet).
class RecordingUpdateCheck final : public UpdateCheck {
 public:
  std::string recoverInterruptedInstall() override {
    if (onRecover) onRecover();
    return recovery;
  }
  void starting() override { ++starts; }
  using UpdateCheck::checkAllVersions;
  void checkAllVersions(bool skip, std::function<void()> completion, std::function<void()> answered) override {
    skips.push_back(skip);
    if (late && !skip) {  // a skipped check completes at once, as the updater's does
      pending.push_back({std::move(answered), std::move(completion)});
    } else {
      completion();
      if (answered) answered();
    }
  }
  void checkAllVersionsDeferred() override { ++deferred; }
  void cancelPending() override { ++cancels; }
  // Check i has its answer; its completion runs too unless `postponed`.
  void answer(std::size_t i, bool postponed = false) {
    Pending& p = pending.at(i);
    if (auto completion = std::exchange(p.completion, nullptr); completion && !postponed) completion();
    if (auto answered = std::exchange(p.answered, nullptr)) answered();
  }
  void answerAll() {
    for (std::size_t i = 0; i < pending.size(); ++i) answer(i);
  }

  struct Pending {
    std::function<void()> answered, completion;
  };
  bool late = false;
  std::string recovery;
  std::function<void()> onRecover;
  std::vector<Pending> pending;
  std::vector<bool> skips;
  int starts = 0;
  int deferred = 0;
  int cancels = 0;
};

// A client bundle in a temporary directory with the launcher inside it (as the
// fake client processes report them), the launcher's log and a virtual clock.
class LauncherStart : public ::testing::Test {
 protected:
  void SetUp() override {
    processes.clientBundle = app.string();
    processes.launcherBundle = launcherApp.string();
    processes.infoStrings[{launcherApp.string(), "CFBundleVersion"}] = "2.5.1";
    processes.loginItem = true;  // the start-up question stays out of these cases
    writeFile(app / "Contents/Resources/ZEVO.conf", "[Launch]\nserver=s.example\n\n[Launcher]\ndebug=True\n\n");
    fs::create_directories(launcherApp / "Contents/Resources");
    settings.postUpdateFile = (root / "postUpdateArg.txt").string();
    settings.linkPort = 0;  // a free port: these tests pass beside a running launcher
  }
  void TearDown() override {
    launcher.reset();
    log.reset();
  }

  void start(std::vector<std::string> args, bool lateCheck = false) {
    launcher.reset();
    log = std::make_unique<ZNLog>(ui, syslog, clock, files, logPath().string(),
                                  ZNLog::Hooks{[this] { return launcher && launcher->ZEVOConfig().debug; }});
    launcher = std::make_unique<ZEVOLauncher>(
        LauncherPlatform{loop, ui, defaults, files, processes, http, statusItem, orientationWindow}, *log, settings,
        std::move(args), [this, lateCheck](ZEVOLauncher&) {
          auto check = std::make_unique<RecordingUpdateCheck>();
          check->late = lateCheck;
          if (prepareCheck) prepareCheck(*check);
          updates = check.get();
          return check;
        });
    processes.onLaunch = [this] { listeningAtLaunch.push_back(launcher->link().listening()); };
    AppDelegate(*launcher).applicationDidFinishLaunching();
  }
  fs::path logPath() const { return launcherApp / "Contents/Resources/zevo.log"; }
  std::string logFile() { return readFile(logPath()); }

  // The app as the program assembles it, over this fixture's platform objects, a
  // fake downloader and a private package directory.
  struct AssembledApp {
    AssembledApp(LauncherStart& f, std::vector<std::string> arguments)
        : packages((f.root / "packages").string()),
          app(LauncherPlatform{f.loop, f.ui, f.defaults, f.files, f.processes, f.http, f.statusItem,
                               f.orientationWindow},
              UpdatePlatform{downloader, progressWindow, packages, installer, {}}, f.syslog, f.clock, f.settings,
              std::move(arguments), f.logPath().string()) {}
    FakeFileDownloader downloader;
    RecordingProgressWindow progressWindow;
    PrivateTemporaryDirectory packages;
    StagedPackageInstaller installer;
    LauncherApp app;
  };

  TempDir root{"zevo-start"};
  fs::path app = root / "ZEVO.app";
  fs::path launcherApp = app / "Contents/Library/LoginItems/ZEVOLauncher.app";
  Settings settings = Settings::defaults();
  PosixRunLoop loop{PosixRunLoop::ClockMode::kVirtual};
  RecordingUi ui;
  FixedClock clock;
  RecordingSystemLog syslog;
  MemoryUserDefaults defaults;
  PosixFileSystem files;
  FakeClientProcesses processes;
  FakeHttpClient http;
  RecordingStatusItem statusItem;
  RecordingOrientationWindow orientationWindow;
  std::unique_ptr<ZNLog> log;
  std::unique_ptr<ZEVOLauncher> launcher;
  RecordingUpdateCheck* updates = nullptr;
  std::function<void(RecordingUpdateCheck&)> prepareCheck;  // runs as each check is made
  std::vector<bool> listeningAtLaunch;  // whether the link listened at each launch
};

TEST_F(LauncherStart, LogsTheStartReadsTheConfigurationAndSchedulesTheHourlyCheck) {
  start({"/x/ZEVOLauncher"});
  EXPECT_TRUE(logFile().starts_with("-----\n2.5.1 starting\n")) << logFile();
  EXPECT_TRUE(ui.messageBoxes.empty());
  EXPECT_EQ(launcher->ZEVOConfig().server, "s.example");
  EXPECT_TRUE(launcher->client().autoLaunch());
  EXPECT_NE(logFile().find("Command line args: 1\narg: /x/ZEVOLauncher\n"), std::string::npos) << logFile();
  EXPECT_EQ(loop.nextTimerDue(), loop.now() + std::chrono::seconds(3600));
  EXPECT_EQ(statusItem.creations, 1);
  EXPECT_TRUE(launcher->link().listening());
  // The last step: the update check, then the client started hidden.
  EXPECT_EQ(updates->skips, std::vector<bool>{false});
  ASSERT_EQ(processes.launches.size(), 1u);
  EXPECT_EQ(processes.launches[0], (std::vector<std::string>{"-start", "server", "s.example", "-hide"}));

  loop.advanceBy(std::chrono::seconds(3600));
  EXPECT_EQ(updates->deferred, 1);
}

TEST_F(LauncherStart, MissingConfigurationIsShownAndTheStartGoesOn) {
  fs::remove(app / "Contents/Resources/ZEVO.conf");
  start({"/x/ZEVOLauncher", "-noauto"});
  EXPECT_EQ(ui.messageBoxes,
            (std::vector<std::string>{"Couldn't load ZEVO configuration file. Please contact ZEVO support."}));
  EXPECT_FALSE(launcher->ZEVOConfig().debug);
  EXPECT_FALSE(launcher->client().autoLaunch());
  EXPECT_TRUE(loop.nextTimerDue().has_value());
}

TEST_F(LauncherStart, PostUpdateFileIsReadDeletedAndReplacedByTheRestoreOption) {
  writeFile(settings.postUpdateFile, "stopped|auto");
  start({"/x/ZEVOLauncher"});
  EXPECT_EQ(launcher->client().postUpdateArg(), "stopped|auto");
  EXPECT_FALSE(fs::exists(settings.postUpdateFile));
  EXPECT_TRUE(syslog.contains("postUpdateArg stopped|auto"));
  EXPECT_EQ(updates->skips, std::vector<bool>{true}) << "a restoring start makes no update check";

  writeFile(settings.postUpdateFile, "stopped|noauto");
  start({"/x/ZEVOLauncher", "-restore", "running|visible|Acme"});
  EXPECT_EQ(launcher->client().postUpdateArg(), "running|visible|Acme");
  EXPECT_FALSE(fs::exists(settings.postUpdateFile));
}

TEST_F(LauncherStart, PostUpdateFileThatIsNotUtf8GivesNoStateButTheStartStillRestores) {
  writeFile(settings.postUpdateFile, "running|\xff");
  start({"/x/ZEVOLauncher"});
  EXPECT_FALSE(launcher->client().postUpdateArg().has_value());
  EXPECT_FALSE(fs::exists(settings.postUpdateFile));
  EXPECT_NE(logFile().find("The post-update file " + settings.postUpdateFile + " is not UTF-8 text"), std::string::npos);
  EXPECT_EQ(updates->skips, std::vector<bool>{true}) << "still a restore: no update check";
}

// The file's directory is open to everyone: what is not a small regular file of
// our own is not read, is removed (a link itself, never its target), and the log
// says why; the start is then a normal one.
TEST_F(LauncherStart, APostUpdateFileThatIsNotOursToReadIsRefusedWithTheReason) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string reason;
  };
  const fs::path target = root / "target.txt";
  for (const Case& c : {
           Case{"a symbolic link",
                [&] {
                  writeFile(target, "running|visible|Elsewhere");
                  fs::create_symlink(target, settings.postUpdateFile);
                },
                "it is a symbolic link"},
           Case{"too large", [&] { writeFile(settings.postUpdateFile, std::string(64 * 1024 + 1, 'r')); },
                "it is larger than 65536 bytes"},
           Case{"a directory", [&] { fs::create_directory(settings.postUpdateFile); }, "it is not a regular file"},
       }) {
    SCOPED_TRACE(c.name);
    c.make();
    start({"/x/ZEVOLauncher"});
    EXPECT_FALSE(launcher->client().postUpdateArg().has_value());
    EXPECT_NE(logFile().find("Not reading the post-update file " + settings.postUpdateFile + ": " + c.reason),
              std::string::npos)
        << logFile();
    EXPECT_EQ(updates->skips, std::vector<bool>{false}) << "a normal start, with its update check";
    EXPECT_FALSE(syslog.contains("postUpdateArg ")) << "no console line of a state read";
    std::error_code ec;
    const bool directory = fs::is_directory(settings.postUpdateFile, ec);
    if (!directory) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(settings.postUpdateFile))) << "removed";
    }
    fs::remove(settings.postUpdateFile, ec);
  }
  EXPECT_EQ(readFile(target), "running|visible|Elsewhere") << "a link's target is never touched";
}

// An update install that an earlier launcher left unfinished is dealt with before
// anything else of the start (the log has no line of this start yet), and what
// was done is logged after the start's first lines.
TEST_F(LauncherStart, AnInstallCutOffEarlierIsRecoveredFirstAndLogged) {
  std::string logAtRecovery = "<not called>";
  prepareCheck = [&](RecordingUpdateCheck& check) {
    check.recovery = "An install of p.zip into /a/ZEVO.app was cut off; rolled back";
    check.onRecover = [&] { logAtRecovery = logFile(); };
  };
  start({"/x/ZEVOLauncher"});
  EXPECT_EQ(logAtRecovery, "");
  EXPECT_TRUE(
      logFile().starts_with("-----\n2.5.1 starting\nAn install of p.zip into /a/ZEVO.app was cut off; rolled back\n"))
      << logFile();
}

// The client is started only once the link listens, whenever the check answers:
// at once (the link-file opening of the start comes before the socket opens) or
// later.
TEST_F(LauncherStart, TheClientStartsOnlyOnceTheLinkListens) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool late;
    std::vector<std::string> launch;
  };
  const std::vector<std::string> zblLaunch{"-start", "-zblFile", "/tmp/a.zbl"};
  const std::vector<std::string> normalLaunch{"-start", "server", "s.example", "-hide"};
  for (const Case& c : {Case{"zbl, at once", {"/x/ZEVOLauncher", "-zbl", "/tmp/a.zbl"}, false, zblLaunch},
                        Case{"zbl, late", {"/x/ZEVOLauncher", "-zbl", "/tmp/a.zbl"}, true, zblLaunch},
                        Case{"normal, at once", {"/x/ZEVOLauncher"}, false, normalLaunch},
                        Case{"normal, late", {"/x/ZEVOLauncher"}, true, normalLaunch}}) {
    SCOPED_TRACE(c.name);
    processes.launches.clear();
    processes.running = false;
    listeningAtLaunch.clear();
    start(c.args, c.late);
    if (c.late) {
      EXPECT_TRUE(processes.launches.empty()) << "the client waits for the check";
      updates->answerAll();
    }
    ASSERT_EQ(processes.launches.size(), 1u);
    EXPECT_EQ(processes.launches[0], c.launch);
    EXPECT_EQ(listeningAtLaunch, std::vector<bool>{true});
    EXPECT_EQ(updates->starts, 1);
  }
}

// While another user holds the link's port, a client started or restored would
// link to them: the launcher tells the user once and starts the client when the
// port is free and its link listens.
class PortHeldStart : public LauncherStart {
 protected:
  // Holds a port; gives it and the way to free it.
  using HoldPort = std::function<std::pair<std::uint16_t, std::function<void()>>()>;

  // `holder` is the other user's uid.
  void expectTheClientToWaitForThePort(const HoldPort& holdPort, std::uint32_t holder) {
    const std::string box = "ZEVO cannot start yet: 127.0.0.1:%d, where ZEVO and its launcher talk, is held by "
                            "another user (" + describeUser(holder) + "). ZEVO will start when the port is free.";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"/x/ZEVOLauncher"},
                                                 std::vector<std::string>{"/x/ZEVOLauncher", "-restore", "running|visible"}}) {
      SCOPED_TRACE(args.back());
      processes.launches.clear();
      processes.running = false;
      listeningAtLaunch.clear();
      ui.messageBoxes.clear();
      auto [port, freePort] = holdPort();
      ASSERT_NE(port, 0);
      settings.linkPort = port;
      start(args);
      loop.advanceBy(std::chrono::seconds(16));  // three more tries
      EXPECT_TRUE(processes.launches.empty());
      EXPECT_FALSE(launcher->link().listening());
      EXPECT_EQ(ui.messageBoxes, std::vector<std::string>{formatText(box, {port})}) << "said once";
      launcher->restoreZEVOAutoLaunch(false, false, false, std::nullopt);  // "Open ZEVO", say
      EXPECT_TRUE(processes.launches.empty());

      freePort();
      loop.advanceBy(std::chrono::seconds(5));
      EXPECT_TRUE(launcher->link().listening());
      ASSERT_FALSE(processes.launches.empty()) << "started once the link listens";
      EXPECT_EQ(listeningAtLaunch, std::vector<bool>(processes.launches.size(), true));
      EXPECT_EQ(ui.messageBoxes.size(), 1u);
    }
  }
};

TEST_F(PortHeldStart, ByAListenerThatTheOwnerLookupNamesAnotherUsers) {
  // The port is held by a listener of this process; the owner lookup is given a
  // table that names another user as its owner.
  TempDir tables("zevo-tables");
  int holder = -1;
  const std::uint32_t other = ::geteuid() == 65534 ? 65533 : 65534;  // not the user running the test
  setPeerUidLookupForTesting({.socketDiagnostics = false, .procNetDir = tables.str()});
  expectTheClientToWaitForThePort([&]() -> std::pair<std::uint16_t, std::function<void()>> {
    holder = listenOnLoopback();
    const std::uint16_t port = localPortOf(holder);
    char line[256];
    std::snprintf(line, sizeof line,
                  "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                  "   0: %08X:%04X 00000000:0000 0A 00000000:00000000 00:00000000 00000000 %u 0 4242 1\n",
                  unsigned(htonl(INADDR_LOOPBACK)), unsigned(port), unsigned(other));
    writeFile(tables / "tcp", line);
    return {port, [&] {
              ::close(holder);
              holder = -1;
            }};
  }, other);
  setPeerUidLookupForTesting({});
  if (holder >= 0) ::close(holder);
}

TEST_F(PortHeldStart, ByARealListenerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  std::unique_ptr<ListenerOfAnotherUser> other;
  expectTheClientToWaitForThePort([&]() -> std::pair<std::uint16_t, std::function<void()>> {
    other = std::make_unique<ListenerOfAnotherUser>(65534, /*reusePort=*/true);
    return {other->port(), [&] { other->stop(); }};
  }, 65534);
}

// Openings run in the order they were asked for: a file opened while the start's
// own check is under way waits for it, unless that flow was postponed.
TEST_F(LauncherStart, OpeningsRunInTheOrderTheyWereAskedFor) {
  for (bool startPostponed : {false, true}) {
    SCOPED_TRACE(startPostponed ? "the start's flow postponed" : "the start's check answers late");
    processes.launches.clear();
    processes.running = false;
    start({"/x/ZEVOLauncher"}, true);
    EXPECT_TRUE(AppDelegate(*launcher).applicationOpenFile("/tmp/b.zbl"));
    ASSERT_EQ(updates->pending.size(), 2u);
    updates->answer(1);  // the file's check answers first
    if (!startPostponed) {
      EXPECT_TRUE(processes.launches.empty()) << "the file does not overtake the start";
      updates->answer(0);
      ASSERT_EQ(processes.launches.size(), 1u);
      EXPECT_EQ(processes.launches[0], (std::vector<std::string>{"-start", "server", "s.example", "-hide"}));
      EXPECT_TRUE(syslog.contains("Restoring ZEVO via zbl file: /tmp/b.zbl")) << "then the file, to the running client";
    } else {
      updates->answer(0, true);
      ASSERT_EQ(processes.launches.size(), 1u);
      EXPECT_EQ(processes.launches[0], (std::vector<std::string>{"-start", "-zblFile", "/tmp/b.zbl"}));
    }
  }
}

// A restore makes no check and is not held back by an opening whose check is
// still under way (the restore after an installation comes before the opening of
// the flow that installed it).
TEST_F(LauncherStart, ARestoreRunsAtOnceWhileAnOpeningWaitsForItsCheck) {
  processes.running = false;
  start({"/x/ZEVOLauncher"}, true);
  processes.launches.clear();
  launcher->client().setPostUpdateArg(std::string("stopped|noauto"));
  launcher->restoreZEVOAutoLaunch(false, true, false, std::nullopt);
  ASSERT_EQ(processes.launches.size(), 1u) << "the restore did not wait";
  EXPECT_EQ(processes.launches[0], (std::vector<std::string>{"-start", "server", "s.example"}));
  updates->answer(0);  // then the start's own opening finds the client running
  EXPECT_EQ(processes.launches.size(), 1u);
}

TEST_F(LauncherStart, NothingIsOpenedOnceTheLauncherHasShutDown) {
  start({"/x/ZEVOLauncher"}, true);
  processes.launches.clear();
  processes.running = false;
  launcher->shutdown();
  updates->answerAll();  // a completion that comes after the end opens nothing
  EXPECT_TRUE(processes.launches.empty());
}

// A link file of the start is opened once, before the menu exists: the start's
// own last opening is left out, so the client is neither started twice nor sent
// the file it was started with. A restore of the start still runs, and the file
// then goes to the restored client once it links.
TEST_F(LauncherStart, ALinkFileOfTheStartIsItsOnlyOpening) {
  start({"/x/ZEVOLauncher", "-zbl", "/tmp/a.zbl", "-nonag"});
  EXPECT_EQ(updates->skips, (std::vector<bool>{false}));
  ASSERT_EQ(processes.launches.size(), 1u);
  EXPECT_EQ(processes.launches[0], (std::vector<std::string>{"-start", "-zblFile", "/tmp/a.zbl"}));
  EXPECT_EQ(launcher->link().commandsKeptForLink(), 0u);

  processes.launches.clear();
  processes.running = false;
  start({"/x/ZEVOLauncher", "-zbl", "/tmp/a.zbl", "-restore", "stopped|noauto"}, true);
  EXPECT_EQ(updates->skips, (std::vector<bool>{false, true}));
  ASSERT_EQ(processes.launches.size(), 1u) << "the restore runs at once";
  EXPECT_EQ(processes.launches[0], (std::vector<std::string>{"-start", "server", "s.example"}));
  updates->answerAll();
  EXPECT_EQ(processes.launches.size(), 1u);
  EXPECT_EQ(launcher->link().commandsKeptForLink(), 1u) << "#ZEVO|load waits for the link";
}

TEST_F(LauncherStart, ExitAsksAndOnlyYesEndsTheLauncher) {
  start({"/x/ZEVOLauncher"});
  ui.confirmAnswers = {false, true};
  launcher->mnuExit_Click();
  EXPECT_EQ(ui.quitRequests, 0);
  EXPECT_TRUE(processes.running);
  launcher->mnuExit_Click();
  EXPECT_EQ(ui.quitRequests, 1);
  EXPECT_FALSE(processes.running) << "exiting from the menu ends the client too";
  EXPECT_EQ(ui.confirmations[0], "Sure you want to exit ZEVO?");
}

TEST_F(LauncherStart, TerminationCancelsEveryTimerAndClosesTheLink) {
  start({"/x/ZEVOLauncher"});
  launcher->menus().entries().mnuDND60->choose();
  AppDelegate(*launcher).applicationWillTerminate();
  EXPECT_EQ(loop.pendingTimerCount(), 0u);
  EXPECT_FALSE(launcher->link().listening());
  EXPECT_EQ(updates->cancels, 1);
  launcher->shutdown();  // again: nothing more
  EXPECT_EQ(updates->cancels, 1);
}

TEST_F(LauncherStart, AFileOpenedByTheUserGoesToTheClientAtOnce) {
  start({"/x/ZEVOLauncher"});
  processes.launches.clear();
  processes.running = false;
  EXPECT_TRUE(AppDelegate(*launcher).applicationOpenFile("/tmp/b.zbl"));
  ASSERT_EQ(processes.launches.size(), 1u);
  EXPECT_EQ(processes.launches[0], (std::vector<std::string>{"-start", "-zblFile", "/tmp/b.zbl"}));
}

// The app as the program assembles it: the log follows the configuration's debug
// setting, and the updater checks the configured server before the client starts.
TEST_F(LauncherStart, TheAssembledAppChecksForUpdatesBeforeStartingTheClient) {
  AssembledApp assembled(*this, {"/x/ZEVOLauncher"});
  LauncherApp& app = assembled.app;
  app.delegate().applicationDidFinishLaunching();
  EXPECT_NE(logFile().find("Command line args: 1\n"), std::string::npos) << logFile();
  EXPECT_NE(logFile().find("Update packages are not signature-checked"), std::string::npos) << logFile();
  ASSERT_EQ(http.requests.size(), 1u);
  EXPECT_EQ(http.requests[0].url, "http://s.example/ext/updates.php");
  EXPECT_TRUE(processes.launches.empty()) << "the client waits for the check";
  http.respond(0, FakeHttpClient::failure("Could not resolve host: s.example"));
  loop.runUntilIdle();
  EXPECT_NE(logFile().find("ZEVO Version check failed http://s.example/ext/updates.php Could not resolve host"),
            std::string::npos)
      << logFile();
  EXPECT_EQ(processes.launches.size(), 1u);
  app.delegate().applicationWillTerminate();
}

// A cold start through a file opened on the desktop: application:openFile: comes
// before the start sequence. The file's update check already asks the configured
// server (the configuration is read first), and it is the start's only check and
// opening. With no server configured no request is made at all, and the log says
// so once, however many checks follow.
TEST_F(LauncherStart, AFileOpenedBeforeTheStartChecksTheConfiguredServer) {
  for (const std::string server : {"s.example", ""}) {
    SCOPED_TRACE("server=" + server);
    writeFile(app / "Contents/Resources/ZEVO.conf", "[Launch]\nserver=" + server + "\n\n[Launcher]\ndebug=True\n");
    fs::remove(logPath());
    processes.launches.clear();
    processes.running = false;
    http.requests.clear();
    AssembledApp assembled(*this, {"/x/ZEVOLauncher", "-noauto"});
    LauncherApp& app = assembled.app;
    loop.post([&] { EXPECT_TRUE(app.delegate().applicationOpenFile("/tmp/b.zbl")); });
    loop.post([&] { app.delegate().applicationDidFinishLaunching(); });
    loop.runUntilIdle();  // as the program posts them
    EXPECT_TRUE(logFile().starts_with("-----\n2.5.1 starting\n")) << logFile();
    if (!server.empty()) {
      ASSERT_EQ(http.requests.size(), 1u);
      EXPECT_EQ(http.requests[0].url, "http://s.example/ext/updates.php");
      http.respond(0, FakeHttpClient::failure("Could not resolve host: s.example"));
    }
    loop.runUntilIdle();
    ASSERT_EQ(processes.launches.size(), 1u);
    EXPECT_EQ(processes.launches[0], (std::vector<std::string>{"-start", "-zblFile", "/tmp/b.zbl"}));
    if (server.empty()) {
      EXPECT_TRUE(http.requests.empty());
      loop.advanceBy(std::chrono::seconds(2 * 3600));  // two hourly checks
      EXPECT_TRUE(http.requests.empty());
      const std::string line = "No update server is configured (server= in ZEVO.conf): not checking for updates";
      const std::string text = logFile();
      EXPECT_NE(text.find(line), std::string::npos) << text;
      EXPECT_EQ(text.find(line), text.rfind(line)) << "logged once";
    }
    app.delegate().applicationWillTerminate();
  }
}

}  // namespace
}  // namespace zevo::testing
