// The launcher's copy of the client-control functions, with real bundles and
// real processes in a private temporary directory. Each test has its own pair
// of bundle identifiers, so tests running side by side never see each other.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zevolib/app_hooks.h"
#include "zevolib/bundle.h"
#include "zevolib/bundle_ids.h"
#include "zevolib/console.h"
#include "zevolib/login_item.h"
#include "zevolib/running_apps.h"
#include "zevolib/test_bundle.h"
#include "zevolib/zevolib.h"
#include "testing/slow_shell.h"

namespace zevolib {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace zevolib::testing;

// Takes over the malloc'ed string that the C functions return and frees it. NULL becomes "(none)",
// so a missing path can be compared like any other answer.
std::string takeString(char* p) {
  std::string s = p ? p : "(none)";
  free(p);
  return s;
}

// Asks only the process scan. A client that was just launched and does not yet look like one in
// /proc is missing here, although zevolib_zevo_running already counts it.
std::vector<pid_t> pidsOf(const std::string& id) {
  std::vector<pid_t> pids;
  for (const RunningApp& app : runningApps(id)) pids.push_back(app.pid);
  return pids;
}

// Gives each test its own identifiers, registry directory and captured console, all below one
// temporary directory. The identifiers, console, hooks and own bundle path are process-wide, so
// TearDown resets them; the environment variables stay set until the next SetUp writes them again.
class ClientControl : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps test programs running side by side apart, and the counter does so for tests
    // within one program: "test.zevo.4711.0", then "test.zevo.4711.1".
    static std::atomic<int> counter{0};
    clientId_ = "test.zevo." + std::to_string(getpid()) + "." + std::to_string(counter++);
    launcherId_ = clientId_ + ".launcher";
    setBundleIdsForTesting(clientId_, launcherId_);
    registry_ = root_ + "/registry";
    std::filesystem::create_directories(registry_);
    setenv("ZEVO_APP_DIRS", registry_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    // Without a display no window can be brought to the front, so that outcome is the same on
    // every machine.
    unsetenv("DISPLAY");
    // The callback holds this fixture's address, so TearDown has to take it out before the fixture
    // is destroyed.
    setSystemConsole([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(consoleMutex_);
      console_.push_back(line);
    });
  }

  void TearDown() override {
    // A launched program leads its own session and so its own process group, and the negative pid
    // reaches its children too. The second kill covers a process that leads no group.
    for (const std::string& id : {clientId_, launcherId_})
      for (pid_t pid : pidsOf(id)) kill(-pid, SIGKILL), kill(pid, SIGKILL);
    procs_.killAll();
    // The scan recognises a process by its bundle's files, so this wait has to come while the
    // temporary directory still exists.
    waitFor([&] { return pidsOf(clientId_).empty() && pidsOf(launcherId_).empty(); });
    setSystemConsole(nullptr);
    setAppWindowHooks({});
    setOwnBundlePathForTesting(std::nullopt);
    setBundleIdsForTesting("", "");
  }

  // Processes started here are children of procs_, which lets a test reap them and read their exit
  // status. Those started by the zevolib functions are reaped in the background instead.
  pid_t spawn(const std::string& program, std::vector<std::string> argv, const std::string& cwd = "") {
    pid_t pid = procs_.spawn(program, std::move(argv), cwd);
    EXPECT_GT(pid, 0) << program;
    return pid;
  }

  // Returns a copy made under the lock, so a test can examine it while further lines arrive.
  std::vector<std::string> console() {
    std::lock_guard<std::mutex> lock(consoleMutex_);
    return console_;
  }

  // Declared first because root_ is initialised from it. Members are destroyed in reverse order,
  // so procs_ goes before the directory its programs run from.
  TempDir temp_{"zevolib-test"};
  std::string root_ = temp_.str(), registry_, clientId_, launcherId_;
  TestProcesses procs_;
  std::mutex consoleMutex_;
  std::vector<std::string> console_;
};

TEST_F(ClientControl, LaunchPassesArgumentsUnchangedWithoutAShell) {
  const std::string app = makeBundle(root_ + "/ZEVO.app", clientId_);
  // A shell would alter nearly all of these: it would split at the double space, expand $HOME and
  // *, run `id` and drop the empty word.
  const char* args[] = {"-start", "two  words", "$HOME;`id`|&>x", "", "quote\"s 'and' \\", "*", "\xc3\xa9t\xc3\xa9", nullptr};
  ASSERT_EQ(zevolib_launch_app_at_path(app.c_str(), args), 1);
  EXPECT_THAT(recordedArguments(app),
              ElementsAre("-start", "two  words", "$HOME;`id`|&>x", "", "quote\"s 'and' \\", "*", "\xc3\xa9t\xc3\xa9"));
  pid_t pid = recordedPid(app);
  ASSERT_GT(pid, 0);
  // Only a session leader has a session id equal to its pid; a plain child would still be in the
  // test's session.
  EXPECT_EQ(getsid(pid), pid) << "runs in its own session";

  EXPECT_THAT(console(), ElementsAre("zevolib_launch_app_at_path " + app,
                                     "Processed arguments: (\"-start\", \"two  words\", \"$HOME;`id`|&>x\", \"\", "
                                     "\"quote\\\"s 'and' \\\\\", \"*\", \"\xc3\xa9t\xc3\xa9\")",
                                     "Launch returned: pid " + std::to_string(pid)));
}

TEST_F(ClientControl, LaunchWithoutArgumentsAndLaunchFailures) {
  const std::string app = makeBundle(root_ + "/ZEVO.app", clientId_);
  ASSERT_EQ(zevolib_launch_app_at_path(app.c_str(), nullptr), 1);
  EXPECT_TRUE(recordedArguments(app).empty());

  const std::string noProgram = makeBundle(root_ + "/Broken.app", clientId_, "missing", "");
  EXPECT_EQ(zevolib_launch_app_at_path(noProgram.c_str(), nullptr), 0);
  // The failed exec reaches the caller as posix_spawn's return value, and its text is written
  // after the "Launch returned" line.
  EXPECT_THAT(console().back(), HasSubstr("No such file or directory"));
  const std::string notExecutable = makeBundle(root_ + "/NoExec.app", clientId_);
  chmod((notExecutable + "/Contents/MacOS/run").c_str(), 0644);
  if (geteuid() != 0) {
    EXPECT_EQ(zevolib_launch_app_at_path(notExecutable.c_str(), nullptr), 0);
  }
  // The program name comes from the bundle, and only from inside it.
  const std::string escaping = makeBundle(root_ + "/Escape.app", clientId_, "../../../registry/x", "");
  // An executable name that holds "/" is dropped when the Info.plist is read, so the launch ends
  // before anything is spawned.
  EXPECT_EQ(zevolib_launch_app_at_path(escaping.c_str(), nullptr), 0);
  EXPECT_EQ(zevolib_launch_app_at_path((root_ + "/None.app").c_str(), nullptr), 0);
  EXPECT_EQ(zevolib_launch_app_at_path(nullptr, nullptr), 0);
  std::vector<std::string> lines = console();
  // Guards the index below: size() is unsigned, and size() - 2 would wrap around on a shorter
  // list.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Launch returned: (null)");
  EXPECT_EQ(lines.back(), "No application path given");
}

TEST_F(ClientControl, ViewersOfTheBundlesFilesAreNotTheClientAndSurviveItsQuit) {
  const std::string app = makeCompiledBundle(root_ + "/ZEVO.app", clientId_);
  const std::string program = app + "/Contents/MacOS/ZEVO";
  // Each viewer names a file of the bundle, the last one even the main executable as its second
  // word. None counts, because the process's executable is tail and a compiled program has no "#!"
  // line for the script rule to apply to.
  std::vector<pid_t> viewers = {
      spawn("/usr/bin/tail", {"tail", app + "/Contents/Resources/ZEVO.conf", "-f"}),
      spawn("/usr/bin/tail", {"tail", "-f", app + "/Contents/Info.plist"}),
      spawn("/usr/bin/tail", {"tail", program, "-f"}),
  };
  EXPECT_EQ(zevolib_zevo_running(), 0);
  EXPECT_EQ(zevolib_quit_zevo_app(), 1) << "nothing to quit";

  const pid_t client = spawn(program, {program, "60"});
  // Started after the client to get the higher pid. The quit takes the last process of the scan,
  // so a scan that wrongly listed this viewer would kill it in the client's place.
  viewers.push_back(spawn("/usr/bin/tail", {"tail", "-f", program}));  // the highest pid
  EXPECT_EQ(zevolib_zevo_running(), 1);
  EXPECT_THAT(pidsOf(clientId_), ElementsAre(client));
  EXPECT_EQ(zevolib_quit_zevo_app(), 1);
  // The signal in the status shows that the quit ended the client and that it did not exit by
  // itself.
  const int status = procs_.reap(client);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(zevolib_zevo_running(), 0);
  EXPECT_EQ(zevolib_quit_zevo_app(), 1);
  for (pid_t viewer : viewers) EXPECT_TRUE(procs_.running(viewer)) << "viewer " << viewer;
}

TEST_F(ClientControl, ScriptClientsAreFoundAndQuit) {
  int n = 0;
  // With the second line the kernel starts env, which then becomes sh under the same pid. Either
  // way the process ends up as "sh <script>", with the script as its second word.
  for (const char* line : {"#!/bin/sh", "#!/usr/bin/env sh"}) {
    SCOPED_TRACE(line);
    const std::string app =
        makeBundle(root_ + "/" + std::to_string(n++) + "/ZEVO.app", clientId_, "ZEVO", recordingScriptRunBy(line));
    const char* args[] = {"-start", nullptr};
    ASSERT_EQ(zevolib_launch_app_at_path(app.c_str(), args), 1);
    const pid_t client = recordedPid(app);
    ASSERT_GT(client, 0);
    // This viewer names a main executable that does have a "#!" line. It is ruled out because tail
    // is not the interpreter which that line leads to.
    const pid_t viewer = spawn("/usr/bin/tail", {"tail", "-f", app + "/Contents/MacOS/ZEVO"});
    EXPECT_EQ(zevolib_zevo_running(), 1);
    EXPECT_THAT(pidsOf(clientId_), ElementsAre(client));

    EXPECT_EQ(zevolib_quit_zevo_app(), 1);
    // A killed process still answers signal 0 until it is reaped. The launch's background thread
    // does the reaping, so the test has to wait for it.
    EXPECT_TRUE(waitFor([&] { return kill(client, 0) != 0; })) << "the client was not killed";
    EXPECT_EQ(zevolib_zevo_running(), 0);
    EXPECT_TRUE(procs_.running(viewer));
  }
}

// A client launched here counts as running from the moment the launch returns
// until it has ended, however late /proc shows it as the client: a script run
// through env shows as env first, and behind a slow shell it shows as the
// client only after a while. Its forced quit ends it by its pid.
TEST_F(ClientControl, ALaunchedClientCountsAsRunningUntilItHasEnded) {
  const std::string slowShell = zevo::testing::writeSlowShell(root_ + "/slow-shell", "2").string();
  struct Case {
    const char* name;
    std::string path;
    int launches;
  };
  const char* args[] = {"-start", nullptr};
  int n = 0;
  // The first case depends on hitting the short time in which the process is still env, so it is
  // launched several times. The second puts the slow shell first in PATH, where env finds it as
  // sh, and one launch is enough.
  for (const Case& c : {Case{"a script through env", "/usr/bin:/bin", 5},
                        Case{"a client slow to show its program", slowShell + ":/usr/bin:/bin", 1}}) {
    SCOPED_TRACE(c.name);
    zevo::testing::ScopedPath path(c.path);
    for (int i = 0; i < c.launches; ++i) {
      const std::string app = makeBundle(root_ + "/" + std::to_string(n++) + "/ZEVO.app", clientId_, "ZEVO",
                                         recordingScriptRunBy("#!/usr/bin/env sh"));
      // Removing five components from this launcher path gives the directory that holds ZEVO.app,
      // so zevoAppPath finds the bundle just made without a lookup.
      setOwnBundlePathForTesting(makeBundle(app + "/Contents/Library/LoginItems/ZEVOLauncher.app", launcherId_));
      ASSERT_EQ(zevolib_launch_zevo_app(args), 1);
      EXPECT_EQ(zevolib_zevo_running(), 1) << "launch " << i << ": running as soon as the launch returns";
      // The scan has to be empty here, which shows that the answer of 1 above came from the list
      // of launched processes.
      if (c.launches == 1) {
        EXPECT_TRUE(pidsOf(clientId_).empty()) << "/proc does not show it as the client yet";
      }
      EXPECT_EQ(zevolib_quit_zevo_app(), 1);
      // The quit returns once the signal is sent, not when the process is gone. Waiting also keeps
      // this client from being counted in the next round.
      EXPECT_TRUE(waitFor([] { return zevolib_zevo_running() == 0; })) << "launch " << i << ": it has ended";
    }
  }
}

TEST_F(ClientControl, AForcedQuitChecksThePidAgainFirst) {
  const std::string app = makeCompiledBundle(root_ + "/ZEVO.app", clientId_);
  const pid_t other = spawn("/usr/bin/tail", {"tail", "-f", app + "/Contents/Info.plist"});
  // A scan that listed `other` as the client (its pid taken over since) must not kill it.
  EXPECT_EQ(forceQuit({other, app}), ForceQuit::kGone);
  EXPECT_TRUE(procs_.running(other));

  const pid_t client = spawn(app + "/Contents/MacOS/ZEVO", {"ZEVO", "60"});
  // The pid is right but the bundle is not. Both have to match before the signal is sent, so the
  // client survives for the next line.
  EXPECT_EQ(forceQuit({client, root_ + "/Other.app"}), ForceQuit::kGone) << "another bundle's application";
  EXPECT_EQ(forceQuit({client, app}), ForceQuit::kKilled);
  procs_.reap(client);
  // Once reaped, the pid belongs to no process, and that is reported as gone and not as a failure.
  EXPECT_EQ(forceQuit({client, app}), ForceQuit::kGone);
}

TEST_F(ClientControl, QuitKillsTheHighestPidFirst) {
  const std::string app = makeBundle(root_ + "/ZEVO.app", clientId_);
  EXPECT_EQ(zevolib_zevo_running(), 0);
  EXPECT_EQ(zevolib_quit_zevo_app(), 1) << "nothing to quit";
  pid_t first = spawn("/bin/sh", {"sh", app + "/Contents/MacOS/run"});
  pid_t second = spawn("/bin/sh", {"sh", app + "/Contents/MacOS/run"});
  ASSERT_LT(first, second);  // no pid wrap-around in between
  EXPECT_EQ(zevolib_zevo_running(), 1);

  // One call ends one process, the last of the scan. With two clients running it therefore takes
  // two calls, and the first still returns 1 while the other client lives on.
  EXPECT_EQ(zevolib_quit_zevo_app(), 1);
  int status = procs_.reap(second);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_THAT(pidsOf(clientId_), ElementsAre(first));

  EXPECT_EQ(zevolib_quit_zevo_app(), 1);
  status = procs_.reap(first);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(zevolib_zevo_running(), 0);
}

TEST_F(ClientControl, LauncherInsideTheClientFindsItWithoutLookup) {
  const std::string app = makeBundle(root_ + "/Applications/ZEVO.app", clientId_);
  const std::string launcher = makeBundle(app + "/Contents/Library/LoginItems/ZEVOLauncher.app", launcherId_);
  // No process and no registered bundle has these identifiers, so the answers below can only come
  // from the position of one bundle inside the other.
  setBundleIdsForTesting("nobody.has.this", "nor.this");
  setOwnBundlePathForTesting(launcher);
  // From .../Applications/ZEVO.app/Contents/Library/LoginItems/ZEVOLauncher.app five components
  // are removed, which leaves .../Applications, and "/ZEVO.app" is added.
  EXPECT_EQ(takeString(zevolib_zevo_app_path()), app);
  setOwnBundlePathForTesting(app);
  EXPECT_EQ(takeString(zevolib_zevo_launcher_path()), launcher);
}

TEST_F(ClientControl, LauncherElsewhereFindsTheRunningClientThenTheRegistry) {
  const std::string launcher = makeBundle(root_ + "/elsewhere/ZEVOLauncher.app", launcherId_);
  const std::string running = makeBundle(root_ + "/running/ZEVO.app", clientId_);
  const std::string registered = makeBundle(registry_ + "/ZEVO.app", clientId_);
  // Sorts before ZEVO.app in the same directory, so the registry has to compare identifiers and
  // cannot take the first bundle it meets.
  makeBundle(registry_ + "/Other.app", "other.id");
  setOwnBundlePathForTesting(launcher);

  pid_t pid = spawn("/bin/sh", {"sh", running + "/Contents/MacOS/run"});
  // There is no ZEVO.app at the place derived from this launcher, so exePath goes on to the
  // running client, which comes before the registered one.
  EXPECT_EQ(takeString(zevolib_zevo_app_path()), running);
  kill(pid, SIGKILL);
  procs_.reap(pid);
  EXPECT_EQ(takeString(zevolib_zevo_app_path()), registered);

  std::filesystem::remove_all(registered);
  EXPECT_EQ(takeString(zevolib_zevo_app_path()), "(none)");
}

TEST_F(ClientControl, ClientFindsALauncherOutsideItThroughTheRegistry) {
  const std::string app = makeBundle(root_ + "/ZEVO.app", clientId_);
  const std::string launcher = makeBundle(root_ + "/second/ZEVOLauncher.app", launcherId_);
  // The list holds a directory that does not exist, an empty entry and one with a trailing slash.
  // The search must get past the first two and return a path without a doubled slash.
  setenv("ZEVO_APP_DIRS", (root_ + "/empty::" + root_ + "/second/").c_str(), 1);
  setOwnBundlePathForTesting(app);
  EXPECT_EQ(takeString(zevolib_zevo_launcher_path()), launcher);
}

TEST_F(ClientControl, ExePathTakesAnExistingCandidateAsItIs) {
  // An existing candidate is returned without a check that it is a bundle or has the identifier;
  // here it is a plain directory.
  EXPECT_EQ(takeString(zeolib_exe_path(root_.c_str(), "nobody.has.this")), root_);
  EXPECT_EQ(takeString(zeolib_exe_path((root_ + "/gone").c_str(), "nobody.has.this")), "(none)");
  EXPECT_EQ(takeString(zeolib_exe_path(nullptr, nullptr)), "(none)");
}

TEST_F(ClientControl, OwnBundleComesFromTheProgramsPath) {
  // This test program is not inside a bundle.
  EXPECT_FALSE(ownBundlePath().has_value());
  EXPECT_EQ(removeLastComponents("/a/ZEVO.app/Contents/Library/LoginItems/ZEVOLauncher.app", 5), "/a");
  // The result never goes above "/". zevoAppPath turns that "/" into an empty string, which gives
  // "/ZEVO.app" and not "//ZEVO.app".
  EXPECT_EQ(removeLastComponents("/x/y", 5), "/");
}

TEST_F(ClientControl, LaunchZevoAppFallsBackToTheIdentifierWithoutArguments) {
  // The client the launcher sits in is broken (its program is missing).
  const std::string broken = makeBundle(root_ + "/Applications/ZEVO.app", clientId_, "gone", "");
  const std::string launcher = makeBundle(broken + "/Contents/Library/LoginItems/ZEVOLauncher.app", launcherId_);
  const std::string registered = makeBundle(registry_ + "/ZEVO.app", clientId_);
  setOwnBundlePathForTesting(launcher);
  const char* args[] = {"-start", "-hide", nullptr};
  // The launch by path fails first. launchApp then finds no running client, takes the registered
  // one and passes no arguments on.
  EXPECT_EQ(zevolib_launch_zevo_app(args), 1);
  EXPECT_TRUE(recordedArguments(registered).empty());
  std::vector<std::string> lines = console();
  // The failed launch writes four lines, the last being its error, and the successful one writes
  // three.
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], "zevolib_launch_app_at_path " + broken);
  EXPECT_EQ(lines[1], "Processed arguments: (\"-start\", \"-hide\")");
  EXPECT_EQ(lines[2], "Launch returned: (null)");
  EXPECT_THAT(lines[3], HasSubstr("gone: No such file or directory"));
  EXPECT_EQ(lines[4], "zevolib_launch_app_at_path " + registered);
  EXPECT_EQ(lines[5], "Processed arguments: (null)");

  // With the client in place, it gets the arguments.
  const std::string good = makeBundle(root_ + "/Good/ZEVO.app", clientId_);
  setOwnBundlePathForTesting(makeBundle(good + "/Contents/Library/LoginItems/ZEVOLauncher.app", launcherId_));
  // A launch by path does not look for running clients first, so the one started above does not
  // stand in the way.
  EXPECT_EQ(zevolib_launch_zevo_app(args), 1);
  EXPECT_THAT(recordedArguments(good), ElementsAre("-start", "-hide"));
}

TEST_F(ClientControl, LaunchAppByIdentifier) {
  EXPECT_EQ(zevolib_launch_app(clientId_.c_str()), 0) << "not installed";
  const std::string registered = makeBundle(registry_ + "/ZEVO.app", clientId_);
  EXPECT_EQ(zevolib_launch_app(clientId_.c_str()), 1);
  // launchApp looks only at the process scan, so the program has to be up before the next call can
  // find it running.
  ASSERT_GT(recordedPid(registered), 0);
  // Running already: bringing it to the front needs a display, which there is not.
  console_.clear();
  // A client that runs but cannot be brought to the front gives 0, and launchApp returns before it
  // reaches the launch.
  EXPECT_EQ(zevolib_launch_app(clientId_.c_str()), 0);
  EXPECT_THAT(console(), ElementsAre(HasSubstr("could not be brought to the front")));
  EXPECT_EQ(pidsOf(clientId_).size(), 1u) << "no second instance";
}

TEST_F(ClientControl, LaunchLauncherEnablesItsLoginItemAndPassesTheArguments) {
  const std::string app = makeBundle(root_ + "/ZEVO.app", clientId_);
  const std::string launcher =
      makeBundle(app + "/Contents/Library/LoginItems/ZEVOLauncher.app", launcherId_, "ZEVOLauncher");
  setOwnBundlePathForTesting(app);
  EXPECT_FALSE(loginItemEnabled(launcherId_));
  const char* args[] = {"-nonag", nullptr};
  // The login item is written first, then the function waits a second before it starts the
  // launcher, so this test takes at least that long.
  EXPECT_EQ(zevolib_launch_launcher_app(args), 1);
  EXPECT_TRUE(loginItemEnabled(launcherId_));
  EXPECT_THAT(readFile(loginItemFile(launcherId_)),
              HasSubstr("\nExec=\"" + launcher + "/Contents/MacOS/ZEVOLauncher\"\n"));
  EXPECT_THAT(recordedArguments(launcher), ElementsAre("-nonag"));
}

TEST_F(ClientControl, OwnWindowsGoThroughTheFrontEndsHooks) {
  // With no hook set, runHook treats the request as failed and writes the line checked next.
  EXPECT_FALSE(hideApp());
  EXPECT_THAT(console(), ElementsAre("zevolib_hideApp: the front end could not do it"));
  std::vector<std::string> calls;
  // The order must follow the members of AppWindowHooks. All four have the same type, so the
  // compiler would accept two that were swapped; the names collected in calls would show it.
  setAppWindowHooks({[&] { calls.push_back("hide"); return true; },
                     [&] { calls.push_back("show"); return true; },
                     [&] { calls.push_back("update"); return true; },
                     [&] { calls.push_back("buttons"); return false; }});
  zevolib_hideApp();
  zevolib_showApp();
  zevolib_activateApp();
  zevolib_hide_window_buttons();
  EXPECT_THAT(calls, ElementsAre("hide", "show", "update", "buttons"));
  // A hook that returns false is reported in the same way as one that was never set.
  EXPECT_THAT(console().back(), "zevolib_hide_window_buttons: the front end could not do it");
}

}  // namespace
}  // namespace zevolib
