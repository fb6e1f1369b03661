#pragma once
// The RunLoop contract as typed GoogleTest cases, shared by every implementation.
//
// An implementation's test instantiates the suite with harness types:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Posix, RunLoopContract, ::testing::Types<MyHarness>);
// A harness is default-constructible, owns one loop and drives it:
//   RunLoop& loop();
//   bool runUntil(std::function<bool()> done);  // serve the loop until done() (or a
//                                               // generous real-time limit); done()
//   void letTimePass(RunLoop::Duration d);      // serve everything falling due within d
// Real-clock harnesses use tiny delays; the cases assert order, never elapsed time.
// Include this header in exactly one source file of a test executable.
//
// The wall-clock case steps the process's wall clock through libfaketime and is
// skipped unless the test runs under it (zevo_add_wall_clock_step_test in
// cmake/ZevoTest.cmake registers such a run).

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/platform/run_loop.h"

namespace zevo::testing {

using std::chrono::milliseconds;

// Serves a real-clock loop through its public interface until `done` or `limit`.
inline bool runRealLoopUntil(RunLoop& loop, const std::function<bool()>& done,
                             milliseconds limit = milliseconds(10000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (done()) return true;
  RunLoop::TimerId check = loop.scheduleRepeating(milliseconds(1), [&] {
    if (done() || std::chrono::steady_clock::now() >= deadline) loop.quit();
  });
  loop.run();
  loop.cancelTimer(check);
  return done();
}

// A connected pair of stream sockets, closed on destruction.
struct SocketPair {
  std::array<int, 2> fd{-1, -1};
  SocketPair() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fd.data()) != 0) {
      ADD_FAILURE() << "socketpair failed";
    }
  }
  ~SocketPair() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void closeEnd(int i) {
    ::close(fd[i]);
    fd[i] = -1;
  }
  void send(int i, const std::string& s) {
    ASSERT_EQ(::write(fd[i], s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
};

// Steps the wall clock (CLOCK_REALTIME) of this process by `offset` for its
// lifetime, through the timestamp file libfaketime re-reads at every clock call
// (FAKETIME_TIMESTAMP_FILE with FAKETIME_NO_CACHE=1; DONT_FAKE_MONOTONIC=1 leaves
// the monotonic clock alone). available() is false when the process does not run
// that way.
class WallClockStep {
 public:
  static const char* file() { return std::getenv("FAKETIME_TIMESTAMP_FILE"); }
  static bool available() { return file() != nullptr; }

  explicit WallClockStep(std::chrono::hours offset) {
    const auto before = std::chrono::system_clock::now();
    write((offset.count() >= 0 ? "+" : "") + std::to_string(offset.count()) + "h");
    const auto moved = std::chrono::system_clock::now() - before;
    // The step must have taken, or the case would prove nothing.
    EXPECT_GT(std::chrono::abs(moved), offset / 2) << "libfaketime did not step the wall clock";
  }
  ~WallClockStep() { write("+0"); }
  WallClockStep(const WallClockStep&) = delete;
  WallClockStep& operator=(const WallClockStep&) = delete;

 private:
  static void write(const std::string& offset) { std::ofstream(file(), std::ios::trunc) << offset << "\n"; }
};

template <class Harness>
class RunLoopContract : public ::testing::Test {
 protected:
  Harness h;
  RunLoop& loop() { return h.loop(); }
};

TYPED_TEST_SUITE_P(RunLoopContract);

TYPED_TEST_P(RunLoopContract, TimersFireInDueOrderAndEqualDueTimesInSchedulingOrder) {
  std::vector<std::string> fired;
  RunLoop& loop = this->loop();
  for (int i = 0; i < 4; ++i) {
    loop.scheduleOnce(milliseconds(0), [&, i] { fired.push_back("0-" + std::to_string(i)); });
  }
  // Gaps wide enough that a stalled scheduling thread cannot swap them.
  loop.scheduleOnce(milliseconds(90), [&] { fired.push_back("90"); });
  loop.scheduleOnce(milliseconds(30), [&] { fired.push_back("30"); });
  loop.scheduleOnce(milliseconds(60), [&] { fired.push_back("60"); });
  this->h.letTimePass(milliseconds(120));
  EXPECT_EQ(fired, (std::vector<std::string>{"0-0", "0-1", "0-2", "0-3", "30", "60", "90"}));
}

TYPED_TEST_P(RunLoopContract, CancelledTimersNeverFireEvenWhenCancelledInTheSameTurn) {
  RunLoop& loop = this->loop();
  std::vector<std::string> fired;
  RunLoop::TimerId second = 0, third = 0;
  loop.scheduleOnce(milliseconds(5), [&] {
    fired.push_back("first");
    loop.cancelTimer(second);  // due at the same time, right behind this one
    loop.cancelTimer(third);
  });
  second = loop.scheduleOnce(milliseconds(5), [&] { fired.push_back("second"); });
  third = loop.scheduleOnce(milliseconds(30), [&] { fired.push_back("third"); });
  RunLoop::TimerId early = loop.scheduleOnce(milliseconds(1), [&] { fired.push_back("early"); });
  loop.cancelTimer(early);
  loop.cancelTimer(early);    // twice: ignored
  loop.cancelTimer(987654);   // unknown: ignored
  this->h.letTimePass(milliseconds(50));
  EXPECT_EQ(fired, std::vector<std::string>{"first"});
}

TYPED_TEST_P(RunLoopContract, RepeatingTimerRepeatsUntilCancelledFromItsOwnCallback) {
  RunLoop& loop = this->loop();
  int beats = 0;
  int onceAfter = 0;
  RunLoop::TimerId id = 0;
  id = loop.scheduleRepeating(milliseconds(3), [&] {
    if (++beats == 3) {
      loop.cancelTimer(id);
      loop.scheduleOnce(milliseconds(10), [&] { ++onceAfter; });
    }
  });
  ASSERT_TRUE(this->h.runUntil([&] { return onceAfter == 1; }));
  this->h.letTimePass(milliseconds(20));
  EXPECT_EQ(beats, 3);
}

TYPED_TEST_P(RunLoopContract, PostedTasksRunInOrderOnTheLoopThreadFromAnyThread) {
  RunLoop& loop = this->loop();
  const auto loopThread = std::this_thread::get_id();
  constexpr int kThreads = 4, kPerThread = 200;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> offThread{0};
  int ran = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        loop.post([&, t, i] {
          if (std::this_thread::get_id() != loopThread) ++offThread;
          seen[t].push_back(i);
          ++ran;
        });
      }
    });
  }
  bool done = this->h.runUntil([&] { return ran == kThreads * kPerThread; });
  for (auto& th : threads) th.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(offThread.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    std::vector<int> want(kPerThread);
    for (int i = 0; i < kPerThread; ++i) want[i] = i;
    EXPECT_EQ(seen[t], want) << "thread " << t;
  }
}

TYPED_TEST_P(RunLoopContract, PostAndQuitFromAnotherThreadEndRun) {
  RunLoop& loop = this->loop();
  bool ran = false;
  std::thread poster([&] { loop.post([&] { ran = true; loop.quit(); }); });
  loop.run();  // returns once the posted task has quit it
  poster.join();
  EXPECT_TRUE(ran);

  std::thread quitter([&] { loop.quit(); });
  loop.run();  // returns, whether quit() came before or during run()
  quitter.join();
}

TYPED_TEST_P(RunLoopContract, ReadableFdIsServedUntilEndOfStream) {
  RunLoop& loop = this->loop();
  SocketPair pair;
  std::string got;
  bool eof = false;
  RunLoop::WatchId id = 0;
  id = loop.watchFd(pair.fd[0], RunLoop::kReadable, [&](unsigned ready) {
    EXPECT_EQ(ready, unsigned(RunLoop::kReadable));
    char buf[64];
    ssize_t n = ::read(pair.fd[0], buf, sizeof buf);
    if (n > 0) got.append(buf, n);
    if (n == 0) {
      eof = true;
      loop.unwatchFd(id);
    }
  });
  pair.send(1, "hello");
  ASSERT_TRUE(this->h.runUntil([&] { return got == "hello"; }));
  pair.send(1, " world");
  pair.closeEnd(1);
  ASSERT_TRUE(this->h.runUntil([&] { return eof; }));
  EXPECT_EQ(got, "hello world");
}

TYPED_TEST_P(RunLoopContract, SetWatchEventsPausesAndResumesAWatch) {
  RunLoop& loop = this->loop();
  SocketPair pair;
  int writable = 0, readable = 0;
  RunLoop::WatchId id = 0;
  id = loop.watchFd(pair.fd[0], RunLoop::kWritable, [&](unsigned ready) {
    if (ready & RunLoop::kWritable) {
      ++writable;
      loop.setWatchEvents(id, 0);  // pause from inside the handler
    }
    if (ready & RunLoop::kReadable) {
      ++readable;
      char buf[16];
      while (::read(pair.fd[0], buf, sizeof buf) > 0) {
      }
    }
  });
  ASSERT_TRUE(this->h.runUntil([&] { return writable == 1; }));
  pair.send(1, "x");               // readable now, but the watch is paused
  this->h.letTimePass(milliseconds(20));
  EXPECT_EQ(writable, 1);
  EXPECT_EQ(readable, 0);

  loop.setWatchEvents(id, RunLoop::kReadable);
  ASSERT_TRUE(this->h.runUntil([&] { return readable == 1; }));
  EXPECT_EQ(writable, 1);
  loop.setWatchEvents(id, RunLoop::kWritable);
  ASSERT_TRUE(this->h.runUntil([&] { return writable == 2; }));
  loop.unwatchFd(id);
  loop.unwatchFd(id);      // twice: ignored
  loop.unwatchFd(424242);  // unknown: ignored
}

TYPED_TEST_P(RunLoopContract, HandlerMayUnwatchItselfAndOtherReadyFds) {
  RunLoop& loop = this->loop();
  SocketPair a, b;
  int calls = 0;
  RunLoop::WatchId ida = 0, idb = 0;
  auto handler = [&](unsigned) {
    ++calls;
    loop.unwatchFd(ida);
    loop.unwatchFd(idb);
  };
  ida = loop.watchFd(a.fd[0], RunLoop::kReadable, handler);
  idb = loop.watchFd(b.fd[0], RunLoop::kReadable, handler);
  a.send(1, "a");
  b.send(1, "b");  // both ready in the same turn; data is never read
  ASSERT_TRUE(this->h.runUntil([&] { return calls > 0; }));
  this->h.letTimePass(milliseconds(20));
  EXPECT_EQ(calls, 1);

  // A handler that replaces its own watch with a new one on the same fd.
  int oldCalls = 0, newCalls = 0;
  RunLoop::WatchId idc = 0;
  idc = loop.watchFd(a.fd[0], RunLoop::kReadable, [&](unsigned) {
    ++oldCalls;
    loop.unwatchFd(idc);
    idc = loop.watchFd(a.fd[0], RunLoop::kReadable, [&](unsigned) {
      ++newCalls;
      loop.unwatchFd(idc);
    });
  });
  ASSERT_TRUE(this->h.runUntil([&] { return newCalls == 1; }));
  EXPECT_EQ(oldCalls, 1);
}

// Timers run on a monotonic clock: setting the wall clock (or a resume with a
// clock step) neither fires a pending timer early nor holds it back.
TYPED_TEST_P(RunLoopContract, WallClockStepDoesNotMovePendingTimers) {
  if (!WallClockStep::available()) GTEST_SKIP() << "runs under libfaketime only";
  RunLoop& loop = this->loop();
  bool farFired = false, nearFired = false;
  RunLoop::TimerId far = loop.scheduleOnce(milliseconds(5000), [&] { farFired = true; });
  {
    WallClockStep forward(std::chrono::hours(2));
    this->h.letTimePass(milliseconds(20));
    EXPECT_FALSE(farFired) << "a step forward fired a timer that is not due";
  }
  loop.cancelTimer(far);

  loop.scheduleOnce(milliseconds(30), [&] { nearFired = true; });
  WallClockStep back(std::chrono::hours(-2));
  EXPECT_TRUE(this->h.runUntil([&] { return nearFired; })) << "a step back held a due timer back";
}

REGISTER_TYPED_TEST_SUITE_P(RunLoopContract,
                            WallClockStepDoesNotMovePendingTimers,
                            TimersFireInDueOrderAndEqualDueTimesInSchedulingOrder,
                            CancelledTimersNeverFireEvenWhenCancelledInTheSameTurn,
                            RepeatingTimerRepeatsUntilCancelledFromItsOwnCallback,
                            PostedTasksRunInOrderOnTheLoopThreadFromAnyThread,
                            PostAndQuitFromAnotherThreadEndRun,
                            ReadableFdIsServedUntilEndOfStream,
                            SetWatchEventsPausesAndResumesAWatch,
                            HandlerMayUnwatchItselfAndOtherReadyFds);

}  // namespace zevo::testing
