// The client's launch, restore, restart and quit, and start at log-in, with real
// processes: a temporary client bundle whose program is a script that records its
// arguments and then runs the stand-in client, linked to the launcher over a real
// loopback socket. Waits of the launcher run on a virtual clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "launcher/platform/posix_client_processes.h"
#include "launcher/platform/posix_file_system.h"
#include "launcher/platform/posix_run_loop.h"
#include "launcher/platform/testing/memory_user_defaults.h"
#include "launcher/platform/testing/recording_system_log.h"
#include "launcher/platform/testing/fixed_clock.h"
#include "launcher/platform/testing/recording_ui.h"
#include "launcher/ui/zn_log.h"
#include "zevolib/test_bundle.h"
#include "launcher/zevo_launcher.h"
#include "zevolib/bundle.h"
#include "zevolib/bundle_ids.h"
#include "zevolib/login_item.h"
#include "zevolib/running_apps.h"
#include "zevolib/zevolib.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using zevolib::testing::readFile;
using namespace std::chrono_literals;
using Args = std::vector<std::string>;

constexpr auto kRealTimeout = 20s;  // generous bound for real processes; never reached when all is well

// A virtual-clock loop whose blocking sleep also lets a test act "during" it.
class HookedRunLoop final : public RunLoop {
 public:
  // Calls other than sleepFor go straight to `inner`, so timers, watched descriptors and sleeps
  // all share its one virtual clock.
  TimerId scheduleOnce(Duration d, Task t) override { return inner.scheduleOnce(d, std::move(t)); }
  TimerId scheduleRepeating(Duration d, Task t) override { return inner.scheduleRepeating(d, std::move(t)); }
  void cancelTimer(TimerId id) override { inner.cancelTimer(id); }
  WatchId watchFd(int fd, unsigned e, FdHandler h) override { return inner.watchFd(fd, e, std::move(h)); }
  void setWatchEvents(WatchId id, unsigned e) override { inner.setWatchEvents(id, e); }
  void unwatchFd(WatchId id) override { inner.unwatchFd(id); }
  void post(Task t) override { inner.post(std::move(t)); }
  TimePoint now() const override { return inner.now(); }
  // The clock has already moved and the sleep is already recorded when the hook runs, so a hook
  // sees the state after the sleep. Without a hook the call returns with no real waiting.
  void sleepFor(Duration d) override {
    inner.sleepFor(d);
    sleeps.push_back(d);
    if (onSleep) onSleep();
  }
  void run() override { inner.run(); }
  void quit() override { inner.quit(); }

  // Public because the fixture calls runUntil on it directly; those runs add nothing to `sleeps`,
  // which records only what the launcher slept.
  PosixRunLoop inner{PosixRunLoop::ClockMode::kVirtual};
  std::vector<Duration> sleeps;
  std::function<void()> onSleep;
};

// The real client processes, with a count of forced quits and a switch that
// refuses them (which no process of the test's own user would do).
class CountingProcesses final : public ClientProcesses {
 public:
  explicit CountingProcesses(std::string launcherId) : real(std::move(launcherId)) {}
  bool clientRunning() override { return real.clientRunning(); }
  int runningClientPid() override { return real.runningClientPid(); }
  bool launchClient(const std::vector<std::string>& a) override { return real.launchClient(a); }
  // An attempt counts even when it is refused. A refusal never reaches the real call, so a running
  // client would stay alive.
  bool forceQuitClient() override {
    ++forcedQuits;
    return !refuseForcedQuit && real.forceQuitClient();
  }
  std::optional<std::string> clientBundlePath() override { return real.clientBundlePath(); }
  std::optional<std::string> launcherBundlePath() override { return real.launcherBundlePath(); }
  std::optional<std::string> bundleInfoString(const std::string& b, const std::string& k) override {
    return real.bundleInfoString(b, k);
  }
  bool startDetached(const std::string& e, const std::vector<std::string>& a) override {
    return real.startDetached(e, a);
  }
  bool loginItemEnabled() override { return real.loginItemEnabled(); }
  bool setLoginItemEnabled(bool enabled) override { return real.setLoginItemEnabled(enabled); }
  std::string loginItemLocation() override { return real.loginItemLocation(); }
  unsigned userId() override { return real.userId(); }

  PosixClientProcesses real;
  int forcedQuits = 0;
  bool refuseForcedQuit = false;
};

// Writes the whole Info.plist anew, so a later call with fewer entries also removes keys; the
// version test relies on this. `entries` goes in as it stands, without escaping. The stream is a
// temporary, so the file is closed before the function returns.
void writePlist(const fs::path& bundle, const std::string& entries) {
  fs::create_directories(bundle / "Contents/MacOS");
  fs::create_directories(bundle / "Contents/Resources");
  std::ofstream(bundle / "Contents/Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << entries << "</dict></plist>\n";
}

std::string entry(const std::string& key, const std::string& value) {
  return "<key>" + key + "</key><string>" + value + "</string>";
}

// Identifiers of this test's own, so that tests running side by side (and a real
// client) never see one another's processes or login items.
std::string kClientId, kLauncherId;

// Processes of this test's client bundle.
std::vector<zevolib::RunningApp> ourClients(const fs::path&) { return zevolib::runningApps(kClientId); }

// Waits in real time, for things that other processes do; the launcher's loop does not run
// meanwhile. The condition is tested before the deadline, so one that already holds succeeds at
// once. False means that the time ran out.
bool waitReal(const std::function<bool()>& done, std::chrono::milliseconds timeout = kRealTimeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class ClientLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp overwrites the X's in place.
    char tmpl[] = "/tmp/zevo-launch-XXXXXX";
    root = mkdtemp(tmpl);
    // The process id separates test programs running side by side, the random directory name
    // separates tests within one program, as in "test.zevo.launch.4711.zevo-launch-Ab12Cd".
    kClientId = "test.zevo.launch." + std::to_string(getpid()) + "." + root.filename().string();
    kLauncherId = kClientId + ".launcher";
    zevolib::setBundleIdsForTesting(kClientId, kLauncherId);
    app = root / "ZEVO.app";
    launcherApp = app / "Contents/Library/LoginItems/ZEVOLauncher.app";
    writePlist(app, entry("CFBundleIdentifier", kClientId) + entry("CFBundleExecutable", "ZEVO") +
                        entry("SqueakImageName", "ZEVO-V1.02.3.image"));
    writePlist(launcherApp, entry("CFBundleIdentifier", kLauncherId) + entry("CFBundleExecutable", "ZEVOLauncher") +
                                entry("CFBundleVersion", "2.5.1"));
    // Has to lie beside the script, which finds it through the dirname of its own path.
    fs::copy_file(ZEVO_CLIENT_SIM_PATH, app / "Contents/MacOS/client-sim");
    fs::path script = app / "Contents/MacOS/ZEVO";
    std::ofstream(script) << "#!/bin/sh\n"
                             "printf '%s\\0' \"$@\" > \"$ZEVO_TEST_ARGS.tmp\" && mv \"$ZEVO_TEST_ARGS.tmp\" \"$ZEVO_TEST_ARGS\"\n"
                             "exec \"$(dirname \"$0\")/client-sim\" \"$@\"\n";
    // A file made by ofstream has no execute permission, and without it the script could not be
    // started.
    fs::permissions(script, fs::perms::owner_all);
    writeConfig("ZEVO Room");

    zevolib::setOwnBundlePathForTesting(launcherApp.string());
    // These variables are set in the test's own process, and the client processes it starts
    // inherit them. XDG_CONFIG_HOME also moves the log-in entry below `root`, away from the real
    // user's.
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("ZEVO_APP_DIRS", root.c_str(), 1);
    setenv("ZEVO_TEST_ARGS", argsFile().c_str(), 1);
    setenv("ZEVO_SIM_LOG", receivedFile().c_str(), 1);
    setenv("ZEVO_SIM_ORG", "Sim Org", 1);
    // One test sets this and TearDown leaves it, so it is cleared here before the next test starts
    // a client.
    unsetenv("ZEVO_SIM_QUIT_DELAY_MS");

    settings = Settings::defaults();
    settings.clientBundleId = kClientId;
    settings.launcherBundleId = kLauncherId;
    settings.linkPort = 0;  // any free port
    settings.postUpdateFile = (root / "postUpdateArg.txt").string();
    processes = std::make_unique<CountingProcesses>(kLauncherId);
    log = std::make_unique<ZNLog>(ui, syslog, clock, files, (root / "zevo.log").string(), ZNLog::Hooks{[] { return true; }});
    makeLauncher();
  }

  void TearDown() override {
    // The launcher was built on the log and the processes object, so it has to go before them.
    launcher.reset();
    log.reset();
    // Clients must be gone before their directory is removed: they run from it and keep their log
    // file in it open.
    killOurClients();
    zevolib::setOwnBundlePathForTesting(std::nullopt);
    zevolib::setBundleIdsForTesting("", "");
    fs::remove_all(root);
  }

  // Replaces the launcher, as a fresh start of the program would, while the log, defaults and UI
  // keep what they hold. The explicit reset matters: a plain assignment would build the new
  // launcher while the old one and its socket still existed.
  void makeLauncher() {
    launcher.reset();
    launcher = std::make_unique<ZEVOLauncher>(LauncherEnvironment{loop, ui, syslog, *log, defaults, files, *processes, settings, {"/x"}});
    launcher->ZEVOConfig.ensure();
    launcher->ZEVOConfig.refresh();
    launcher->startSocket();  // as at start-up: the client is "died" until it links
    // Only possible after startSocket: the settings ask for port 0, so the number is known once
    // the socket is bound. A client started later inherits it and links to this launcher.
    setenv("ZEVO_LINK_PORT", std::to_string(launcher->link().boundPort()).c_str(), 1);
  }

  // Overwrites the file in the client bundle; tests follow it with makeLauncher so that a new
  // launcher reads it. The options are written unchanged, repeated spaces included.
  void writeConfig(const std::string& zevroom, const std::string& options = "-a -b") {
    std::ofstream(app / "Contents/Resources/ZEVO.conf")
        << "[Launch]\nserver=srv.example\norganization=Conf Org\nzevroom=" << zevroom << "\noptions=" << options
        << "\n\n[Launcher]\ndebug=True\n";
  }

  fs::path argsFile() const { return root / "args"; }
  fs::path receivedFile() const { return root / "received"; }

  // The arguments the client was started with (waits for its script to record them).
  Args clientArgs() {
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_TRUE(waitReal([&] { return fs::exists(argsFile()); })) << "the client was not started";
    std::string raw = readFile(argsFile());
    Args args;
    size_t from = 0;
    // Each argument ends with a NUL, so the text between two of them is one argument. For "-x",
    // NUL, NUL, "-y", NUL this gives "-x", an empty argument and "-y".
    for (size_t nul; (nul = raw.find('\0', from)) != std::string::npos; from = nul + 1)
      args.push_back(raw.substr(from, nul - from));
    return args;
  }

  void killOurClients() {
    // A signal only asks for the end of the process, so the next line waits until none is listed.
    // A client still running would make the next launch restore it instead of starting one.
    for (const auto& c : ourClients(root)) kill(c.pid, SIGKILL);
    waitReal([&] { return ourClients(root).empty(); });
  }

  // Forgets the last launch: kills the client and its recorded arguments.
  void resetClient() {
    // Killing comes first, so that the old client's script cannot record its arguments after the
    // file has been removed.
    killOurClients();
    fs::remove(argsFile());
    fs::remove(receivedFile());
    ui.messageBoxes.clear();
    // A client that was never started or never linked leaves no link to wait for. Otherwise the
    // loop has to run until the launcher notices that the link has closed.
    if (launcher->ZEVODied()) return;
    loop.inner.runUntil([&] { return launcher->ZEVODied(); }, kRealTimeout);
  }

  // Starts the stand-in client (visible, nothing restored) and waits for its link.
  void startLinkedClient() {
    launcher->startZEVO(false, false, std::nullopt);
    ASSERT_TRUE(loop.inner.runUntil([&] { return !launcher->ZEVODied(); }, kRealTimeout)) << "no link";
    // The client can link only after its script has recorded the arguments, so the file exists by
    // now. With it removed, a file found later proves another launch.
    fs::remove(argsFile());
  }

  // Waits until the client has received `line` `times` times (the client keeps its
  // log file open, so the file is never removed while it runs).
  bool clientReceived(const std::string& line, int times = 1) {
    // Runs the launcher's loop while it waits, so link traffic is still handled. The count covers
    // everything since the client started, not just what came after the previous check.
    return loop.inner.runUntil(
        [&] {
          std::string all = readFile(receivedFile());
          int n = 0;
          for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1)) ++n;
          return n >= times;
        },
        kRealTimeout);
  }
  bool logged(const std::string& text) const { return log->txtLog().find(text) != std::string::npos; }
  // Goes by the log, which can be checked at once. A missing arguments file would prove nothing
  // yet, since the script may not have got that far.
  bool launched() const { return logged("zevolib_launch_zevo_app: "); }

  fs::path root, app, launcherApp;
  Settings settings;
  HookedRunLoop loop;
  testing::RecordingUi ui;
  testing::FixedClock clock;
  PosixFileSystem files;
  std::unique_ptr<CountingProcesses> processes;
  testing::RecordingSystemLog syslog;
  testing::MemoryUserDefaults defaults;
  std::unique_ptr<ZNLog> log;
  // Declared last, so that members destroyed in reverse order also take the launcher before the
  // objects it uses.
  std::unique_ptr<ZEVOLauncher> launcher;
};

// ---- what the client is started with

struct StartCase {
  const char* name;
  const char* zevroom;          // configured zevroom ("ZEVO Orientation": not certified)
  std::optional<std::string> postUpdateArg;
  // Passed in this order to restoreZEVOAutoLaunch, followed by `zbl`.
  bool autoLaunch, restore, goOrientation;
  std::optional<std::string> zbl;
  std::optional<Args> expected;  // nothing: the client is not started
};

// The rows show which source wins. A zbl path drops all the other arguments, even with `restore`
// set. A stopped state gives only options and server, and an uncertified zevroom then leads to the
// prompt. A running state brings its own organization and zevroom and starts even when the
// configured zevroom is uncertified. The words of a state match in either case.
TEST_F(ClientLaunch, WhatTheClientIsStartedWithBySituation) {
  // The configured options are split at spaces, while "Conf Org" and "ZEVO Room" each stay one
  // argument.
  const Args config = {"-start", "-a", "-b", "server", "srv.example", "organization", "Conf Org", "zevroom", "ZEVO Room"};
  // Takes the list by value, so the shared base lists stay unchanged.
  auto plus = [](Args a, std::initializer_list<std::string> more) {
    a.insert(a.end(), more);
    return a;
  };
  // The base of starts from a restore state: the configured organization and zevroom are left out,
  // and a running state adds its own.
  const Args optionsAndServer = {"-start", "-a", "-b", "server", "srv.example"};
  const std::vector<StartCase> cases = {
      {"automatic start-up: hidden", "ZEVO Room", std::nullopt, true, false, false, std::nullopt, plus(config, {"-hide"})},
      {"start-up with -noauto, or the open entry: visible", "ZEVO Room", std::nullopt, false, false, false, std::nullopt, config},
      {"not certified: orientation prompt", "ZEVO Orientation", std::nullopt, true, false, false, std::nullopt, std::nullopt},
      {"not certified but sent on by the prompt", "ZEVO Orientation", std::nullopt, false, false, true, std::nullopt,
       Args{"-start", "-a", "-b", "server", "srv.example", "organization", "Conf Org", "zevroom", "ZEVO Orientation"}},
      {"zbl file: nothing else", "ZEVO Room", std::nullopt, true, true, false, "/tmp/meet me.zbl",
       Args{"-start", "-zblFile", "/tmp/meet me.zbl"}},
      {"after an update, stopped|auto: hidden", "ZEVO Room", "stopped|auto", false, true, false, std::nullopt,
       plus(optionsAndServer, {"-hide"})},
      {"after an update, STOPPED|NOAUTO: visible", "ZEVO Room", "STOPPED|NOAUTO", false, true, false, std::nullopt,
       optionsAndServer},
      {"after an update, stopped and not certified: orientation prompt", "ZEVO Orientation", "stopped|auto", false, true,
       false, std::nullopt, std::nullopt},
      {"restore of three fields", "ZEVO Room", "Running|Hidden|Acme Inc", false, true, false, std::nullopt,
       plus(optionsAndServer, {"organization", "Acme Inc", "-hide"})},
      {"restore of four fields, uncertified", "ZEVO Orientation", "running|visible|Acme|Room 7", false, true, false,
       std::nullopt, plus(optionsAndServer, {"organization", "Acme", "zevroom", "Room 7"})},
      {"restore without a state", "ZEVO Room", std::nullopt, false, true, false, std::nullopt, optionsAndServer},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeConfig(c.zevroom);
    makeLauncher();
    // The rows share one log, so it is emptied after the launcher is built; what launched() and
    // logged() find then belongs to this row.
    log->clearLog();
    launcher->postUpdateArg = c.postUpdateArg;
    launcher->restoreZEVOAutoLaunch(c.autoLaunch, c.restore, c.goOrientation, c.zbl);
    if (c.expected) {
      EXPECT_EQ(clientArgs(), *c.expected);
    } else {
      EXPECT_FALSE(launched());
      EXPECT_TRUE(logged("Showing Orientation splash")) << log->txtLog();
    }
    EXPECT_TRUE(ui.messageBoxes.empty());
    // A client left running would be restored by the next row instead of being started.
    resetClient();
  }
}

// The options are split at each single space, so "-x  -y" has an empty piece between its two
// spaces, and that piece is passed on as an argument.
TEST_F(ClientLaunch, TwoSpacesInTheOptionsGiveAnEmptyArgument) {
  writeConfig("ZEVO Room", "-x  -y");
  makeLauncher();
  launcher->mnuOpenZEVO_Click();
  EXPECT_EQ(clientArgs(), (Args{"-start", "-x", "", "-y", "server", "srv.example", "organization", "Conf Org",
                                "zevroom", "ZEVO Room"}));
}

// ---- a running client

TEST_F(ClientLaunch, ARunningClientIsRestoredOrLoadedInsteadOfStarted) {
  startLinkedClient();

  launcher->mnuOpenZEVO_Click();
  EXPECT_TRUE(clientReceived("#ZEVO|restore\n"));
  EXPECT_TRUE(ui.messageBoxes.empty());
  EXPECT_TRUE(logged("Restoring ZEVO normally"));

  // With a client linked, the zbl path travels over the link as a load command instead of as a
  // start argument.
  launcher->restoreZEVOAutoLaunch(false, false, false, std::string("/tmp/a.zbl"));
  EXPECT_TRUE(clientReceived("#ZEVO|load|/tmp/a.zbl\n"));

  // An automatic start that finds a client already linked counts as abnormal: the user is told,
  // and the client is still sent a restore. The comparison of the whole list also shows that the
  // two calls before gave no message.
  launcher->restoreZEVOAutoLaunch(true, false, false, std::nullopt);
  EXPECT_EQ(ui.messageBoxes, Args{"Oh dear - looks like something went wrong with ZEVO. You might have to reboot to get "
                                  "it running again. Sorry!"});
  EXPECT_TRUE(logged("Restoring ZEVO abnormally :)"));

  launcher->postUpdateArg = "running|visible";
  launcher->restoreZEVOAutoLaunch(false, true, false, std::nullopt);
  // The third restore in all: the menu click, the automatic start and this call each sent one.
  EXPECT_TRUE(clientReceived("#ZEVO|restore\n", 3));
  EXPECT_FALSE(fs::exists(argsFile())) << "a running client must not be started again";
}

TEST_F(ClientLaunch, RestoreStateFollowsTheClientAndTheLink) {
  // The automatic start matters only while the client is stopped; the running states below carry
  // hidden or visible in that place.
  launcher->autoLaunch = true;
  EXPECT_EQ(launcher->genRestoreState(), "stopped|auto");
  launcher->autoLaunch = false;
  EXPECT_EQ(launcher->genRestoreState(), "stopped|noauto");

  startLinkedClient();
  launcher->ZEVO.Hidden = true;
  launcher->ZEVO.ActiveOrg = "Acme";
  // "Lobby" adds no fourth field to the state, while "Room 7" further down does.
  launcher->ZEVO.ActiveZevroom = "Lobby";
  EXPECT_EQ(launcher->genRestoreState(), "running|hidden|Acme");
  launcher->ZEVO.ActiveZevroom = "Room 7";
  EXPECT_EQ(launcher->genRestoreState(), "running|hidden|Acme|Room 7");
  // The link gone: the record holds no location any more.
  launcher->ZEVO.ActiveOrg.reset();
  launcher->ZEVO.ActiveZevroom.reset();
  launcher->ZEVO.Hidden = false;
  EXPECT_EQ(launcher->genRestoreState(), "running|visible");
}

// ---- restart

TEST_F(ClientLaunch, RestartQuitsTheClientAndStartsItInTheReportedState) {
  startLinkedClient();
  launcher->ZEVO.Hidden = true;
  launcher->ZEVO.ActiveOrg = "Acme";
  launcher->ZEVO.ActiveZevroom = "Room 7";
  // The ten polls take no real time, so without this hook they could pass before the real process
  // had ended, and the client would be forced.
  loop.onSleep = [&] { waitReal([&] { return ourClients(root).empty(); }); };  // it quits within this second

  launcher->mnuRestartZEVO_Click();
  // The state is taken before the client quits and then drives the new start: "hidden" becomes
  // "-hide", and the third and fourth fields become organization and zevroom.
  EXPECT_EQ(launcher->postUpdateArg, "running|hidden|Acme|Room 7");
  EXPECT_TRUE(logged("User-requested ZEVO restart in state: running|hidden|Acme|Room 7"));
  EXPECT_EQ(clientArgs(), (Args{"-start", "-a", "-b", "server", "srv.example", "organization", "Acme", "zevroom",
                                "Room 7", "-hide"}));
  EXPECT_EQ(ui.quitRequests, 0);
}

// With no link, ZEVOAppExit goes straight to the forced quit, which succeeds when no client runs.
// The state is then a stopped one, so the start has no organization or zevroom, and "-hide" only
// after an automatic start.
TEST_F(ClientLaunch, RestartOfAStoppedClientFollowsTheStart) {
  for (bool autoLaunch : {true, false}) {
    SCOPED_TRACE(autoLaunch ? "auto" : "noauto");
    launcher->autoLaunch = autoLaunch;
    launcher->mnuRestartZEVO_Click();
    EXPECT_EQ(launcher->postUpdateArg, autoLaunch ? "stopped|auto" : "stopped|noauto");
    Args expected = {"-start", "-a", "-b", "server", "srv.example"};
    if (autoLaunch) expected.push_back("-hide");
    EXPECT_EQ(clientArgs(), expected);
    EXPECT_TRUE(loop.sleeps.empty()) << "no link: no waiting";
    resetClient();
  }
}

// No client is needed here: without a link the forced quit is tried at once, and its refusal is
// enough to make the restart give up before any launch.
TEST_F(ClientLaunch, RestartWhoseQuitIsRefusedShowsWhyAndEndsTheLauncher) {
  processes->refuseForcedQuit = true;
  launcher->mnuRestartZEVO_Click();
  EXPECT_EQ(ui.messageBoxes, Args{"Sorry, it wasn't possible to restart ZEVO. You may have to reboot your computer to get "
                                  "ZEVO running again. Sorry for the inconvenience :("});
  EXPECT_TRUE(logged("  Failed to restart ZEVO - exiting Launcher\n"));
  EXPECT_EQ(ui.quitRequests, 1);
  EXPECT_FALSE(launched());
}

// ---- quitting the client

TEST_F(ClientLaunch, AClientThatQuitsInTimeIsNotForced) {
  startLinkedClient();
  // Holds the first poll until the real process has gone, so the second check finds no client and
  // at most one virtual second passes.
  loop.onSleep = [&] { waitReal([&] { return ourClients(root).empty(); }); };
  auto before = loop.now();
  EXPECT_TRUE(launcher->ZEVOAppExit(std::nullopt));
  EXPECT_TRUE(clientReceived("#ZEVO|quit\n"));
  EXPECT_EQ(processes->forcedQuits, 0);
  EXPECT_LT(loop.now() - before, 10s);
  EXPECT_TRUE(ourClients(root).empty());
}

TEST_F(ClientLaunch, AClientThatNeverQuitsIsForcedAfterTenSecondsOfTheLoopsClock) {
  // Must come before the start, because the client gets its environment when it is launched.
  setenv("ZEVO_SIM_QUIT_DELAY_MS", "never", 1);
  startLinkedClient();
  // The ten polls take no real time; once forced, the process takes a moment to go.
  loop.onSleep = [&] {
    // Before the forced quit the hook does nothing, so all ten polls find the client running.
    // Afterwards it covers the short sleeps in which ZEVOAppExit waits for the process to go.
    if (processes->forcedQuits) waitReal([&] { return ourClients(root).empty(); });
  };
  auto before = loop.now();
  auto realBefore = std::chrono::steady_clock::now();
  EXPECT_TRUE(launcher->ZEVOAppExit(std::string("unused")));
  EXPECT_TRUE(clientReceived("#ZEVO|quit\n"));
  EXPECT_EQ(processes->forcedQuits, 1);
  // At least and not exactly ten seconds: the 100 ms sleeps after the forced quit add to the same
  // clock. For the same reason the count below looks only at the one-second sleeps.
  EXPECT_GE(loop.now() - before, 10s);
  EXPECT_EQ(std::count(loop.sleeps.begin(), loop.sleeps.end(), RunLoop::Duration(1s)), 10);
  EXPECT_LT(std::chrono::steady_clock::now() - realBefore, 9s) << "the wait must not be real";
  EXPECT_TRUE(ourClients(root).empty());
  EXPECT_TRUE(ui.messageBoxes.empty());
}

// Without a link neither the quit command nor the polls happen, and a forced quit with nothing to
// end reports success, so the message stays unused.
TEST_F(ClientLaunch, NoClientMeansNoWaitAndSuccess) {
  EXPECT_TRUE(launcher->ZEVOAppExit(std::string("unused")));
  EXPECT_TRUE(loop.sleeps.empty());
  EXPECT_TRUE(ui.messageBoxes.empty());
}

// The result is false both times; the message only decides whether the user is told.
TEST_F(ClientLaunch, ARefusedForcedQuitShowsTheMessageOnlyWhenGiven) {
  processes->refuseForcedQuit = true;
  EXPECT_FALSE(launcher->ZEVOAppExit(std::nullopt));
  EXPECT_TRUE(ui.messageBoxes.empty());
  EXPECT_FALSE(launcher->ZEVOAppExit(std::string("could not quit")));
  EXPECT_EQ(ui.messageBoxes, Args{"could not quit"});
}

// ---- versions

TEST_F(ClientLaunch, VersionsComeFromTheBundles) {
  // The version comes from the image name "ZEVO-V1.02.3.image"; each part is read as a number, so
  // "02" becomes "2".
  EXPECT_EQ(launcher->ZEVOImageVersion(), "1.2.3");
  EXPECT_EQ(launcher->launcherVersion(), "2.5.1");

  writePlist(app, entry("CFBundleIdentifier", kClientId) + entry("CFBundleExecutable", "ZEVO") +
                      entry("SqueakImageName", "ZEVO.image"));
  EXPECT_EQ(launcher->ZEVOImageVersion(), "");
  EXPECT_TRUE(logged("No ZEVO version in the image name ZEVO.image"));
  // Here the key is missing altogether, which the log shows as "(null)"; above, the name was there
  // but held no version.
  writePlist(app, entry("CFBundleIdentifier", kClientId) + entry("CFBundleExecutable", "ZEVO"));
  EXPECT_EQ(launcher->ZEVOImageVersion(), "");
  EXPECT_TRUE(logged("No ZEVO version in the image name (null)"));
}

// ---- start at log-in

TEST_F(ClientLaunch, StartAtLoginSwitchesTheAutostartEntry) {
  const fs::path entryFile = zevolib::loginItemFile(kLauncherId);
  // Guards the real user's settings: the entry has to lie in the test's own directory before
  // anything is switched on.
  EXPECT_TRUE(entryFile.string().starts_with(root.string()));
  EXPECT_FALSE(launcher->startAtLogin()) << "no entry counts as off";

  // Each click reverses the present state, changing both the entry file and the stored choice.
  launcher->mnuStartAtLogin_Click();
  EXPECT_TRUE(launcher->startAtLogin());
  EXPECT_TRUE(fs::exists(entryFile));
  EXPECT_EQ(defaults.values.at("startAtLogin"), true);
  EXPECT_NE(readFile(entryFile).find(launcherApp.string()), std::string::npos) << readFile(entryFile);

  launcher->mnuStartAtLogin_Click();
  EXPECT_FALSE(launcher->startAtLogin());
  EXPECT_EQ(defaults.values.at("startAtLogin"), false);
  EXPECT_TRUE(logged("setStartAtLogin " + std::to_string(getuid()) + " " + entryFile.string()));
}

TEST_F(ClientLaunch, TheStartUpQuestionAndItsTwoAnswers) {
  // A No gives a hint on where to find the setting and stores nothing, whereas a Yes writes both
  // the entry and the choice without another message.
  ui.confirmAnswers = {false};
  launcher->nagAutoStart();
  ASSERT_EQ(ui.confirmations.size(), 1u);
  EXPECT_TRUE(ui.confirmations[0].starts_with("When ZEVO is running, it can listen out for messages"));
  EXPECT_NE(ui.confirmations[0].find("with you.\n\nHaving ZEVO active"), std::string::npos);
  EXPECT_EQ(ui.messageBoxes,
            Args{"You can set ZEVO to start when you log on via the Options menu on the ZEVO system menu."});
  EXPECT_TRUE(defaults.values.empty()) << "a No is not remembered";
  EXPECT_FALSE(launcher->startAtLogin());

  ui.confirmAnswers = {true};
  launcher->nagAutoStart();
  EXPECT_TRUE(launcher->startAtLogin());
  EXPECT_EQ(defaults.values.at("startAtLogin"), true);
  EXPECT_EQ(ui.messageBoxes.size(), 1u);
}

// The stored choice wins over the entry found on disk, in both directions: an entry present
// against a stored false is removed, and one missing against a stored true is created.
TEST_F(ClientLaunch, AStoredChoiceIsAppliedAgainWhenTheLauncherIsCreated) {
  zevolib::enableLoginItem(kLauncherId, launcherApp.string());
  defaults.values["startAtLogin"] = false;
  makeLauncher();
  EXPECT_FALSE(launcher->startAtLogin());

  fs::remove(zevolib::loginItemFile(kLauncherId));
  defaults.values["startAtLogin"] = true;
  makeLauncher();
  EXPECT_TRUE(launcher->startAtLogin());
}

// ---- the start sequence end to end

TEST_F(ClientLaunch, StartUpAsksAboutStartAtLoginThenStartsTheClientHidden) {
  ui.confirmAnswers = {false};
  // This launcher's command line holds only the program path, so neither the question nor the
  // hidden start is switched off.
  launcher->start();
  ASSERT_EQ(ui.confirmations.size(), 1u);
  EXPECT_TRUE(ui.confirmations[0].starts_with("When ZEVO is running"));
  EXPECT_EQ(clientArgs(), (Args{"-start", "-a", "-b", "server", "srv.example", "organization", "Conf Org", "zevroom",
                                "ZEVO Room", "-hide"}));
  resetClient();

  // Built here and not by makeLauncher, which always passes a command line without options.
  launcher = std::make_unique<ZEVOLauncher>(
      LauncherEnvironment{loop, ui, syslog, *log, defaults, files, *processes, settings, {"/x", "-noauto", "-nonag"}});
  launcher->start();
  EXPECT_EQ(ui.confirmations.size(), 1u) << "-nonag: no question";
  // A hidden start would end with "-hide", so the zevroom as the last argument shows a visible
  // one.
  EXPECT_EQ(clientArgs().back(), "ZEVO Room") << "-noauto: visible";
}

}  // namespace
}  // namespace zevo
