#include "desktop/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "launcher/platform/posix_run_loop.h"
#include "launcher/ui/testing/recording_log.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace zevo {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(dir, fs::perms::owner_all);
    socketPath = (dir / "launcher.sock").string();
  }
  testing::TempDir temp{"zevo-single"};
  fs::path dir = temp.path();
  std::string socketPath;
  testing::RecordingLog log;
};

TEST_F(SingleInstanceTest, SecondInstanceHandsItsFileToTheFirst) {
  PosixRunLoop loop(PosixRunLoop::ClockMode::kVirtual);
  SingleInstance first(socketPath);
  std::string error;
  ASSERT_EQ(first.acquire(std::nullopt, &error), SingleInstance::Outcome::kFirst) << error;
  std::vector<std::optional<std::string>> received;
  first.serve(loop, log, [&](const std::optional<std::string>& zbl) { received.push_back(zbl); });

  const std::string path = "/tmp/odd name|with\nnewline.zbl";
  SingleInstance second(socketPath);
  EXPECT_EQ(second.acquire(path, &error), SingleInstance::Outcome::kHandedOver);
  SingleInstance third(socketPath);
  EXPECT_EQ(third.acquire(std::nullopt, &error), SingleInstance::Outcome::kHandedOver);

  ASSERT_TRUE(loop.runUntil([&] { return received.size() == 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(received[0], path);
  EXPECT_EQ(received[1], std::nullopt);
  EXPECT_TRUE(log.contains("Another launcher handed over " + path));
}

TEST_F(SingleInstanceTest, SocketLeftByADeadLauncherIsTakenOver) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);  // bound, never listened: what a crashed launcher leaves behind
  SingleInstance instance(socketPath);
  std::string error;
  EXPECT_EQ(instance.acquire(std::nullopt, &error), SingleInstance::Outcome::kFirst) << error;
}

TEST_F(SingleInstanceTest, DirectoryOpenToOthersIsRefused) {
  fs::permissions(dir, fs::perms::all);
  SingleInstance instance(socketPath);
  std::string error;
  EXPECT_EQ(instance.acquire(std::nullopt, &error), SingleInstance::Outcome::kFailed);
  EXPECT_NE(error.find("unsafe"), std::string::npos) << error;
}

// Two real launcher processes: the second ends at once and its zbl file reaches
// the first.
TEST_F(SingleInstanceTest, RealSecondLauncherEndsAndHandsOver) {
  const std::string runtime = (dir / "run").string();
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const std::string env1 = "XDG_RUNTIME_DIR=" + runtime;
  const std::string env2 = "XDG_CONFIG_HOME=" + (dir / "config").string();
  const std::string env3 = "ZEVO_POST_UPDATE_FILE=" + (dir / "post.txt").string();
  const std::string env4 = "ZEVO_LINK_PORT=1";  // nothing must be reached through it
  std::vector<std::string> envStore = {env1, env2, env3, env4, "ZEVO_UI=headless",
                                       "ZEVO_APP_DIRS=" + (dir / "none").string(), "HOME=" + dir.string()};
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  auto spawn = [&](std::vector<std::string> args, const fs::path& errFile) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, ZEVO_LAUNCHER_EXE, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return pid;
  };
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  auto waitFor = [](const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };

  pid_t first = spawn({ZEVO_LAUNCHER_EXE, "-nonag", "-noauto"}, dir / "first.err");
  ASSERT_GT(first, 0);
  const fs::path sock = fs::path(runtime) / "example.zevo.ZEVO.launcher.sock";
  ASSERT_TRUE(waitFor([&] { return fs::exists(sock); }));

  pid_t second = spawn({ZEVO_LAUNCHER_EXE, "-zbl", "/tmp/meeting.zbl"}, dir / "second.err");
  int status = 0;
  ASSERT_EQ(waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(slurp(dir / "second.err").find("already running"), std::string::npos);
  EXPECT_TRUE(waitFor([&] { return slurp(dir / "first.err").find("handed over /tmp/meeting.zbl") != std::string::npos; }))
      << slurp(dir / "first.err");

  kill(first, SIGTERM);
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_FALSE(fs::exists(sock));
}

}  // namespace
}  // namespace zevo
