// The relauncher as a real process: a stand-in old launcher (a sleeping child
// the test ends) and a stand-in new launcher (a script in a test bundle that
// records its arguments).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "zevolib/bundle_ids.h"
#include "testing/loopback_socket.h"
#include "testing/temp_dir.h"
#include "zevolib/test_bundle.h"

// POSIX leaves it to the program to declare environ; both spawning helpers below need it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace zevolib::testing;

struct Outcome {
  int status = -1;  // exit status, or -1
  std::string standardError;
};

// Starts relaunch with the arguments (and extra environment), and returns its pid;
// its standard error goes to errFd, and `fd3` (when given) is its descriptor 3.
pid_t startRelaunch(const std::vector<std::string>& args, int errFd, const std::vector<std::string>& env = {},
                    int fd3 = -1) {
  // The vectors hold pointers into `args` and `env`, not copies, so those strings must live until
  // posix_spawn returns. The casts are there because its parameters are not const.
  std::vector<char*> argv = {const_cast<char*>(RELAUNCH_PATH)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  // Done after the copy to 2: should errFd itself be 3, standard error is already in place when 3
  // is replaced. The copy made by dup2 is not close-on-exec, so a listener opened with
  // SOCK_CLOEXEC still reaches relaunch.
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
  pid_t pid = -1;
  posix_spawn(&pid, RELAUNCH_PATH, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Reaps relaunch, then collects what it wrote, and closes readFd. Nothing reads the pipe while
// relaunch runs, so its output has to fit in the pipe's buffer, or it would block in write and
// waitpid would not return.
Outcome finish(pid_t pid, int readFd) {
  Outcome run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An end by a signal leaves -1, which matches none of the exit codes the tests expect.
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  // A launcher it started holds the pipe open too: read only what is there.
  ::fcntl(readFd, F_SETFL, O_NONBLOCK);
  char buf[4096];
  // Ends at 0 when no writer is left, or at -1 when a started launcher still holds the pipe but it
  // is empty.
  for (ssize_t n; (n = ::read(readFd, buf, sizeof buf)) > 0;) run.standardError.append(buf, std::size_t(n));
  ::close(readFd);
  return run;
}

// For tests with nothing to do while relaunch runs. Those that act in between, or pass a
// descriptor 3, call startRelaunch and finish themselves.
Outcome relaunch(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  int p[2];
  EXPECT_EQ(::pipe(p), 0);
  pid_t pid = startRelaunch(args, p[1], env);
  ::close(p[1]);
  return finish(pid, p[0]);
}

// The sleeper is the test's own child, so each test kills and reaps it. Its 60 seconds outlast the
// relauncher's longest wait of 30, so it cannot end by itself and look like an old launcher that
// quit in time.
pid_t startSleeper() {
  pid_t pid = -1;
  const char* argv[] = {"sleep", "60", nullptr};
  posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ);
  return pid;
}

// Gives each test a fresh client bundle that relaunch accepts, so that a test spoils or varies
// just what it is about. TearDown runs before temp_ is destroyed, so a recorded launcher is killed
// before its directory goes.
class RelaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.str();
    client_ = root_ + "/ZEVO.app";
    makeBundle(client_, zevolib::clientBundleId(), "ZEVO", "#!/bin/sh\n");
    launcher_ = makeBundle(client_ + "/Contents/Library/LoginItems/ZEVOLauncher.app",
                           zevolib::launcherBundleId(), "ZEVOLauncher");
  }
  void TearDown() override {
    // The new launcher is not the test's child; the pid it recorded is the handle for ending it.
    if (exists(launcher_ + "/pid")) ::kill(recordedPid(launcher_), SIGKILL);
  }

  zevo::testing::TempDir temp_{"zevo-relaunch-test"};
  std::string root_, client_, launcher_;
};

TEST_F(RelaunchTest, StartsTheNewLauncherDetachedOnceTheOldOneHasEnded) {
  // The first state holds bars and a space, so it arrives whole only if no shell splits it. The
  // empty one must leave out "-restore" altogether, not pass it with an empty value.
  for (const std::string restore : {"running|visible|Acme Ltd|Lobby", ""}) {
    SCOPED_TRACE("restore \"" + restore + "\"");
    // Both rounds use the same bundle: a record left by the first would look like an early start
    // in the second.
    fs::remove(launcher_ + "/pid");
    fs::remove(launcher_ + "/args");
    const pid_t old = startSleeper();
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const pid_t pid = startRelaunch({client_, "0", std::to_string(old), restore}, p[1]);
    ::close(p[1]);
    // Gives a relaunch that does not wait the time to start the launcher and be caught by the
    // check below.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(exists(launcher_ + "/args")) << "started while the old launcher still ran";
    ::kill(old, SIGTERM);
    ::waitpid(old, nullptr, 0);
    Outcome run = finish(pid, p[0]);
    EXPECT_EQ(run.status, 0) << run.standardError;
    std::vector<std::string> expected = {"-nonag"};
    if (!restore.empty()) expected.insert(expected.end(), {"-restore", restore});
    EXPECT_EQ(recordedArguments(launcher_), expected);
    const pid_t started = recordedPid(launcher_);
    // relaunch calls setsid itself, so a launcher that merely inherited its session would show
    // relaunch's pid here; equality means the launcher leads a session of its own.
    EXPECT_EQ(::getsid(started), started);  // its own session
    ::kill(started, SIGKILL);
  }
}

// The old launcher's listening link socket, handed to the relauncher, goes on to
// the new launcher as its descriptor 3, named by ZEVO_LINK_FD; a descriptor that
// is not a loopback listener is not handed on.
TEST_F(RelaunchTest, HandsTheLinkSocketOnToTheNewLauncher) {
  // Replaces the recording program with one that notes its descriptor 3 and ZEVO_LINK_FD. `$b`
  // climbs from Contents/MacOS to the bundle's root. The notes are written as got.tmp and then
  // renamed, so once `got` exists it is complete.
  writeFile(launcher_ + "/Contents/MacOS/ZEVOLauncher",
            "#!/bin/sh\nb=\"${0%/*}/../..\"\n"
            "{ readlink /proc/$$/fd/3; echo \"link fd: $ZEVO_LINK_FD\"; } > \"$b/got.tmp\"\nmv \"$b/got.tmp\" \"$b/got\"\n",
            0755);
  const int listener = zevo::testing::listenOnLoopback();
  ASSERT_GE(listener, 0);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // The link's text identifies the socket itself, so finding the same text in the new launcher
  // proves it holds this very listener and not just some socket.
  const std::string socketName = fs::read_symlink("/proc/self/fd/" + std::to_string(listener)).string();
  struct Case {
    const char* name;
    int fd3;
    std::string got;
    // Empty marks the case where the handover must succeed; otherwise the launcher must still
    // start, but with ZEVO_LINK_FD empty.
    std::string warning;
  } cases[] = {
      {"a loopback listener", listener, socketName + "\nlink fd: 3\n", ""},
      {"a pipe", pipeFds[0], "link fd: \n", "Not handing on the link socket: descriptor 3 is not a socket listening on 127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(launcher_ + "/got");
    const pid_t ended = startSleeper();  // an old launcher that has already ended
    ::kill(ended, SIGKILL);
    ::waitpid(ended, nullptr, 0);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const pid_t pid = startRelaunch({client_, "0", std::to_string(ended), ""}, p[1], {"ZEVO_LINK_FD=3"}, c.fd3);
    ::close(p[1]);
    Outcome run = finish(pid, p[0]);
    EXPECT_EQ(run.status, 0) << run.standardError;
    // relaunch may exit before the script it started has written anything, hence the polling.
    ASSERT_TRUE(waitFor([&] { return exists(launcher_ + "/got"); }));
    std::string got = readFile(launcher_ + "/got");
    if (!c.warning.empty()) got = got.substr(got.find("link fd:"));  // whatever descriptor 3 is then
    EXPECT_EQ(got, c.got);
    // The "Started the launcher" line has priority LOG_INFO and goes to the system log alone, so a
    // clean handover leaves standard error empty.
    if (c.warning.empty())
      EXPECT_EQ(run.standardError, "");
    else
      EXPECT_NE(run.standardError.find(c.warning), std::string::npos) << run.standardError;
  }
  for (int fd : {listener, pipeFds[0], pipeFds[1]}) ::close(fd);
}

TEST_F(RelaunchTest, AnOldLauncherThatDoesNotEndInTimeMeansNothingIsStarted) {
  const pid_t old = startSleeper();
  const auto start = std::chrono::steady_clock::now();
  // 4242 need not exist: the client's pid is only reported, and the wait is for the launcher's
  // pid.
  Outcome run = relaunch({client_, "4242", std::to_string(old), "stopped|auto"}, {"ZEVO_RELAUNCH_WAIT_SECONDS=1"});
  // Shows that relaunch really waited instead of giving up at once, with 100 ms of slack below the
  // second asked for.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.standardError.find("The old launcher (pid " + std::to_string(old) +
                                   ") did not end within 1 seconds; no new launcher was started"),
            std::string::npos)
      << run.standardError;
  EXPECT_FALSE(exists(launcher_ + "/args"));
  ::kill(old, SIGKILL);
  ::waitpid(old, nullptr, 0);
}

TEST_F(RelaunchTest, ALauncherThatCannotBeStartedIsReported) {
  // An executable regular file, so the argument check passes; the failure comes only when the
  // kernel looks for the interpreter. That gives status 4, not 2.
  writeFile(launcher_ + "/Contents/MacOS/ZEVOLauncher", "#!/nonexistent/interpreter\n", 0755);
  const pid_t ended = startSleeper();  // an old launcher that has already ended
  ::kill(ended, SIGKILL);
  ::waitpid(ended, nullptr, 0);
  Outcome run = relaunch({client_, "0", std::to_string(ended), ""});
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.standardError.find("Could not start the launcher of " + client_), std::string::npos)
      << run.standardError;
}

TEST_F(RelaunchTest, RefusesArgumentsThatAreNotExactlyABundleTwoPidsAndAState) {
  // Two bundles that each fail one check: Other.app has the launcher in the right place under a
  // foreign identifier, Plain.app has the right identifier but a program without execute
  // permission.
  const std::string other = makeBundle(root_ + "/Other.app/Contents/Library/LoginItems/ZEVOLauncher.app",
                                       "example.someone.else", "ZEVOLauncher");
  writeFile(root_ + "/Plain.app/Contents/Library/LoginItems/ZEVOLauncher.app/Contents/Info.plist",
            infoPlist(zevolib::launcherBundleId(), "ZEVOLauncher"));
  writeFile(root_ + "/Plain.app/Contents/Library/LoginItems/ZEVOLauncher.app/Contents/MacOS/ZEVOLauncher",
            "not executable", 0644);
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Arguments are checked before any waiting. Pid 1 does not end, so a case wrongly accepted with
  // it would run out the wait and give 3 instead of 2. Note that 0 is good for the client but
  // refused for the launcher.
  const std::vector<Case> cases = {
      {{client_, "0", "1"}, "expected 4 arguments"},
      {{client_, "0", "1", "", "extra"}, "expected 4 arguments"},
      {{"ZEVO.app", "0", "1", ""}, "is not a plain absolute path"},
      {{root_ + "/x/../ZEVO.app", "0", "1", ""}, "is not a plain absolute path"},
      {{root_, "0", "1", ""}, "is not a launcher bundle"},
      {{root_ + "/Other.app", "0", "1", ""}, "is not a launcher bundle"},
      {{root_ + "/Plain.app", "0", "1", ""}, "has no executable program"},
      {{client_, "12a", "1", ""}, "the client pid \"12a\" is not a pid"},
      {{client_, "-5", "1", ""}, "the client pid \"-5\" is not a pid"},
      {{client_, "0", "+5", ""}, "the launcher pid \"+5\" is not a pid"},
      {{client_, "0", " 5", ""}, "the launcher pid \" 5\" is not a pid"},
      {{client_, "0", "99999999999", ""}, "the launcher pid \"99999999999\" is not a pid"},
      {{client_, "0", "0", ""}, "the launcher pid \"0\" is not a pid"},
      {{client_, "0", "", ""}, "the launcher pid \"\" is not a pid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Outcome run = relaunch(c.args);
    EXPECT_EQ(run.status, 2);
    // Position 0 means that no other message, such as a link socket warning, came first.
    EXPECT_EQ(run.standardError.find("relaunch: Not starting anything: "), 0u) << run.standardError;
    EXPECT_NE(run.standardError.find(c.error), std::string::npos) << run.standardError;
  }
  EXPECT_FALSE(exists(launcher_ + "/args"));
  EXPECT_FALSE(exists(other + "/args"));
}

}  // namespace
