#pragma once
// LauncherProcesses: a test fixture for real launcher programs (headless) in a
// client bundle of the test's own, with the stand-in client as the bundle's
// program and the launcher program placed in the bundle: a private HOME, XDG
// folders, post-update file, application folder and link port; launchers are
// started with posix_spawn, their standard error in files; the client's
// arguments and received lines are files too. Real processes take real time:
// waits poll (waitReal, 20 s at most). The programs carry the built-in bundle
// identifiers, so a client of that identifier running for this user elsewhere
// skips the case (the tests that start such clients take turns: RESOURCE_LOCK
// zevo_builtin_client_id).
// Requires: ZEVO_LAUNCHER_EXE and ZEVO_CLIENT_SIM_PATH defined as the programs' paths.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "testing/bundle_writer.h"
#include "testing/files.h"
#include "testing/loopback_socket.h"
#include "testing/real_wait.h"
#include "testing/temp_dir.h"
#include "zevolib/running_apps.h"
#include "zevolib/zevo_ids.h"

namespace zevo::testing {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Processes whose program is `program` (as /proc/PID/exe shows it).
inline std::vector<pid_t> pidsRunning(const fs::path& program) {
  std::vector<pid_t> pids;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::error_code ec;
    fs::path exe = fs::read_symlink(e.path() / "exe", ec);
    if (!ec && exe == program) pids.push_back(pid_t(std::stoi(e.path().filename().string())));
  }
  return pids;
}

// A copy of `from` at `to`: a hard link where the file systems allow it. A copy
// either way has a path of its own, which is what /proc/PID/exe shows.
inline void placeProgram(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  if (ec) fs::copy_file(from, to);
}

class LauncherProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    // The launcher takes any client with its identifier for its own: with one of
    // somebody else's running, the test would act on that. It gets a while to end.
    if (!waitReal([] { return zevolib::runningApps(ZEVO_CLIENT_BUNDLE_ID).empty(); }, std::chrono::seconds(30)))
      GTEST_SKIP() << "a client with the identifier " ZEVO_CLIENT_BUNDLE_ID " is running for this user";
    writeBundle(app, {{"CFBundleIdentifier", ZEVO_CLIENT_BUNDLE_ID},
                      {"CFBundleExecutable", "ZEVO"},
                      {"SqueakImageName", "ZEVO-V1.0.0.image"}});
    writeBundle(launcherApp, {{"CFBundleIdentifier", ZEVO_LAUNCHER_BUNDLE_ID},
                              {"CFBundleExecutable", "ZEVOLauncher"},
                              {"CFBundleVersion", "9.9.9"},
                              {"CFBundleShortVersionString", "9.9"}});
    placeProgram(ZEVO_CLIENT_SIM_PATH, app / "Contents/MacOS/ZEVO");
    placeProgram(ZEVO_LAUNCHER_EXE, launcher);
    writeFile(app / "Contents/Resources/ZEVO.conf",
              "[Launch]\nserver=\norganization=Org\nzevroom=Room\noptions=\n\n[Launcher]\ndebug=True\n");
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    env = {"XDG_RUNTIME_DIR=" + runtime.string(),
           "XDG_CONFIG_HOME=" + (root / "config").string(),
           "HOME=" + root.str(),
           "ZEVO_POST_UPDATE_FILE=" + (root / "post.txt").string(),
           "ZEVO_LINK_PORT=" + std::to_string(closedLoopbackPort()),
           "ZEVO_UI=headless",
           "ZEVO_APP_DIRS=" + (root / "none").string(),
           "ZEVO_WEB_HOST=127.0.0.1:1",
           "ZEVO_SIM_LOG=" + received().string(),
           "ZEVO_SIM_ARGS_FILE=" + argsFile().string(),
           "ZEVO_SIM_QUIT_DELAY_MS=0",
           "PATH=/usr/bin:/bin"};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR"})
      if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    writeFile(zbl, "a link\n");
  }

  void TearDown() override {
    if (HasFailure())
      for (const zevolib::RunningApp& other : zevolib::runningApps(ZEVO_CLIENT_BUNDLE_ID))
        if (!other.bundlePath.starts_with(root.str()))
          std::cerr << "A client of another bundle was running too, which the launcher took for its own: "
                    << other.bundlePath << "\n";
    for (pid_t pid : started) kill(pid, SIGKILL);
    for (pid_t pid : started) waitpid(pid, nullptr, 0);
    killClients();
  }

  // Starts the launcher program with `args` (after its path), standard error to
  // `errFile`, in `root`.
  pid_t spawn(const Args& args, const fs::path& errFile) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&fa, root.str().c_str());
    std::vector<std::string> argStore = {launcher.string()};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, launcher.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    started.push_back(pid);
    return pid;
  }
  // Runs a launcher that must end by itself; returns its exit status (-1: not in time).
  int run(const Args& args, const fs::path& errFile) {
    pid_t pid = spawn(args, errFile);
    int status = 0;
    bool ended = waitReal([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    std::erase(started, pid);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  bool ended(pid_t pid, int* status) {
    if (!waitReal([&] { return waitpid(pid, status, WNOHANG) == pid; })) return false;
    std::erase(started, pid);
    return true;
  }

  // A first launcher whose client has linked to it (it has asked the client for its
  // version); the client's recorded arguments are then forgotten.
  pid_t firstLauncherWithLinkedClient(const Args& args) {
    pid_t pid = spawn(args, firstErr());
    EXPECT_TRUE(waitReal([&] { return receivedText().find("#REQ|version") != std::string::npos; }))
        << readFile(firstErr());
    fs::remove(argsFile());
    return pid;
  }

  // The client's arguments (waits for the client to record them).
  Args clientArgs() {
    if (!waitReal([&] { return fs::exists(argsFile()); })) return {"(the client was not started)"};
    std::string raw = readFile(argsFile());
    Args a;
    for (size_t from = 0, nul; (nul = raw.find('\0', from)) != std::string::npos; from = nul + 1)
      a.push_back(raw.substr(from, nul - from));
    return a;
  }
  // Processes whose program is this test's client.
  std::vector<pid_t> clients() { return pidsRunning(app / "Contents/MacOS/ZEVO"); }
  void killClients() {
    for (pid_t pid : clients()) kill(pid, SIGKILL);
    waitReal([&] { return clients().empty(); }, std::chrono::seconds(5));
  }
  bool said(const fs::path& errFile, const std::string& text) {
    return waitReal([&] { return readFile(errFile).find(text) != std::string::npos; });
  }
  size_t count(const std::string& all, const std::string& text) {
    size_t n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
  std::string receivedText() { return readFile(received()); }
  bool clientReceived(const std::string& line, size_t times = 1) {
    return waitReal([&] { return count(receivedText(), line) >= times; });
  }

  fs::path received() const { return root / "received"; }
  fs::path argsFile() const { return root / "args"; }
  fs::path firstErr() const { return root / "first.err"; }
  fs::path logFile() const { return launcherApp / "Contents/Resources/zevo.log"; }
  fs::path socket() const { return runtime / ZEVO_LAUNCHER_BUNDLE_ID ".sock"; }

  TempDir root{"zevo-launcher-process"};
  fs::path app = root / "ZEVO.app";
  fs::path launcherApp = app / "Contents/Library/LoginItems/ZEVOLauncher.app";
  fs::path launcher = launcherApp / "Contents/MacOS/ZEVOLauncher";
  fs::path runtime = root / "run";
  fs::path zbl = root / "Team Meeting.zbl";
  std::vector<std::string> env;
  std::vector<pid_t> started;
};

}  // namespace zevo::testing
