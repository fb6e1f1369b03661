// The list of launched processes: a process that has ended no longer counts as
// running, even while the thread that reaps it has not taken it off the list yet.
#include "zevolib/launched_processes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zevolib {
namespace {

TEST(LaunchedProcesses, OneThatHasEndedIsNoLongerRunningBeforeItIsReaped) {
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char c;
    ::close(go[1]);
    (void)!::read(go[0], &c, 1);  // ends when the test closes its end
    ::_exit(0);
  }
  ::close(go[0]);
  trackLaunched(pid);
  markLaunchedApplication(pid, "example.test.app");
  EXPECT_EQ(launchedApplications("example.test.app"), std::vector<pid_t>{pid});
  EXPECT_TRUE(launchedApplications("example.test.other").empty());

  ::close(go[1]);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);  // a zombie now, still listed
  EXPECT_TRUE(launchedApplications("example.test.app").empty()) << "an ended process counted as running";
  EXPECT_EQ(killLaunched(pid), ForceQuit::kKilled) << "still listed, so still ours to signal";

  waitForLaunchedToEnd(pid);  // takes it off the list and reaps it
  EXPECT_EQ(killLaunched(pid), ForceQuit::kGone);
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "reaped";
}

}  // namespace
}  // namespace zevolib
