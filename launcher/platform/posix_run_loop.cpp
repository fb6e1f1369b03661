/*
 * Drives fd handlers, posted tasks and timers from one poll call per turn(). run(),
 * runUntilIdle(), advanceTo() and runUntil() all repeat turn() and differ in how long it may wait,
 * when they stop and whether they move the virtual clock. Other threads touch only the posted
 * queue, under its mutex, the atomic quit flag and the eventfd that wakes poll; the rest belongs
 * to the loop's thread and has no lock.
 */
#include "launcher/platform/posix_run_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace zevo {

namespace {

// Rounds up so that poll does not return before the timer is due: 3.2 ms becomes 4. Rounding down
// would end in a burst of zero-timeout polls just before the due time.
std::chrono::milliseconds ceilMs(RunLoop::Clock::duration d) {
  return std::chrono::ceil<std::chrono::milliseconds>(d);
}

}  // namespace

PosixRunLoop::PosixRunLoop(ClockMode mode) : mode_(mode) {
  // Non-blocking, so that drainWake() cannot hang on a zero counter nor wake() on a full one.
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

PosixRunLoop::~PosixRunLoop() { ::close(wakeFd_); }

RunLoop::TimerId PosixRunLoop::scheduleOnce(Duration delay, Task task) {
  return timers_.add(now() + std::max(delay, Duration::zero()), Duration::zero(), std::move(task));
}

RunLoop::TimerId PosixRunLoop::scheduleRepeating(Duration interval, Task task) {
  // At least 1 ms, which keeps a repeating timer apart from the zero interval of scheduleOnce()
  // and lets advanceTo() get past it.
  interval = std::max(interval, Duration(1));
  return timers_.add(now() + interval, interval, std::move(task));
}

void PosixRunLoop::cancelTimer(TimerId id) { timers_.cancel(id); }

RunLoop::WatchId PosixRunLoop::watchFd(int fd, unsigned events, FdHandler handler) {
  const WatchId id = nextWatchId_++;
  watches_.emplace(id, Watch{fd, events & (kReadable | kWritable),
                             std::make_shared<FdHandler>(std::move(handler))});
  return id;
}

void PosixRunLoop::setWatchEvents(WatchId id, unsigned events) {
  auto it = watches_.find(id);
  if (it != watches_.end()) it->second.events = events & (kReadable | kWritable);
}

void PosixRunLoop::unwatchFd(WatchId id) { watches_.erase(id); }

void PosixRunLoop::post(Task task) {
  {
    std::lock_guard<std::mutex> lock(postedMutex_);
    posted_.push_back(std::move(task));
  }
  wake();
}

RunLoop::TimePoint PosixRunLoop::now() const {
  return mode_ == ClockMode::kVirtual ? virtualNow_ : Clock::now();
}

void PosixRunLoop::sleepFor(Duration d) {
  if (d <= Duration::zero()) return;
  if (mode_ == ClockMode::kVirtual) {
    virtualNow_ += d;
  } else {
    std::this_thread::sleep_for(d);
  }
}

void PosixRunLoop::run() {
  // stopping() is true only while this is set, so the test interface ignores a pending quit. A
  // quit() made before run() makes it return without a turn; the flag is cleared on the way out,
  // so the next run() starts afresh.
  inRun_ = true;
  while (!quit_.load()) turn(std::chrono::milliseconds(-1));
  inRun_ = false;
  quit_.store(false);
}

void PosixRunLoop::quit() {
  // Stored before the wake, so that the woken loop already sees it.
  quit_.store(true);
  wake();
}

void PosixRunLoop::wake() {
  const std::uint64_t one = 1;
  // EAGAIN means the counter is already non-zero: the loop wakes anyway.
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void PosixRunLoop::drainWake() {
  // One read takes the whole counter and resets it to zero, so several wakes collapse into one.
  std::uint64_t value;
  [[maybe_unused]] ssize_t n = ::read(wakeFd_, &value, sizeof value);
}

bool PosixRunLoop::hasPosted() {
  std::lock_guard<std::mutex> lock(postedMutex_);
  return !posted_.empty();
}

bool PosixRunLoop::turn(std::chrono::milliseconds maxWait) {
  // How long poll may wait.
  int timeoutMs = maxWait.count() < 0 ? -1 : static_cast<int>(maxWait.count());
  // A post() arriving after this check still ends the poll, because its write makes the eventfd
  // readable.
  if (hasPosted() || stopping()) timeoutMs = 0;
  if (auto due = timers_.nextDue(); due && timeoutMs != 0) {
    const TimePoint t = now();
    if (*due <= t) {
      timeoutMs = 0;
    } else if (mode_ == ClockMode::kReal) {
      // With maxWait 10 ms and a timer due in 3.2 ms, poll waits 4 ms. On a virtual clock a future
      // timer does not shorten the wait, since real waiting brings it no nearer.
      const auto untilDue = std::min<long long>(ceilMs(*due - t).count(),
                                                std::numeric_limits<int>::max());
      if (timeoutMs < 0 || untilDue < timeoutMs) timeoutMs = static_cast<int>(untilDue);
    }
  }

  std::vector<pollfd> fds;
  std::vector<WatchId> ids;
  fds.reserve(watches_.size() + 1);
  ids.reserve(watches_.size());
  // The wake fd takes index 0, so fds[i] belongs to ids[i - 1]. Paused watches are left out of
  // both vectors to keep that pairing.
  fds.push_back(pollfd{wakeFd_, POLLIN, 0});
  for (const auto& [id, w] : watches_) {
    if (w.events == 0) continue;
    short ev = 0;
    if (w.events & kReadable) ev |= POLLIN;
    if (w.events & kWritable) ev |= POLLOUT;
    fds.push_back(pollfd{w.fd, ev, 0});
    ids.push_back(id);
  }

  int n = ::poll(fds.data(), fds.size(), timeoutMs);
  if (n < 0) {
    if (errno == EINTR) return false;
    throw std::system_error(errno, std::generic_category(), "poll");
  }
  bool busy = false;
  if (fds[0].revents != 0) drainWake();

  // Ready fds. Each watch is looked up again: an earlier handler may have
  // unwatched or paused it.
  for (std::size_t i = 1; i < fds.size() && n > 0; ++i) {
    const short rev = fds[i].revents;
    if (rev == 0) continue;
    busy = true;
    // The fd stays ready, so the next turn's poll reports it again.
    if (stopping()) return true;
    auto it = watches_.find(ids[i - 1]);
    if (it == watches_.end()) continue;
    unsigned ready = 0;
    if (rev & POLLNVAL) {
      ready = it->second.events;
      // Poll would return at once on every turn for a closed fd. Cleared before the handler runs,
      // so a change the handler makes to the watch stands.
      it->second.events = 0;
    } else {
      if (rev & (POLLIN | POLLHUP | POLLERR)) ready |= kReadable;
      if (rev & (POLLOUT | POLLERR | POLLHUP)) ready |= kWritable;
      // Poll reports hang-up and error unasked, and an earlier handler may have narrowed the
      // events, so only what is watched now is passed on.
      ready &= it->second.events;
    }
    if (ready == 0) continue;
    // This copy keeps the function alive while it runs, even if it unwatches itself and so erases
    // the map entry.
    std::shared_ptr<FdHandler> handler = it->second.handler;
    (*handler)(ready);
  }

  // Tasks posted before this point; later ones wait for the next turn.
  std::deque<Task> tasks;
  {
    std::lock_guard<std::mutex> lock(postedMutex_);
    tasks.swap(posted_);
  }
  while (!tasks.empty()) {
    if (stopping()) {
      std::lock_guard<std::mutex> lock(postedMutex_);
      // Put back at the front to keep posting order: with 2 and 3 left over and 4 posted
      // meanwhile, the queue becomes 2, 3, 4.
      posted_.insert(posted_.begin(), std::make_move_iterator(tasks.begin()),
                     std::make_move_iterator(tasks.end()));
      return true;
    }
    Task task = std::move(tasks.front());
    tasks.pop_front();
    busy = true;
    task();
  }

  // The time is read here, not at the start of the turn, so timers that fell due while handlers
  // and tasks ran are included.
  if (timers_.fireDue(now(), [this] { return stopping(); }) > 0) busy = true;
  return busy;
}

bool PosixRunLoop::runUntilIdle() {
  for (int i = 0; i < kMaxIdleTurns; ++i) {
    if (!turn(std::chrono::milliseconds(0))) return true;
  }
  return false;
}

void PosixRunLoop::advanceBy(Duration d) { advanceTo(now() + std::max(d, Duration::zero())); }

void PosixRunLoop::advanceTo(TimePoint target) {
  if (mode_ != ClockMode::kVirtual) {
    throw std::logic_error("PosixRunLoop::advanceTo needs a virtual clock");
  }
  // Work already pending may schedule timers that fall before the target, so it runs before the
  // first due time is looked up.
  runUntilIdle();
  for (;;) {
    auto due = timers_.nextDue();
    if (!due || *due > target) break;
    // A callback that called sleepFor() may have carried the clock past this due time or past the
    // target; neither assignment may turn it back.
    if (*due > virtualNow_) virtualNow_ = *due;
    runUntilIdle();
  }
  if (virtualNow_ < target) virtualNow_ = target;
  runUntilIdle();
}

bool PosixRunLoop::runUntil(const std::function<bool()>& done,
                            std::chrono::milliseconds realTimeout) {
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + realTimeout;
  // Short slices make sure done() is asked again even when nothing wakes poll.
  constexpr std::chrono::milliseconds kSlice(10);
  while (!done()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now());
    if (left <= std::chrono::milliseconds::zero()) return done();
    turn(std::min(left, kSlice));
  }
  return true;
}

}  // namespace zevo
