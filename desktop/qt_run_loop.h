#pragma once
// QtRunLoop: the RunLoop of the Qt front end, over Qt's event loop.
//
// Promises: everything RunLoop promises. Timers are kept in due order by one
// TimerQueue and served by a single precise QTimer armed for the earliest one, so
// ordering and cancellation behave exactly as on PosixRunLoop. Fd watches are
// QSocketNotifiers (one for reading, one for writing, each enabled as the watch's
// events say). post() queues the task onto the loop's thread through Qt's event
// queue and may be called from any thread; quit() too. now() is the monotonic clock
// and sleepFor() a real blocking sleep. run() runs a QEventLoop until quit(), so it
// also serves every widget of the application; QCoreApplication::exit() ends it too.
// A quit() from another thread takes effect after the tasks already posted.
//
// Requires: a QCoreApplication (or QApplication) exists; the loop is created, used
// and destroyed on the thread that runs it (except post() and quit()); callbacks
// do not throw. Tasks still queued when the loop is destroyed are dropped.

#include <QObject>
#include <QTimer>

#include <atomic>
#include <map>
#include <memory>

#include "launcher/platform/run_loop.h"
#include "launcher/platform/timer_queue.h"

class QEventLoop;
class QSocketNotifier;

namespace zevo {

class QtRunLoop final : public RunLoop {
 public:
  QtRunLoop();
  ~QtRunLoop() override;
  QtRunLoop(const QtRunLoop&) = delete;
  QtRunLoop& operator=(const QtRunLoop&) = delete;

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

 private:
  struct Watch {
    unsigned events = 0;
    std::shared_ptr<FdHandler> handler;
    QSocketNotifier* read = nullptr;   // owned by context_
    QSocketNotifier* write = nullptr;  // owned by context_
  };

  void onTimer();
  void armTimer();
  void onNotifier(WatchId id, unsigned event);
  void applyEvents(Watch& w);

  std::unique_ptr<QObject> context_;  // lives on the loop's thread; receives posts
  QTimer timer_;
  TimerQueue timers_;
  bool firing_ = false;
  std::map<WatchId, Watch> watches_;
  WatchId nextWatchId_ = 1;
  QEventLoop* loop_ = nullptr;
  std::atomic<bool> quit_{false};
};

}  // namespace zevo
