// Which bundle's application a process is, with real bundles and real processes
// in a private temporary directory: compiled programs, scripts started by the
// kernel, by hand and through env, and programs that only look at bundle files.

#include "zevolib/app_identity.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zevolib/running_apps.h"
#include "zevolib/test_bundle.h"

namespace zevolib {
namespace {

using namespace zevolib::testing;
namespace fs = std::filesystem;

// The bundle path the process is the application of, or "" for none.
std::string applicationOf(pid_t pid) {
  // The matcher keeps what it has read of a bundle, so each call takes a new one and answers from
  // the files as they are now; some tests change a bundle between two calls.
  ApplicationMatcher matcher;
  std::optional<ApplicationOf> app = matcher.applicationOf("/proc/" + std::to_string(pid));
  return app ? app->bundlePath : "";
}

// Whether the process has left env (which runs the interpreter of "#!/usr/bin/env").
bool pastEnv(pid_t pid) {
  char buffer[PATH_MAX];
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer, sizeof buffer - 1);
  return n > 0 && !std::string(buffer, size_t(n)).ends_with("/env");
}

// Each test builds its bundles under a temporary directory, starts processes from them and asks
// which application a pid is. TearDown calls killAll before the members are destroyed, so the
// processes are dealt with while the directory still exists.
class AppIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid in the identifier keeps test programs that run side by side apart: runningApps is
    // asked by identifier and would otherwise list the other run's processes too.
    id_ = "test.identity." + std::to_string(getpid()) + ".";
  }
  void TearDown() override {
    procs_.killAll();
  }

  std::string bundle(const std::string& name, const std::string& program) {
    return makeBundle(root_ + "/" + name + ".app", id_ + name, "run", program);
  }
  static std::string script(const std::string& bundle) { return bundle + "/Contents/MacOS/run"; }

  pid_t spawn(const std::string& program, std::vector<std::string> argv, const std::string& cwd = "",
              const std::vector<std::string>* env = nullptr) {
    pid_t pid = procs_.spawn(program, std::move(argv), cwd, env);
    EXPECT_GT(pid, 0) << program;
    // A script with an env line is env first and becomes the interpreter only when env executes
    // it. Until then the executable is env, which runsScript refuses, so a check made too early
    // would fail.
    EXPECT_TRUE(waitFor([&] { return pastEnv(pid); }));
    return pid;
  }

  TempDir temp_{"zevolib-test"};
  // temp_ must stay declared before root_, which is initialised from it.
  std::string root_ = temp_.str(), id_;
  TestProcesses procs_;
};

TEST_F(AppIdentity, OnlyTheMainExecutableOrItsScriptRunByItsInterpreterIsTheApplication) {
  const std::string compiled = makeCompiledBundle(root_ + "/ZEVO.app", id_ + "compiled");
  const std::string program = compiled + "/Contents/MacOS/ZEVO";
  fs::copy_file("/bin/sleep", compiled + "/Contents/MacOS/helper");
  // The same bytes at another path: a match goes by path, not by content.
  fs::copy_file(program, root_ + "/copy-of-ZEVO");
  fs::create_directories(root_ + "/bin");
  fs::create_symlink(program, root_ + "/bin/zevo");
  // This name is made only in the private bin folder, so the interpreter of EnvPath is found only
  // by a process whose PATH holds that folder.
  fs::create_symlink("/bin/sh", root_ + "/bin/zevo-test-shell");
  // The launcher lies inside the compiled bundle, so its script has two enclosing bundles and the
  // answer must be the inner one.
  const std::string launcher = makeBundle(compiled + "/Contents/Library/LoginItems/ZEVOLauncher.app", id_ + "launcher");

  const std::string sh = bundle("Sh", kRecordingScript);
  // Run by the kernel, the command line is interpreter, -e, script: the script is word 2, which is
  // 1 plus one argument, and word 1 equals -e. With -u in its place the count fits but the
  // comparison fails.
  const std::string shArg = bundle("ShArg", recordingScriptRunBy("#!/bin/sh -e"));
  const std::string env = bundle("Env", recordingScriptRunBy("#!/usr/bin/env sh"));
  // The kernel hands over everything after env as one argument; -S makes env split it into sh and
  // -e.
  const std::string envSplit = bundle("EnvSplit", recordingScriptRunBy("#!/usr/bin/env -S sh -e"));
  const std::string envPath = bundle("EnvPath", recordingScriptRunBy("#!/usr/bin/env zevo-test-shell"));
  const std::vector<std::string> privatePath = {"PATH=" + root_ + "/bin:/usr/bin:/bin"};
  const std::vector<std::string> plainPath = {"PATH=/usr/bin:/bin"};

  struct Case {
    const char* name;
    pid_t pid;
    std::string bundle;
  };
  const Case cases[] = {
      {"a compiled main executable", spawn(program, {"ZEVO", "60"}), compiled},
      {"the same, started through a symbolic link", spawn(root_ + "/bin/zevo", {"zevo", "60"}), compiled},
      {"tail -f of ZEVO.conf", spawn("/usr/bin/tail", {"tail", "-f", compiled + "/Contents/Resources/ZEVO.conf"}), ""},
      {"tail -f of Info.plist", spawn("/usr/bin/tail", {"tail", "-f", compiled + "/Contents/Info.plist"}), ""},
      {"tail of the main executable as the second word", spawn("/usr/bin/tail", {"tail", program, "-f"}), ""},
      {"another program of the bundle's MacOS folder", spawn(compiled + "/Contents/MacOS/helper", {"helper", "60"}), ""},
      {"a copy of the main executable elsewhere", spawn(root_ + "/copy-of-ZEVO", {"ZEVO", "60"}), ""},
      {"the nested launcher's script", spawn("/bin/sh", {"sh", script(launcher)}), launcher},
      {"tail -f of the launcher's Info.plist", spawn("/usr/bin/tail", {"tail", "-f", launcher + "/Contents/Info.plist"}), ""},

      {"#!/bin/sh run by the kernel", spawn(script(sh), {script(sh)}), sh},
      {"sh <script>", spawn("/bin/sh", {"sh", script(sh)}), sh},
      {"sh run, relative to its working directory", spawn("/bin/sh", {"sh", "run"}, sh + "/Contents/MacOS"), sh},
      {"./run in its folder", spawn("./run", {"./run"}, sh + "/Contents/MacOS"), sh},
      {"bash <script>: not the interpreter of its #! line", spawn("/bin/bash", {"bash", script(sh)}), ""},
      {"sh -e <script>: an option its #! line does not name", spawn("/bin/sh", {"sh", "-e", script(sh)}), ""},
      {"tail of the script as the second word", spawn("/usr/bin/tail", {"tail", script(sh), "-f"}), ""},

      {"#!/bin/sh -e run by the kernel (sh -e <script>)", spawn(script(shArg), {script(shArg)}), shArg},
      {"sh <script> without the #! line's argument", spawn("/bin/sh", {"sh", script(shArg)}), shArg},
      {"sh -u <script>: not the #! line's argument", spawn("/bin/sh", {"sh", "-u", script(shArg)}), ""},

      {"#!/usr/bin/env sh run by the kernel", spawn(script(env), {script(env)}), env},
      {"#!/usr/bin/env -S sh -e run by the kernel", spawn(script(envSplit), {script(envSplit)}), envSplit},
      {"env through the process's PATH to a symbolic link",
       spawn(script(envPath), {script(envPath)}, "", &privatePath), envPath},
      {"sh <script> where the process's PATH finds no such interpreter",
       spawn("/bin/sh", {"sh", script(envPath)}, "", &plainPath), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(applicationOf(c.pid), c.bundle);
  }

  std::vector<pid_t> shPids;
  for (const Case& c : cases)
    if (c.bundle == sh) shPids.push_back(c.pid);
  std::vector<pid_t> listed;
  // The identifier of ShArg begins with this one, so a lookup by prefix would also list its
  // processes and fail the path check.
  for (const RunningApp& app : runningApps(id_ + "Sh")) {
    EXPECT_EQ(app.bundlePath, sh);
    listed.push_back(app.pid);
  }
  // The list is checked in the order it came; only the expected pids are sorted.
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  std::sort(shPids.begin(), shPids.end());
  EXPECT_EQ(listed, shPids);
}

TEST_F(AppIdentity, AProgramDeletedOrReplacedSinceItStartedStillCountsByItsPath) {
  const std::string replaced = makeCompiledBundle(root_ + "/Replaced.app", id_ + "replaced");
  const std::string deleted = makeCompiledBundle(root_ + "/Deleted.app", id_ + "deleted");
  const pid_t fromReplaced = spawn(replaced + "/Contents/MacOS/ZEVO", {"ZEVO", "60"});
  const pid_t fromDeleted = spawn(deleted + "/Contents/MacOS/ZEVO", {"ZEVO", "60"});

  // An update writes the new program beside the old one and renames it over it.
  fs::copy_file("/bin/sleep", replaced + "/Contents/MacOS/ZEVO.new");
  // The rename gives the name a new file while the running process keeps the old one, whose /proc
  // exe link the kernel then marks with " (deleted)"; the path in front of that mark is still that
  // of the bundle's program.
  fs::rename(replaced + "/Contents/MacOS/ZEVO.new", replaced + "/Contents/MacOS/ZEVO");
  fs::remove(deleted + "/Contents/MacOS/ZEVO");
  EXPECT_EQ(applicationOf(fromReplaced), replaced);
  EXPECT_EQ(applicationOf(fromDeleted), deleted);

  // A program whose file is really named "... (deleted)" is taken by its name.
  const std::string odd = makeBundle(root_ + "/Odd.app", id_ + "odd", "ZEVO (deleted)", "");
  fs::create_directories(odd + "/Contents/MacOS");
  fs::copy_file("/bin/sleep", odd + "/Contents/MacOS/ZEVO (deleted)");
  chmod((odd + "/Contents/MacOS/ZEVO (deleted)").c_str(), 0755);
  // This link reads just like that of a removed program called ZEVO, so the ending may not simply
  // be cut off.
  EXPECT_EQ(applicationOf(spawn(odd + "/Contents/MacOS/ZEVO (deleted)", {"ZEVO", "60"})), odd);

  // With the whole bundle gone there is no bundle to be the application of.
  fs::remove_all(deleted);
  // The process still runs, but enclosingBundles looks for Info.plist on disk, and this bundle's
  // is gone.
  EXPECT_EQ(applicationOf(fromDeleted), "");
}

// Right after it has been started, a program's command line is empty for a
// moment: a script client is its bundle's application from the start all the same.
TEST_F(AppIdentity, AScriptClientIsTheApplicationTheMomentItHasBeenStarted) {
  const std::string sh = bundle("Sh", kRecordingScript);
  for (int i = 0; i < 20; ++i) {
    // Started through procs_ directly, since the fixture's spawn waits and could let the empty
    // moment pass; twenty rounds make it likelier to be met.
    const pid_t pid = procs_.spawn("/bin/sh", {"sh", script(sh)});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(applicationOf(pid), sh) << "start " << i;
    kill(pid, SIGKILL);
    procs_.reap(pid);
  }
}

TEST_F(AppIdentity, AProcessThatHasEndedIsNobodysApplication) {
  const std::string compiled = makeCompiledBundle(root_ + "/ZEVO.app", id_ + "compiled");
  const pid_t pid = spawn(compiled + "/Contents/MacOS/ZEVO", {"ZEVO", "60"});
  kill(pid, SIGKILL);
  // SIGKILL works asynchronously, so the answer is polled. Until it is reaped the process keeps
  // its /proc directory, but its exe link can no longer be read.
  EXPECT_TRUE(waitFor([&] { return applicationOf(pid).empty(); })) << "a zombie is no application";
  procs_.reap(pid);
  EXPECT_EQ(applicationOf(pid), "");
  EXPECT_THAT(runningApps(id_ + "compiled"), ::testing::IsEmpty());
}

}  // namespace
}  // namespace zevolib
