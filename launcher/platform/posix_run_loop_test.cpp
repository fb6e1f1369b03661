// PosixRunLoop beyond the shared contract: the virtual clock and its test interface.

#include "launcher/platform/posix_run_loop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace zevo {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// Checks the loop on a virtual clock, where hours pass at once and due times can be compared
// exactly. Tests schedule timers, post tasks or watch real sockets and pipes, then drive the loop
// with advanceBy(), runUntil(), runUntilIdle() or run() and compare what the callbacks recorded.
// sinceEpoch() turns the clock into an offset from its start. The last test uses a real clock
// instead.
class VirtualLoop : public ::testing::Test {
 protected:
  PosixRunLoop loop{PosixRunLoop::ClockMode::kVirtual};
  Ms sinceEpoch() const {
    return std::chrono::duration_cast<Ms>(loop.now() - PosixRunLoop::kVirtualEpoch);
  }
};

TEST_F(VirtualLoop, ClockStartsAtTheEpochAndMovesOnlyWhenTold) {
  EXPECT_EQ(loop.now(), PosixRunLoop::kVirtualEpoch);
  loop.runUntilIdle();
  EXPECT_EQ(sinceEpoch(), 0ms);
  loop.sleepFor(10s);
  EXPECT_EQ(sinceEpoch(), 10s);
  loop.advanceBy(250ms);
  EXPECT_EQ(sinceEpoch(), 10250ms);
}

TEST_F(VirtualLoop, AdvanceFiresEachTimerAtItsOwnDueTime) {
  std::vector<Ms> at;
  loop.scheduleOnce(1h, [&] { at.push_back(sinceEpoch()); });
  loop.scheduleRepeating(2s, [&] { at.push_back(sinceEpoch()); });
  loop.advanceBy(1h);
  ASSERT_EQ(at.size(), 1801u);  // 1800 beats and the hour
  EXPECT_EQ(at.front(), 2s);
  // Index 899 is the 900th beat, and 900 times 2 s is 1800 s.
  EXPECT_EQ(at[899], 1800s);
  // The 1800th beat and the one-shot timer both fall on the hour.
  EXPECT_EQ(std::count(at.begin(), at.end(), Ms(1h)), 2);
  EXPECT_EQ(sinceEpoch(), 1h);
  EXPECT_EQ(loop.pendingTimerCount(), 1u);  // the heartbeat goes on
}

TEST_F(VirtualLoop, AdvanceServesPostedTasksBetweenTimers) {
  std::vector<std::string> log;
  loop.scheduleOnce(10ms, [&] {
    log.push_back("t10");
    // The loop is run until idle at 10 ms before the clock moves on to 20, so the task still sees
    // 10.
    loop.post([&] { log.push_back("posted at " + std::to_string(sinceEpoch().count())); });
  });
  loop.scheduleOnce(20ms, [&] { log.push_back("t20"); });
  loop.advanceBy(30ms);
  EXPECT_EQ(log, (std::vector<std::string>{"t10", "posted at 10", "t20"}));
}

TEST_F(VirtualLoop, SleepInsideACallbackMovesTheClockAndLaterTimersStillFire) {
  std::vector<std::string> log;
  loop.scheduleOnce(1s, [&] {
    // Moves the clock from 1 s to 11 s, past both the other timer's due time and the 2 s target.
    // That timer then fires late, at 11 s, and the advance leaves the clock there.
    loop.sleepFor(10s);  // like the wait for the client to quit
    log.push_back("slept until " + std::to_string(sinceEpoch().count()));
  });
  loop.scheduleOnce(5s, [&] { log.push_back("5s timer at " + std::to_string(sinceEpoch().count())); });
  loop.advanceBy(2s);
  EXPECT_EQ(log, (std::vector<std::string>{"slept until 11000", "5s timer at 11000"}));
  EXPECT_EQ(sinceEpoch(), 11s);  // never moves backwards
}

TEST_F(VirtualLoop, RealSocketDataAndAnHourLongTimerTogether) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  // Binding to port 0 lets the system choose a free port; this reads it back for the connect
  // below.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);

  int accepted = -1;
  std::string got;
  RunLoop::WatchId dataWatch = 0;
  RunLoop::WatchId acceptWatch = loop.watchFd(listener, RunLoop::kReadable, [&](unsigned) {
    accepted = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    // A watch added inside a handler is polled from the next turn on, as each turn builds its fd
    // list afresh.
    dataWatch = loop.watchFd(accepted, RunLoop::kReadable, [&](unsigned) {
      char buf[64];
      ssize_t n = ::read(accepted, buf, sizeof buf);
      if (n > 0) got.append(buf, n);
    });
  });
  bool hourPassed = false;
  loop.scheduleOnce(1h, [&] { hourPassed = true; });

  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Succeeds before the loop accepts anything, because the kernel completes the connection within
  // the listen backlog.
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::write(client, "#INFO|x\r", 8), 8);
  EXPECT_TRUE(loop.runUntil([&] { return got == "#INFO|x\r"; }, 10s));
  // The real time spent waiting for the socket has not moved the virtual clock.
  EXPECT_FALSE(hourPassed);
  loop.advanceBy(1h);
  EXPECT_TRUE(hourPassed);

  loop.unwatchFd(dataWatch);
  loop.unwatchFd(acceptWatch);
  ::close(client);
  ::close(accepted);
  ::close(listener);
}

TEST_F(VirtualLoop, RunUntilFiresTimersDueOnTheVirtualClockWithoutMovingIt) {
  int fired = 0;
  loop.scheduleOnce(0ms, [&] { ++fired; });
  loop.scheduleOnce(1ms, [&] { ++fired; });
  // The 30 ms are real time. Virtual time stays at 0, so the 1 ms timer never falls due and the
  // wait must time out.
  EXPECT_FALSE(loop.runUntil([&] { return fired == 2; }, 30ms));
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(sinceEpoch(), 0ms);
}

TEST_F(VirtualLoop, AFdThatStaysReadyMakesRunUntilIdleGiveUp) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  int calls = 0;
  // The write end of an empty pipe is always writable, so every turn is busy and calls the handler
  // once, up to the limit.
  loop.watchFd(fds[1], RunLoop::kWritable, [&](unsigned) { ++calls; });
  EXPECT_FALSE(loop.runUntilIdle());
  EXPECT_EQ(calls, PosixRunLoop::kMaxIdleTurns);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(VirtualLoop, AWatchedFdClosedBehindItsBackIsReportedOnceAndPaused) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  std::vector<unsigned> calls;
  loop.watchFd(fds[0], RunLoop::kReadable, [&](unsigned ready) { calls.push_back(ready); });
  ::close(fds[0]);
  // The first turn reports the closed fd and pauses its watch; the next finds nothing to do, so
  // the loop counts as idle.
  EXPECT_TRUE(loop.runUntilIdle());
  EXPECT_EQ(calls, std::vector<unsigned>{RunLoop::kReadable});
  ::close(fds[1]);
}

TEST_F(VirtualLoop, QuitEndsRunAfterTheCurrentCallbackAndKeepsTheRestPending) {
  std::vector<int> ran;
  // Both tasks are taken from the queue in the same turn, so the quit must put the second one back
  // and leave the timer unfired.
  loop.post([&] { ran.push_back(1); loop.quit(); });
  loop.post([&] { ran.push_back(2); });
  loop.scheduleOnce(0ms, [&] { ran.push_back(3); });
  loop.run();
  EXPECT_EQ(ran, std::vector<int>{1});
  // run() has used up the request, so the turns below can finish the remaining work in order.
  EXPECT_FALSE(loop.quitRequested());
  loop.runUntilIdle();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST_F(VirtualLoop, ZeroDelayTimersScheduledByATimerWaitForTheNextTurn) {
  int turns = 0;
  std::function<void()> again = [&] {
    // Runs 1 to 4 schedule a successor and the fifth does not, so the loop becomes idle well
    // within its turn limit.
    if (++turns < 5) loop.scheduleOnce(0ms, again);
  };
  loop.scheduleOnce(0ms, again);
  EXPECT_TRUE(loop.runUntilIdle());
  EXPECT_EQ(turns, 5);
}

TEST(PosixRunLoopReal, AdvancingARealClockIsRefused) {
  PosixRunLoop loop;
  EXPECT_EQ(loop.clockMode(), PosixRunLoop::ClockMode::kReal);
  // advanceBy() passes through advanceTo(), which throws before it runs any turn.
  EXPECT_THROW(loop.advanceBy(1s), std::logic_error);
}

}  // namespace
}  // namespace zevo
