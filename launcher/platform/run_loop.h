#pragma once
// RunLoop: the launcher's single-threaded main loop.
//
// Promises: timers fire on the loop's thread in due order (equal due times in the
// order they were scheduled); a cancelled timer never fires again, even when it is
// cancelled from inside another callback of the same turn; fd handlers run on the
// loop's thread while their fd is ready for one of the watched events; tasks given
// to post() run on the loop's thread in the order they were posted.
// Requires: every member except post() and quit() is called on the loop's thread.
// Callbacks may schedule, cancel, watch and unwatch freely, including themselves.

#include <chrono>
#include <cstdint>
#include <functional>

namespace zevo {

class RunLoop {
 public:
  // Timers are keyed on a monotonic clock: setting the wall clock, or a resume
  // from suspend with a clock step, never moves a pending timer. Dates shown to
  // people come from the Clock interface (clock.h), never from here.
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  using Duration = std::chrono::milliseconds;
  using Task = std::function<void()>;
  using TimerId = std::uint64_t;  // never 0
  using WatchId = std::uint64_t;  // never 0

  enum FdEvent : unsigned { kReadable = 1u, kWritable = 2u };
  // Called with the subset of the watched events that are ready (kReadable also
  // covers hang-up and error, so that a read can see the end of the stream).
  using FdHandler = std::function<void(unsigned ready)>;

  virtual ~RunLoop() = default;

  // Runs `task` once, `delay` from now.
  virtual TimerId scheduleOnce(Duration delay, Task task) = 0;
  // Runs `task` every `interval`, the first time one interval from now.
  virtual TimerId scheduleRepeating(Duration interval, Task task) = 0;
  // Cancels a timer; unknown, finished or already cancelled ids are ignored.
  virtual void cancelTimer(TimerId id) = 0;

  // Watches `fd` for the given FdEvent bits (0 pauses the watch).
  virtual WatchId watchFd(int fd, unsigned events, FdHandler handler) = 0;
  virtual void setWatchEvents(WatchId id, unsigned events) = 0;
  // Stops watching; unknown ids are ignored. Does not close the fd.
  virtual void unwatchFd(WatchId id) = 0;

  // Thread-safe: queues `task` to run on the loop's thread.
  virtual void post(Task task) = 0;

  // Current time of the loop's monotonic clock (or virtual time in tests).
  virtual TimePoint now() const = 0;
  // Blocks the loop's thread for `d`; nothing of the loop runs meanwhile.
  // On a virtual clock this advances the clock by `d` without waiting.
  virtual void sleepFor(Duration d) = 0;

  // Serves events until quit() is called.
  virtual void run() = 0;
  // Thread-safe: makes run() return after the current callback.
  virtual void quit() = 0;
};

}  // namespace zevo
