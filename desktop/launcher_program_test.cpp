// The real launcher program, headless, in a private environment (its own HOME,
// XDG folders, application folder and a link port held by the test): what its
// composition root wires up shows on its standard error.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/bundle_writer.h"
#include "testing/files.h"
#include "testing/loopback_socket.h"
#include "testing/real_wait.h"
#include "testing/temp_dir.h"
#include "zevolib/bundle_ids.h"
#include "zevolib/running_apps.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;

class LauncherProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The link port: a free loopback port this test keeps, so the launcher reaches nothing.
    portHolder_ = testing::listenOnLoopback();
    ASSERT_GE(portHolder_, 0);
    port_ = testing::localPortOf(portHolder_);
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(portHolder_);
  }

  // A client bundle in the private application folder whose client ends at once.
  void installClient() {
    const fs::path app = dir_ / "apps/ZEVO.app";
    testing::writeBundle(app, {{"CFBundleIdentifier", "example.zevo.ZEVO"}, {"CFBundleExecutable", "ZEVO"}});
    testing::writeFile(app / "Contents/MacOS/ZEVO", "#!/bin/sh\nexit 0\n", 0755);
  }

  void start(std::vector<std::string> args) {
    std::vector<std::string> env = {
        "HOME=" + dir_.str(),
        "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
        "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
        "TMPDIR=" + dir_.str(),
        "ZEVO_UI=headless",
        "ZEVO_APP_DIRS=" + (dir_ / "apps").string(),
        "ZEVO_LINK_PORT=" + std::to_string(port_),
        "ZEVO_WEB_HOST=127.0.0.1:9",
        "ZEVO_POST_UPDATE_FILE=" + (dir_ / "postUpdateArg.txt").string(),
        "PATH=/usr/bin:/bin",
    };
    args.insert(args.begin(), ZEVO_LAUNCHER_EXE);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, errFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&pid_, ZEVO_LAUNCHER_EXE, &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
  }
  fs::path errFile() const { return dir_ / "launcher.err"; }
  std::string standardError() const { return testing::readFile(errFile()); }
  // Waits (10 s at most) until the launcher's standard error holds `text`.
  bool saidWithin10s(const std::string& text) const {
    return testing::waitReal([&] { return standardError().find(text) != std::string::npos; },
                             std::chrono::seconds(10));
  }
  // Ends the launcher as SIGTERM does; true when it exited normally.
  bool stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return done > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  testing::TempDir dir_{"zevo-program"};
  int portHolder_ = -1;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

TEST_F(LauncherProgram, TheClientControlFunctionsConsoleLinesReachStandardError) {
  // The program knows the client by its built-in bundle identifier: a client of
  // this user already running elsewhere would be restored instead of started.
  if (!zevolib::runningApps(zevolib::clientBundleId()).empty())
    GTEST_SKIP() << "a client of this user runs already; the launcher would not start its own";
  installClient();
  start({"-nonag"});  // starts the client at once, hidden
  const std::string app = (dir_ / "apps/ZEVO.app").string();
  EXPECT_TRUE(saidWithin10s("zevolib_launch_app_at_path " + app + "\n")) << standardError();
  EXPECT_TRUE(saidWithin10s("Processed arguments: (\"-start\", \"-hide\")\n")) << standardError();
  EXPECT_TRUE(saidWithin10s("Launch returned: pid ")) << standardError();
  EXPECT_TRUE(stop());
}

}  // namespace
}  // namespace zevo
