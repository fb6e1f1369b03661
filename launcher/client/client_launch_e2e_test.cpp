// The client's launch, restore, restart and quit, and start at log-in, end to end on
// the real platform objects: a temporary client bundle whose program is the
// stand-in client (which records the arguments it was started with), linked to the
// launcher over a real loopback socket, the real client-control functions and a
// real autostart entry. Waits of the launcher run on a virtual clock. The rules
// themselves are covered on fakes (client_launcher_test.cpp, start_at_login_test.cpp).
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

#include "launcher/app/launcher_app.h"
#include "launcher/platform/posix_client_processes.h"
#include "launcher/platform/posix_file_system.h"
#include "launcher/platform/posix_run_loop.h"
#include "launcher/platform/private_directory.h"
#include "launcher/platform/update/staged_package_installer.h"
#include "launcher/platform/testing/fake_file_downloader.h"
#include "launcher/platform/testing/fake_http_client.h"
#include "launcher/platform/testing/recording_progress_window.h"
#include "launcher/platform/testing/fixed_clock.h"
#include "launcher/platform/testing/memory_user_defaults.h"
#include "launcher/platform/testing/recording_orientation_window.h"
#include "launcher/platform/testing/recording_status_item.h"
#include "launcher/platform/testing/recording_system_log.h"
#include "launcher/platform/testing/recording_ui.h"
#include "launcher/platform/testing/sleep_hook_run_loop.h"
#include "testing/bundle_writer.h"
#include "testing/files.h"
#include "testing/real_wait.h"
#include "testing/slow_shell.h"
#include "testing/temp_dir.h"
#include "zevolib/bundle.h"
#include "zevolib/bundle_ids.h"
#include "zevolib/login_item.h"
#include "zevolib/running_apps.h"
#include "zevolib/zevolib.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::waitReal;
using testing::writeBundle;
using testing::writeFile;
using namespace std::chrono_literals;
using Args = std::vector<std::string>;

constexpr auto kRealTimeout = 20s;  // generous bound for real processes; never reached when all is well

// The real client processes, with a count of launches and forced quits.
class CountingProcesses final : public ClientProcesses {
 public:
  explicit CountingProcesses(std::string launcherId) : real(std::move(launcherId)) {}
  bool clientRunning() override { return real.clientRunning(); }
  bool launchedClientRunning() override { return real.launchedClientRunning(); }
  int runningClientPid() override { return real.runningClientPid(); }
  bool launchClient(const std::vector<std::string>& a) override {
    ++launches;
    return real.launchClient(a);
  }
  bool forceQuitClient() override {
    ++forcedQuits;
    return real.forceQuitClient();
  }
  std::optional<std::string> clientBundlePath() override { return real.clientBundlePath(); }
  std::optional<std::string> launcherBundlePath() override { return real.launcherBundlePath(); }
  std::optional<std::string> bundleInfoString(const std::string& b, const std::string& k) override {
    return real.bundleInfoString(b, k);
  }
  int launcherPid() override { return real.launcherPid(); }
  bool startDetached(const std::string& e, const std::vector<std::string>& a, int s) override {
    return real.startDetached(e, a, s);
  }
  bool loginItemEnabled() override { return real.loginItemEnabled(); }
  bool setLoginItemEnabled(bool enabled) override { return real.setLoginItemEnabled(enabled); }
  std::string loginItemLocation() override { return real.loginItemLocation(); }
  unsigned userId() override { return real.userId(); }

  PosixClientProcesses real;
  int forcedQuits = 0;
  int launches = 0;
};

// Identifiers of this test's own, so that tests running side by side (and a real
// client) never see one another's processes or login items.
std::string kClientId, kLauncherId;

// Processes of this test's client bundle.
std::vector<zevolib::RunningApp> ourClients() { return zevolib::runningApps(kClientId); }

class ClientLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    kClientId = "test.zevo.launch." + std::to_string(getpid()) + "." + root.path().filename().string();
    kLauncherId = kClientId + ".launcher";
    zevolib::setBundleIdsForTesting(kClientId, kLauncherId);
    writeBundle(app, {{"CFBundleIdentifier", kClientId},
                      {"CFBundleExecutable", "ZEVO"},
                      {"SqueakImageName", "ZEVO-V1.02.3.image"}});
    writeBundle(launcherApp,
                {{"CFBundleIdentifier", kLauncherId}, {"CFBundleExecutable", "ZEVOLauncher"}, {"CFBundleVersion", "2.5.1"}});
    // The stand-in client is the bundle's main executable, as a real client's program
    // is; it records the arguments it was started with (ZEVO_SIM_ARGS_FILE).
    fs::copy_file(ZEVO_CLIENT_SIM_PATH, app / "Contents/MacOS/ZEVO");
    writeConfig("ZEVO Room");

    zevolib::setOwnBundlePathForTesting(launcherApp.string());
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("ZEVO_APP_DIRS", root.str().c_str(), 1);
    setenv("ZEVO_SIM_ARGS_FILE", argsFile().c_str(), 1);
    setenv("ZEVO_SIM_LOG", receivedFile().c_str(), 1);
    setenv("ZEVO_SIM_ORG", "Sim Org", 1);
    unsetenv("ZEVO_SIM_QUIT_DELAY_MS");

    settings = Settings::defaults();
    settings.clientBundleId = kClientId;
    settings.launcherBundleId = kLauncherId;
    settings.linkPort = 0;  // any free port
    settings.postUpdateFile = (root / "postUpdateArg.txt").string();
    processes = std::make_unique<CountingProcesses>(kLauncherId);
    makeLauncher({"/x"});
  }

  void TearDown() override {
    app_.reset();
    killOurClients();
    zevolib::setOwnBundlePathForTesting(std::nullopt);
    zevolib::setBundleIdsForTesting("", "");
  }

  // A launcher as the program builds it, on this test's platform objects.
  void makeLauncher(Args arguments) {
    app_.reset();
    app_ = std::make_unique<LauncherApp>(
        LauncherPlatform{loop, ui, defaults, files, *processes, http, statusItem, orientationWindow},
        UpdatePlatform{downloader, progressWindow, packages, installer, {}}, syslog, clock, settings, std::move(arguments),
        (root / "zevo.log").string());
    launcher().ZEVOConfig().ensure();
    launcher().ZEVOConfig().refresh();
    launcher().link().startSocket();  // as at start-up: the client is "died" until it links
    setenv("ZEVO_LINK_PORT", std::to_string(launcher().link().boundPort()).c_str(), 1);
  }
  ZEVOLauncher& launcher() { return app_->launcher(); }
  ClientLauncher& client() { return launcher().client(); }

  void writeConfig(const std::string& zevroom) {
    writeFile(app / "Contents/Resources/ZEVO.conf", "[Launch]\nserver=srv.example\norganization=Conf Org\nzevroom=" +
                                                        zevroom + "\noptions=-a -b\n\n[Launcher]\ndebug=True\n");
  }

  fs::path argsFile() const { return root / "args"; }
  fs::path receivedFile() const { return root / "received"; }

  // The arguments the client was started with (serves the loop, where the update
  // check's answer arrives, until the client has recorded them).
  Args clientArgs() {
    EXPECT_TRUE(virtualLoop.runUntil([&] { return fs::exists(argsFile()); }, kRealTimeout))
        << "the client was not started";
    std::string raw = readFile(argsFile());
    Args args;
    size_t from = 0;
    for (size_t nul; (nul = raw.find('\0', from)) != std::string::npos; from = nul + 1)
      args.push_back(raw.substr(from, nul - from));
    return args;
  }

  // Kills the clients and waits until the launcher, too, sees none running (a
  // client it launched counts until it has ended).
  void killOurClients() {
    for (const auto& c : ourClients()) kill(c.pid, SIGKILL);
    waitReal([&] { return ourClients().empty() && !(processes && processes->clientRunning()); });
  }

  // Forgets the last launch: kills the client and its recorded arguments.
  void resetClient() {
    killOurClients();
    fs::remove(argsFile());
    fs::remove(receivedFile());
    ui.messageBoxes.clear();
    if (launcher().link().ZEVODied()) return;
    virtualLoop.runUntil([&] { return launcher().link().ZEVODied(); }, kRealTimeout);
  }

  // Starts the stand-in client (visible, nothing restored) and waits for its link.
  void startLinkedClient() {
    client().startZEVO(false, false, std::nullopt);
    ASSERT_TRUE(virtualLoop.runUntil([&] { return !launcher().link().ZEVODied(); }, kRealTimeout)) << "no link";
    fs::remove(argsFile());
  }

  // Waits until the client has received `line` `times` times (the client keeps its
  // log file open, so the file is never removed while it runs).
  bool clientReceived(const std::string& line, int times = 1) {
    return virtualLoop.runUntil(
        [&] {
          std::string all = readFile(receivedFile());
          int n = 0;
          for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1)) ++n;
          return n >= times;
        },
        kRealTimeout);
  }
  bool logged(const std::string& text) { return app_->log().txtLog().find(text) != std::string::npos; }

  testing::TempDir root{"zevo-launch"};
  fs::path app = root / "ZEVO.app";
  fs::path launcherApp = app / "Contents/Library/LoginItems/ZEVOLauncher.app";
  Settings settings;
  PosixRunLoop virtualLoop{PosixRunLoop::ClockMode::kVirtual};
  testing::SleepHookRunLoop loop{virtualLoop};  // a test acts during the launcher's sleeps
  testing::RecordingUi ui;
  testing::FixedClock clock;
  PosixFileSystem files;
  std::unique_ptr<CountingProcesses> processes;
  testing::RecordingSystemLog syslog;
  testing::MemoryUserDefaults defaults;
  // The update server is not reached: every check fails at once, as with no network.
  testing::FakeHttpClient http = [] {
    testing::FakeHttpClient h;
    h.autoRespond = [](const std::string&) { return testing::FakeHttpClient::failure("no network"); };
    return h;
  }();
  testing::FakeFileDownloader downloader;
  testing::RecordingProgressWindow progressWindow;
  PrivateTemporaryDirectory packages{(root / "packages").string()};
  StagedPackageInstaller installer;
  testing::RecordingStatusItem statusItem;
  testing::RecordingOrientationWindow orientationWindow;
  std::unique_ptr<LauncherApp> app_;
};

// ---- what the client is started with

TEST_F(ClientLaunch, AutomaticStartAndLinkFileStartWithTheirCommandLines) {
  client().openOrRestore(true, false, false, std::nullopt);
  EXPECT_EQ(clientArgs(), (Args{"-start", "-a", "-b", "server", "srv.example", "organization", "Conf Org", "zevroom",
                                "ZEVO Room", "-hide"}));
  resetClient();
  client().openOrRestore(true, true, false, std::string("/tmp/meet me.zbl"));
  EXPECT_EQ(clientArgs(), (Args{"-start", "-zblFile", "/tmp/meet me.zbl"}));
  EXPECT_TRUE(ui.messageBoxes.empty());
}

// ---- one client per start

// A cold start through a file opened on the desktop: application:openFile: comes
// before the start sequence, and the start is a manual one. Whatever the checks
// answer, exactly one client is started, with the file; and a client just
// launched counts as running before /proc shows it as the client (a script run
// through env, or behind a shell slow to run it), so the open entry right after
// restores it instead of starting a second one.
TEST_F(ClientLaunch, AColdStartFromAFileStartsOneClientWithTheFile) {
  // The bundle's program: a script through env that records its pid and waits.
  const fs::path launchesFile = root / "launches";
  mkfifo((root / "hold").c_str(), 0600);
  writeFile(app / "Contents/MacOS/ZEVO",
            "#!/usr/bin/env sh\necho $$ >> '" + launchesFile.string() + "'\nexec 3<> '" + (root / "hold").string() +
                "'\nread x <&3\n",
            0755);
  const std::string slowShell = testing::writeSlowShell(root / "slow-shell", "2").string();
  struct Case {
    const char* name;
    std::string path;
    int starts;
  };
  for (const Case& c : {Case{"a script through env", "/usr/bin:/bin", 5},
                        Case{"a client slow to show its program", slowShell + ":/usr/bin:/bin", 2}}) {
    SCOPED_TRACE(c.name);
    testing::ScopedPath path(c.path);
    for (int i = 0; i < c.starts; ++i) {
      processes->launches = 0;
      ui.messageBoxes.clear();
      app_.reset();
      fs::remove(root / "zevo.log");  // the log of this start only
      app_ = std::make_unique<LauncherApp>(
          LauncherPlatform{loop, ui, defaults, files, *processes, http, statusItem, orientationWindow},
          UpdatePlatform{downloader, progressWindow, packages, installer, {}}, syslog, clock, settings,
          Args{"/x", "-noauto", "-nonag"}, (root / "zevo.log").string());
      app_->delegate().applicationOpenFile("/tmp/meet me.zbl");
      app_->delegate().applicationDidFinishLaunching();
      EXPECT_TRUE(virtualLoop.runUntil([&] { return processes->launches > 0; }, kRealTimeout));
      virtualLoop.runUntil([] { return false; }, 50ms);  // a second start would come now
      EXPECT_EQ(processes->launches, 1) << "start " << i;
      EXPECT_TRUE(ui.messageBoxes.empty());

      client().mnuOpenZEVO_Click();
      EXPECT_TRUE(virtualLoop.runUntil([&] { return logged("Restoring ZEVO normally"); }, kRealTimeout))
          << "start " << i << ": the client just launched counts as running";
      EXPECT_EQ(processes->launches, 1) << "start " << i;

      EXPECT_TRUE(waitReal([] { return zevolib_quit_zevo_app() && !zevolib_zevo_running(); })) << "ended";
    }
  }
}

// ---- a running client

TEST_F(ClientLaunch, ARunningClientIsRestoredOrLoadedInsteadOfStarted) {
  startLinkedClient();

  client().mnuOpenZEVO_Click();
  EXPECT_TRUE(clientReceived("#ZEVO|restore\n"));
  EXPECT_TRUE(ui.messageBoxes.empty());
  EXPECT_TRUE(logged("Restoring ZEVO normally"));

  launcher().restoreZEVOAutoLaunch(false, false, false, std::string("/tmp/a.zbl"));
  EXPECT_TRUE(clientReceived("#ZEVO|load|/tmp/a.zbl\n"));

  client().setPostUpdateArg("running|visible");
  launcher().restoreZEVOAutoLaunch(false, true, false, std::nullopt);
  EXPECT_TRUE(clientReceived("#ZEVO|restore\n", 2));
  EXPECT_FALSE(fs::exists(argsFile())) << "a running client must not be started again";
}

TEST_F(ClientLaunch, RestoreStateFollowsTheRunningClient) {
  client().setAutoLaunch(true);
  EXPECT_EQ(client().genRestoreState(), "stopped|auto");
  startLinkedClient();
  launcher().ZEVO().Hidden = true;
  launcher().ZEVO().ActiveOrg = "Acme";
  launcher().ZEVO().ActiveZevroom = "Room 7";
  EXPECT_EQ(client().genRestoreState(), "running|hidden|Acme|Room 7");
}

// ---- restart

TEST_F(ClientLaunch, RestartQuitsTheClientAndStartsItInTheReportedState) {
  startLinkedClient();
  launcher().ZEVO().Hidden = true;
  launcher().ZEVO().ActiveOrg = "Acme";
  launcher().ZEVO().ActiveZevroom = "Room 7";
  loop.onSleep = [&] { waitReal([&] { return ourClients().empty(); }); };  // it quits within this second

  client().mnuRestartZEVO_Click();
  EXPECT_EQ(client().postUpdateArg(), "running|hidden|Acme|Room 7");
  EXPECT_TRUE(logged("User-requested ZEVO restart in state: running|hidden|Acme|Room 7"));
  EXPECT_EQ(clientArgs(), (Args{"-start", "-a", "-b", "server", "srv.example", "organization", "Acme", "zevroom",
                                "Room 7", "-hide"}));
  EXPECT_EQ(ui.quitRequests, 0);
}

TEST_F(ClientLaunch, RestartOfAStoppedClientFollowsTheStart) {
  for (bool autoLaunch : {true, false}) {
    SCOPED_TRACE(autoLaunch ? "auto" : "noauto");
    client().setAutoLaunch(autoLaunch);
    client().mnuRestartZEVO_Click();
    EXPECT_EQ(client().postUpdateArg(), autoLaunch ? "stopped|auto" : "stopped|noauto");
    Args expected = {"-start", "-a", "-b", "server", "srv.example"};
    if (autoLaunch) expected.push_back("-hide");
    EXPECT_EQ(clientArgs(), expected);
    EXPECT_TRUE(loop.sleeps.empty()) << "no link: no waiting";
    resetClient();
  }
}

// ---- quitting the client

TEST_F(ClientLaunch, AClientThatQuitsInTimeIsNotForced) {
  startLinkedClient();
  loop.onSleep = [&] { waitReal([&] { return ourClients().empty(); }); };
  auto before = loop.now();
  EXPECT_TRUE(launcher().clientQuit().ZEVOAppExit(std::nullopt));
  EXPECT_TRUE(clientReceived("#ZEVO|quit\n"));
  EXPECT_EQ(processes->forcedQuits, 0);
  EXPECT_LT(loop.now() - before, 10s);
  EXPECT_TRUE(ourClients().empty());
}

TEST_F(ClientLaunch, AClientThatNeverQuitsIsForcedAfterTenSecondsOfTheLoopsClock) {
  setenv("ZEVO_SIM_QUIT_DELAY_MS", "never", 1);
  startLinkedClient();
  // The ten polls take no real time, so the client is given the moment it needs to
  // read the quit line before the clock moves on (else it may be killed with the
  // line unread); once forced, the process takes a moment to go.
  loop.onSleep = [&] {
    if (processes->forcedQuits) {
      waitReal([&] { return ourClients().empty(); });
    } else {
      waitReal([&] { return readFile(receivedFile()).find("#ZEVO|quit\n") != std::string::npos; });
    }
  };
  auto before = loop.now();
  auto realBefore = std::chrono::steady_clock::now();
  EXPECT_TRUE(launcher().clientQuit().ZEVOAppExit(std::string("unused")));
  EXPECT_TRUE(clientReceived("#ZEVO|quit\n"));
  EXPECT_EQ(processes->forcedQuits, 1);
  EXPECT_GE(loop.now() - before, 10s);
  EXPECT_EQ(std::count(loop.sleeps.begin(), loop.sleeps.end(), RunLoop::Duration(1s)), 10);
  EXPECT_LT(std::chrono::steady_clock::now() - realBefore, 9s) << "the wait must not be real";
  EXPECT_TRUE(ourClients().empty());
  EXPECT_TRUE(ui.messageBoxes.empty());
}

// Programs that merely hold files of the bundle open (a viewer of ZEVO.conf, of the
// Info.plist, of the client's program) are not the client: the launcher starts a
// client beside them, and its restart and quit leave them running.
TEST_F(ClientLaunch, ViewersOfTheBundlesFilesAreNotTheClientAndSurviveRestartAndQuit) {
  struct Viewers {
    std::vector<pid_t> pids;
    ~Viewers() {
      for (pid_t viewer : pids) {
        kill(viewer, SIGKILL);
        waitpid(viewer, nullptr, 0);
      }
    }
  } viewing;
  std::vector<pid_t>& viewers = viewing.pids;
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Each viewer also ends when this test's process does, should the test be cut off.
  std::string untilWeEnd = "--pid=" + std::to_string(getpid());
  for (const fs::path& file : {app / "Contents/Resources/ZEVO.conf", app / "Contents/Info.plist",
                               app / "Contents/MacOS/ZEVO"}) {
    const std::string name = file.string();
    char* argv[] = {const_cast<char*>("tail"), untilWeEnd.data(), const_cast<char*>(name.c_str()),
                    const_cast<char*>("-f"), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/usr/bin/tail", &quiet, nullptr, argv, environ);
    if (spawned == 0) viewers.push_back(pid);
    EXPECT_EQ(spawned, 0) << "cannot start a viewer of " << name;
  }
  posix_spawn_file_actions_destroy(&quiet);
  ASSERT_EQ(viewers.size(), 3u);
  auto viewersRun = [&] {
    for (pid_t viewer : viewers)
      if (waitpid(viewer, nullptr, WNOHANG) != 0) return false;
    return true;
  };
  client().setAutoLaunch(true);
  EXPECT_EQ(client().genRestoreState(), "stopped|auto") << "a viewer is not a running client";

  client().mnuRestartZEVO_Click();
  EXPECT_EQ(clientArgs(), (Args{"-start", "-a", "-b", "server", "srv.example", "-hide"})) << "started, not restored";
  ASSERT_TRUE(virtualLoop.runUntil([&] { return !launcher().link().ZEVODied(); }, kRealTimeout)) << "no link";
  EXPECT_EQ(processes->forcedQuits, 1) << "nothing to force: the viewers are not the client";
  EXPECT_TRUE(viewersRun());

  fs::remove(argsFile());
  loop.onSleep = [&] { waitReal([&] { return ourClients().empty(); }); };
  client().mnuRestartZEVO_Click();
  EXPECT_TRUE(clientReceived("#ZEVO|quit\n"));
  EXPECT_FALSE(clientArgs().empty()) << "started again";
  EXPECT_TRUE(viewersRun());

  // Linked again once the new client has its greeting answered (the first one's
  // link may not be seen closed yet when it has).
  ASSERT_TRUE(clientReceived("ZEVO-LAUNCHER\n", 2)) << "the new client did not link";
  EXPECT_TRUE(launcher().clientQuit().ZEVOAppExit(std::string("unused")));
  EXPECT_TRUE(ourClients().empty());
  EXPECT_TRUE(viewersRun()) << "the quit that Exit runs leaves the viewers alone";
  EXPECT_TRUE(ui.messageBoxes.empty());
}

TEST_F(ClientLaunch, NoClientMeansNoWaitAndSuccess) {
  EXPECT_TRUE(launcher().clientQuit().ZEVOAppExit(std::string("unused")));
  EXPECT_TRUE(loop.sleeps.empty());
  EXPECT_TRUE(ui.messageBoxes.empty());
}

// ---- versions

TEST_F(ClientLaunch, VersionsComeFromTheBundles) {
  EXPECT_EQ(launcher().versions().ZEVOImageVersion(), "1.2.3");
  EXPECT_EQ(launcher().versions().launcherVersion(), "2.5.1");

  writeBundle(app, {{"CFBundleIdentifier", kClientId}, {"CFBundleExecutable", "ZEVO"}, {"SqueakImageName", "ZEVO.image"}});
  EXPECT_EQ(launcher().versions().ZEVOImageVersion(), "");
  EXPECT_TRUE(logged("No ZEVO version in the image name ZEVO.image"));
}

// ---- start at log-in

TEST_F(ClientLaunch, StartAtLoginSwitchesTheAutostartEntry) {
  const fs::path entryFile = zevolib::loginItemFile(kLauncherId);
  EXPECT_TRUE(entryFile.string().starts_with(root.str()));
  StartAtLogin& login = launcher().loginItem();
  EXPECT_FALSE(login.startAtLogin()) << "no entry counts as off";

  login.mnuStartAtLogin_Click();
  EXPECT_TRUE(login.startAtLogin());
  EXPECT_TRUE(fs::exists(entryFile));
  EXPECT_EQ(defaults.values.at("startAtLogin"), true);
  EXPECT_NE(readFile(entryFile).find(launcherApp.string()), std::string::npos) << readFile(entryFile);
  EXPECT_TRUE(launcher().menus().entries().mnuStartWithWindows->checked());

  login.mnuStartAtLogin_Click();
  EXPECT_FALSE(login.startAtLogin());
  EXPECT_EQ(defaults.values.at("startAtLogin"), false);
  struct stat owner;  // the user this test runs as owns its directory
  ASSERT_EQ(::stat(root.str().c_str(), &owner), 0);
  EXPECT_TRUE(logged("setStartAtLogin " + std::to_string(owner.st_uid) + " " + entryFile.string()));
}

// An enabled entry that starts a launcher elsewhere (the bundle was moved or
// reinstalled) starts this one after the next creation of the launcher, with or
// without a stored choice; a disabled one is left alone.
TEST_F(ClientLaunch, AnEnabledAutostartEntryFollowsTheBundle) {
  const fs::path entryFile = zevolib::loginItemFile(kLauncherId);
  const std::string old =
      "[Desktop Entry]\nType=Application\nName=ZEVOLauncher\nExec=\"/gone/ZEVO.app/Contents/Library/LoginItems/"
      "ZEVOLauncher.app/Contents/MacOS/ZEVOLauncher\"\n";
  const std::string now = "Exec=\"" + (launcherApp / "Contents/MacOS/ZEVOLauncher").string() + "\"";

  for (std::optional<bool> stored : {std::optional<bool>(), std::optional<bool>(true)}) {
    SCOPED_TRACE(stored ? "stored choice" : "no stored choice");
    defaults.values.clear();
    if (stored) defaults.values["startAtLogin"] = *stored;
    writeFile(entryFile, old);
    makeLauncher({"/x"});
    EXPECT_NE(readFile(entryFile).find(now), std::string::npos) << readFile(entryFile);
    EXPECT_TRUE(launcher().loginItem().startAtLogin());
    EXPECT_EQ(defaults.values.count("startAtLogin"), stored ? 1u : 0u) << "nothing stored that was not chosen";
  }

  defaults.values.clear();
  writeFile(entryFile, old + "Hidden=true\n");
  makeLauncher({"/x"});
  EXPECT_EQ(readFile(entryFile), old + "Hidden=true\n");
}

// ---- the start sequence end to end

TEST_F(ClientLaunch, StartUpAsksAboutStartAtLoginThenStartsTheClientHidden) {
  ui.confirmAnswers = {false};
  launcher().start();
  ASSERT_EQ(ui.confirmations.size(), 1u);
  EXPECT_TRUE(ui.confirmations[0].starts_with("When ZEVO is running"));
  EXPECT_EQ(clientArgs(), (Args{"-start", "-a", "-b", "server", "srv.example", "organization", "Conf Org", "zevroom",
                                "ZEVO Room", "-hide"}));
  resetClient();

  makeLauncher({"/x", "-noauto", "-nonag"});
  launcher().start();
  EXPECT_EQ(ui.confirmations.size(), 1u) << "-nonag: no question";
  EXPECT_EQ(clientArgs().back(), "ZEVO Room") << "-noauto: visible";
}

}  // namespace
}  // namespace zevo
