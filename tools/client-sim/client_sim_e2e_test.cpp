// The launcher's link against the real stand-in client process.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "launcher/link/link_test_support.h"
#include "testing/loopback_socket.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace zevo::testing {
namespace {

using Call = RecordingHost::Call;
using std::chrono::seconds;

// Runs the client executable as a child process while the test serves the launcher's side on
// loop_. waitExit() sets pid_ back to -1 once it has reaped the child; otherwise the destructor
// kills and reaps it, so a failed assertion leaves no process behind.
class ClientSimTest : public LinkTest {
 protected:
  ~ClientSimTest() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The child gets only the environment built here, not the test's own, so settings in the
  // developer's shell cannot change the result.
  void spawn(std::uint16_t port, std::vector<std::string> env, std::vector<std::string> args) {
    env.push_back("ZEVO_LINK_PORT=" + std::to_string(port));
    env.push_back("ZEVO_SIM_LOG=" + received().string());
    std::vector<std::string> argv = {ZEVO_CLIENT_SIM_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // posix_spawn takes null-terminated pointer arrays. These point into argv and env, so neither
    // may be changed between here and the call.
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&pid_, ZEVO_CLIENT_SIM_PATH, nullptr, nullptr, a.data(), e.data()), 0);
  }
  // Waits (serving the loop) for the client process to end; its exit status or -1.
  int waitExit(std::chrono::milliseconds limit) {
    int status = 0;
    // WNOHANG returns 0 while the child runs, so the loop keeps serving the link; a blocking wait
    // would stall the side the client talks to.
    bool done = loop_.runUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!done) return -1;
    pid_ = -1;
    // Death by a signal gives -1, the same as running out of time.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::filesystem::path received() const { return dir_ / "received.log"; }
  std::vector<std::string> receivedLines() const {
    std::ifstream in(received());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  bool waitFor(const std::function<bool()>& done) { return loop_.runUntil(done, seconds(15)); }

  // Must stay declared before dir_, whose initializer reads it.
  TempDir temp_{"zevo-sim"};
  std::filesystem::path dir_ = temp_.path();
  pid_t pid_ = -1;
};

TEST_F(ClientSimTest, LinksAnswersRequestsHearsTheHeartbeatAndQuits) {
  const std::uint16_t port = listen();
  // A delay of 0 still sets a quit time, so the client leaves on its next loop pass; only "never"
  // empties the setting.
  spawn(port, {"ZEVO_SIM_QUIT_DELAY_MS=0"},
        {"-start", "--unknown", "server", "zevo.example", "organization", "Acme", "zevroom", "Design", "-hide"});
  // The test has sent nothing yet: these two calls come from the version and location requests the
  // link makes itself.
  ASSERT_TRUE(waitFor([&] { return host_.calls.size() == 2; }));
  EXPECT_FALSE(link_->ZEVODied());
  EXPECT_EQ(host_.calls, (std::vector<Call>{{"version", {"ZEVO 1.0.0 (client-sim)"}},
                                            {"currentLoc", {"hidden", "Acme", "Design"}}}));
  // The log checked at the end expects a heartbeat between the location and organisations
  // requests, and this step gives it time to fall due.
  loop_.advanceBy(seconds(2));
  link_->sendZEVOCommand("#REQ|organisations");
  link_->sendZEVOCommand("#REQ|zevrooms");
  link_->sendZEVOCommand("#REQ|users");
  ASSERT_TRUE(waitFor([&] { return host_.calls.size() == 5; }));
  EXPECT_EQ(host_.calls[2], (Call{"orgs", {"Demo Org#Active", "Acme", "Initech"}}));
  EXPECT_EQ(host_.calls[4].handler, "users");

  link_->sendZEVOCommand("#ZEVO|quit");
  EXPECT_EQ(waitExit(seconds(15)), 0);
  EXPECT_TRUE(waitFor([&] { return link_->ZEVODied(); }));
  // "#ZEVO|quit" is in the log too because the client writes each line before acting on it.
  EXPECT_EQ(receivedLines(), (std::vector<std::string>{"ZEVO-LAUNCHER", "#REQ|version", "#REQ|location",
                                                       "#CHECK|heartbeat", "#REQ|organisations", "#REQ|zevrooms",
                                                       "#REQ|users", "#ZEVO|quit"}));
}

TEST_F(ClientSimTest, KeepsTryingUntilTheLauncherListensAndReconnectsWhenAsked) {
  // A free port, taken for the launcher only after the client has started trying.
  settings_.linkPort = closedLoopbackPort();
  ASSERT_NE(settings_.linkPort, 0);
  link_ = std::make_unique<ZEVOLink>(loop_, host_, settings_, *log_);

  spawn(settings_.linkPort, {"ZEVO_SIM_RECONNECT=1", "ZEVO_SIM_QUIT_DELAY_MS=never"}, {});
  // A condition that never holds makes this a 300 ms wait, in which the client, retrying every 100
  // ms, finds nobody listening.
  loop_.runUntil([] { return false; }, std::chrono::milliseconds(300));
  listen();
  ASSERT_TRUE(waitFor([&] { return host_.calls.size() == 2; }));

  ::kill(pid_, SIGUSR1);  // drop the connection and connect again
  // The new connection brings the version and location answers again, taking the count from 2 to
  // 4.
  ASSERT_TRUE(waitFor([&] { return host_.calls.size() == 4; }));
  EXPECT_EQ(host_.calls[2].handler, "version");
  EXPECT_FALSE(link_->ZEVODied());

  link_->sendZEVOCommand("#ZEVO|quit");  // ignored: this client never quits by itself
  // When the limit passes, waitExit() keeps pid_, so the destructor still ends this client.
  EXPECT_EQ(waitExit(std::chrono::milliseconds(500)), -1);
  EXPECT_EQ(receivedLines().back(), "#ZEVO|quit");
}

}  // namespace
}  // namespace zevo::testing
