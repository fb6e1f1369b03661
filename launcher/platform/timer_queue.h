#pragma once
// TimerQueue: the one-shot and repeating timers of a run loop, kept in due order.
//
// Promises: fireDue() runs the timers that are due, earliest first, equal due
// times in the order they were added; every timer is looked up afresh before it
// runs, so a timer cancelled by an earlier callback of the same call never runs;
// timers added or rescheduled while fireDue() runs wait for the next call, so a
// callback that schedules itself with no delay cannot starve the loop.
// A repeating timer is due again one interval after its last due time; when that
// is already past (a real clock that fell behind) the missed beats are dropped
// and it is due one interval from `now`. Intervals below 1 ms count as 1 ms.
// Requires: used from one thread (the loop's); callbacks do not throw.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "launcher/platform/run_loop.h"

namespace zevo {

class TimerQueue {
 public:
  using TimePoint = RunLoop::TimePoint;
  using Duration = RunLoop::Duration;
  using Task = RunLoop::Task;
  using TimerId = RunLoop::TimerId;

  // Adds a timer first due at `due`; `interval` > 0 makes it repeat.
  TimerId add(TimePoint due, Duration interval, Task task);
  // Unknown, finished or already cancelled ids are ignored.
  void cancel(TimerId id);

  // The earliest due time, or nothing when no timer is pending.
  std::optional<TimePoint> nextDue() const;
  std::size_t size() const { return timers_.size(); }

  // Runs every timer due at or before `now` (see above) and returns how many ran.
  // `stop` is asked before each one; when it answers true the rest stay pending.
  std::size_t fireDue(TimePoint now, const std::function<bool()>& stop = {});

 private:
  struct Timer {
    TimePoint due;
    std::uint64_t seq;
    Duration interval;  // zero: one-shot
    std::shared_ptr<Task> task;
  };
  using Key = std::pair<TimePoint, std::uint64_t>;  // due, then order of adding

  std::unordered_map<TimerId, Timer> timers_;
  std::map<Key, TimerId> order_;
  TimerId nextId_ = 1;
  std::uint64_t nextSeq_ = 0;
};

}  // namespace zevo
