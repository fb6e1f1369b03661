#pragma once
// SleepHookRunLoop: a RunLoop that hands everything to another loop and, after each
// of its blocking sleeps, records how long it was and calls `onSleep` - so that a
// test can act "during" a wait of the code under test (e.g. give a real process the
// real time it needs to quit while the launcher waits on a virtual clock).
// Requires: `inner` outlives it; the thread of `inner`.

#include <functional>
#include <vector>

#include "launcher/platform/run_loop.h"

namespace zevo::testing {

class SleepHookRunLoop final : public RunLoop {
 public:
  explicit SleepHookRunLoop(RunLoop& inner) : inner_(inner) {}

  TimerId scheduleOnce(Duration d, Task t) override { return inner_.scheduleOnce(d, std::move(t)); }
  TimerId scheduleRepeating(Duration d, Task t) override { return inner_.scheduleRepeating(d, std::move(t)); }
  void cancelTimer(TimerId id) override { inner_.cancelTimer(id); }
  WatchId watchFd(int fd, unsigned e, FdHandler h) override { return inner_.watchFd(fd, e, std::move(h)); }
  void setWatchEvents(WatchId id, unsigned e) override { inner_.setWatchEvents(id, e); }
  void unwatchFd(WatchId id) override { inner_.unwatchFd(id); }
  void post(Task t) override { inner_.post(std::move(t)); }
  TimePoint now() const override { return inner_.now(); }
  void sleepFor(Duration d) override {
    inner_.sleepFor(d);
    sleeps.push_back(d);
    if (onSleep) onSleep();
  }
  void run() override { inner_.run(); }
  void quit() override { inner_.quit(); }

  std::vector<Duration> sleeps;  // every sleepFor, in order
  std::function<void()> onSleep;

 private:
  RunLoop& inner_;
};

}  // namespace zevo::testing
