// SIGTERM ends the launcher program (Qt front end, offscreen) at once while a box
// is open: here the start-at-log-in question of a first start, with the hint box
// that a "No" would bring after it.
#include <chrono>

#include "desktop/testing/launcher_processes.h"

namespace zevo::testing {
namespace {

class QtLauncherEnding : public LauncherProcesses {
 protected:
  void SetUp() override {
    LauncherProcesses::SetUp();
    if (IsSkipped()) return;
    std::erase(env, std::string("ZEVO_UI=headless"));
    env.push_back("ZEVO_UI=qt");
    env.push_back("QT_QPA_PLATFORM=offscreen");
  }
};

TEST_F(QtLauncherEnding, SigtermWithTheStartAtLoginQuestionOpenEndsItNormally) {
  pid_t pid = spawn({}, firstErr());  // a first start: it asks about starting at log-in
  ASSERT_TRUE(waitReal([&] { return readFile(firstErr()).find("propagateSizeHints") != std::string::npos; }))
      << "no box was shown: " << readFile(firstErr());  // what the offscreen platform says of a shown box
  EXPECT_TRUE(clients().empty());  // held by the question

  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_TRUE(waitReal([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(5)))
      << "still running with the box open";
  std::erase(started, pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(clients().empty());  // nothing went on after the box
  EXPECT_FALSE(fs::exists(socket()));  // the single-instance socket is given up, as at any normal end
}

}  // namespace
}  // namespace zevo::testing
