#pragma once
// PosixRunLoop: a RunLoop over poll(2), for the headless launcher and for tests.
//
// Promises: everything RunLoop promises. post() and quit() may be called from any
// thread; an eventfd wakes a waiting poll. With ClockMode::kReal now() is the
// monotonic clock and sleepFor() really sleeps. With ClockMode::kVirtual now() starts at
// kVirtualEpoch and moves only through sleepFor() and the test interface below;
// timers fire when virtual time reaches them, never because real time passed, so
// an hour-long timer fires as soon as a test advances the clock by an hour.
//
// One turn of the loop: poll the watched fds (waiting at most until the next
// timer on a real clock, not at all when work is pending), run the handlers of the
// ready fds, run the tasks posted before the turn, then fire the due timers.
// A watch whose fd was closed behind its back (POLLNVAL) is paused and its handler
// called once with its events, so its owner sees the failure and can unwatch.
//
// Requires: all members except post() and quit() are called on the thread that
// created the loop; run() is not re-entered; callbacks do not throw (an exception
// leaving a callback leaves the loop and the remaining work of the turn undone).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "launcher/platform/run_loop.h"
#include "launcher/platform/timer_queue.h"

namespace zevo {

class PosixRunLoop final : public RunLoop {
 public:
  enum class ClockMode { kReal, kVirtual };
  // Where a virtual clock starts (a monotonic time point, not a date).
  static constexpr TimePoint kVirtualEpoch{std::chrono::seconds{1704067200}};
  // runUntilIdle() gives up after this many busy turns (an fd that stays ready).
  static constexpr int kMaxIdleTurns = 1000;

  explicit PosixRunLoop(ClockMode mode = ClockMode::kReal);
  ~PosixRunLoop() override;
  PosixRunLoop(const PosixRunLoop&) = delete;
  PosixRunLoop& operator=(const PosixRunLoop&) = delete;

  TimerId scheduleOnce(Duration delay, Task task) override;
  TimerId scheduleRepeating(Duration interval, Task task) override;
  void cancelTimer(TimerId id) override;
  WatchId watchFd(int fd, unsigned events, FdHandler handler) override;
  void setWatchEvents(WatchId id, unsigned events) override;
  void unwatchFd(WatchId id) override;
  void post(Task task) override;
  TimePoint now() const override;
  void sleepFor(Duration d) override;
  void run() override;
  void quit() override;

  // ---- Test interface (loop thread only). None of these consumes a quit().

  // Runs turns without waiting until one finds nothing to do: no ready fd, no
  // posted task, no due timer. Virtual time does not move. False when it gave up
  // after kMaxIdleTurns busy turns.
  bool runUntilIdle();
  // Virtual clock only: moves time forward by `d`, stopping at each timer's due
  // time in due order to fire it, and serving ready fds and posted tasks (with
  // zero-timeout polls) before and after each stop.
  void advanceBy(Duration d);
  void advanceTo(TimePoint t);
  // Serves fds and posted tasks, waiting in short real polls, and fires timers as
  // they fall due on the loop's clock (a virtual clock does not move) until `done`
  // answers true or `realTimeout` of real time has passed. Returns done().
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds realTimeout);

  ClockMode clockMode() const { return mode_; }
  bool quitRequested() const { return quit_.load(); }
  std::size_t pendingTimerCount() const { return timers_.size(); }
  std::optional<TimePoint> nextTimerDue() const { return timers_.nextDue(); }
  std::size_t watchCount() const { return watches_.size(); }

 private:
  struct Watch {
    int fd;
    unsigned events;
    std::shared_ptr<FdHandler> handler;
  };

  // One turn; waits at most `maxWait` (negative: no limit but the next timer).
  // Returns whether any callback ran or any fd was ready.
  bool turn(std::chrono::milliseconds maxWait);
  bool stopping() const { return inRun_ && quit_.load(); }
  void wake();
  void drainWake();
  bool hasPosted();

  const ClockMode mode_;
  TimePoint virtualNow_ = kVirtualEpoch;
  TimerQueue timers_;
  std::map<WatchId, Watch> watches_;
  WatchId nextWatchId_ = 1;
  int wakeFd_ = -1;
  bool inRun_ = false;
  std::atomic<bool> quit_{false};

  std::mutex postedMutex_;
  std::deque<Task> posted_;
};

}  // namespace zevo
