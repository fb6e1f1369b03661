/*
 * Keeps each timer in two maps: by id, where its task lives, and by due time and sequence number,
 * where the next one to fire comes first. Adding, cancelling, rescheduling and firing change both,
 * so every pending id has exactly one key.
 */
#include "launcher/platform/timer_queue.h"

#include <algorithm>

namespace zevo {

TimerQueue::TimerId TimerQueue::add(TimePoint due, Duration interval, Task task) {
  const TimerId id = nextId_++;
  if (interval < Duration::zero()) interval = Duration::zero();
  Timer timer{due, nextSeq_++, interval, std::make_shared<Task>(std::move(task))};
  order_.emplace(Key{timer.due, timer.seq}, id);
  timers_.emplace(id, std::move(timer));
  return id;
}

void TimerQueue::cancel(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  order_.erase(Key{it->second.due, it->second.seq});
  timers_.erase(it);
}

std::optional<TimerQueue::TimePoint> TimerQueue::nextDue() const {
  if (order_.empty()) return std::nullopt;
  return order_.begin()->first.first;
}

std::size_t TimerQueue::fireDue(TimePoint now, const std::function<bool()>& stop) {
  const std::uint64_t bound = nextSeq_;  // timers added from here on wait
  std::size_t fired = 0;
  for (;;) {
    // Searches from the front each time, because the last callback may have changed the map.
    auto pos = order_.begin();
    while (pos != order_.end() && pos->first.first <= now && pos->first.second >= bound) ++pos;
    if (pos == order_.end() || pos->first.first > now) break;
    if (stop && stop()) break;

    const TimerId id = pos->second;
    order_.erase(pos);
    auto it = timers_.find(id);
    // This second reference keeps the task alive while it runs, even if it cancels its own timer.
    std::shared_ptr<Task> task = it->second.task;
    if (it->second.interval > Duration::zero()) {
      const Duration interval = std::max(it->second.interval, Duration(1));
      TimePoint next = it->second.due + interval;
      // With due 100 and interval 10, now 105 gives 110, but now 125 gives 135.
      if (next <= now) next = now + interval;
      it->second.due = next;
      it->second.seq = nextSeq_++;
      order_.emplace(Key{next, it->second.seq}, id);
    } else {
      timers_.erase(it);
    }
    ++fired;
    (*task)();  // may cancel or add timers, including this one
  }
  return fired;
}

}  // namespace zevo
