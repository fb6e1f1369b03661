/*
 * Runs timers, descriptor watches and posted tasks on one thread through Qt's event loop. Timers
 * wait in a queue, and one QTimer is armed again for the earliest after each change; watches are
 * looked up by id whenever a notifier fires, so a stale signal finds nothing. A quit request is
 * kept in an atomic flag, which lets it arrive before run() or from another thread.
 */
#include "desktop/qt_run_loop.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <thread>
#include <utility>

namespace zevo {

QtRunLoop::QtRunLoop() : context_(std::make_unique<QObject>()) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, context_.get(), [this] { onTimer(); });
}

// Deleting a notifier also takes it out of context_'s children, so context_ does not delete it
// again.
QtRunLoop::~QtRunLoop() {
  timer_.stop();
  for (auto& [id, w] : watches_) {
    delete w.read;
    delete w.write;
  }
  // context_ goes last: its queued tasks are dropped with it.
}

RunLoop::TimerId QtRunLoop::scheduleOnce(Duration delay, Task task) {
  // A negative delay counts as zero. Even then the task runs from the event loop, not inside this
  // call.
  TimerId id = timers_.add(now() + std::max(delay, Duration::zero()), Duration::zero(),
                           std::move(task));
  armTimer();
  return id;
}

RunLoop::TimerId QtRunLoop::scheduleRepeating(Duration interval, Task task) {
  // A zero interval would leave the timer due again at the same instant, so it is raised to the
  // smallest step of Duration.
  interval = std::max(interval, Duration(1));
  TimerId id = timers_.add(now() + interval, interval, std::move(task));
  armTimer();
  return id;
}

void QtRunLoop::cancelTimer(TimerId id) {
  timers_.cancel(id);
  armTimer();
}

void QtRunLoop::armTimer() {
  // Tasks may add or cancel timers while onTimer() is firing; arming once afterwards covers all of
  // those changes.
  if (firing_) return;  // onTimer() re-arms when it is done
  auto due = timers_.nextDue();
  if (!due) {
    timer_.stop();
    return;
  }
  // Rounding up avoids waking too early: with 0.4 ms left, rounding down would give 0 ms and wake
  // before the timer is due.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now());
  // An overdue timer gives 0, and the 24-hour limit (86,400,000 ms) fits in an int. A timer 30
  // hours away wakes the loop after 24 with nothing due and is armed again for the other 6.
  timer_.start(static_cast<int>(std::clamp<long long>(wait.count(), 0, 24LL * 3600 * 1000)));
}

void QtRunLoop::onTimer() {
  firing_ = true;
  // The second argument turns true once quit() has been called during a run().
  timers_.fireDue(now(), [this] { return quit_.load() && loop_ != nullptr; });
  firing_ = false;
  armTimer();
}

RunLoop::WatchId QtRunLoop::watchFd(int fd, unsigned events, FdHandler handler) {
  const WatchId id = nextWatchId_++;
  Watch w;
  w.events = events & (kReadable | kWritable);
  w.handler = std::make_shared<FdHandler>(std::move(handler));
  w.read = new QSocketNotifier(fd, QSocketNotifier::Read, context_.get());
  w.write = new QSocketNotifier(fd, QSocketNotifier::Write, context_.get());
  QObject::connect(w.read, &QSocketNotifier::activated, context_.get(),
                   [this, id] { onNotifier(id, kReadable); });
  QObject::connect(w.write, &QSocketNotifier::activated, context_.get(),
                   [this, id] { onNotifier(id, kWritable); });
  // Qt creates notifiers enabled. Without this an unwanted write notifier would fire constantly on
  // a socket that can take data.
  applyEvents(w);
  watches_.emplace(id, std::move(w));
  return id;
}

void QtRunLoop::applyEvents(Watch& w) {
  w.read->setEnabled((w.events & kReadable) != 0);
  w.write->setEnabled((w.events & kWritable) != 0);
}

void QtRunLoop::setWatchEvents(WatchId id, unsigned events) {
  auto it = watches_.find(id);
  if (it == watches_.end()) return;
  it->second.events = events & (kReadable | kWritable);
  applyEvents(it->second);
}

void QtRunLoop::unwatchFd(WatchId id) {
  auto it = watches_.find(id);
  if (it == watches_.end()) return;
  // The notifier may be the one whose signal is being delivered: disable it now
  // (so a new watch on the same fd does not clash) and delete it later.
  for (QSocketNotifier* n : {it->second.read, it->second.write}) {
    n->setEnabled(false);
    n->disconnect();
    n->deleteLater();
  }
  watches_.erase(it);
}

void QtRunLoop::onNotifier(WatchId id, unsigned event) {
  auto it = watches_.find(id);
  // An earlier handler may have removed this watch or switched the event off since the signal was
  // raised.
  if (it == watches_.end() || (it->second.events & event) == 0) return;
  // This copy keeps the handler alive if it calls unwatchFd() on its own watch, which erases the
  // map entry.
  std::shared_ptr<FdHandler> handler = it->second.handler;
  (*handler)(event);
}

void QtRunLoop::post(Task task) {
  QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
}

RunLoop::TimePoint QtRunLoop::now() const { return Clock::now(); }

void QtRunLoop::sleepFor(Duration d) {
  if (d > Duration::zero()) std::this_thread::sleep_for(d);
}

void QtRunLoop::run() {
  // Reading and clearing in one step uses up the early quit, so the next run() runs normally.
  if (quit_.exchange(false)) return;  // quit() came before run()
  QEventLoop loop;
  loop_ = &loop;
  loop.exec();
  loop_ = nullptr;
  quit_.store(false);
}

void QtRunLoop::quit() {
  quit_.store(true);
  if (context_->thread() == QThread::currentThread()) {
    // With no loop running, only the flag stays set, and the next run() returns at once.
    if (loop_) loop_->exit();
    return;
  }
  QMetaObject::invokeMethod(context_.get(), [this] {
    // Checked again on the loop's thread, as that run may have ended before this call was
    // delivered.
    if (loop_ && quit_.load()) loop_->exit();
  }, Qt::QueuedConnection);
}

}  // namespace zevo
