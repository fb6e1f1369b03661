#pragma once
// RefusalLog: keeps the lines about refused connections from flooding the log.
// Anyone on the machine can open connections to the link as fast as they like;
// each refusal would otherwise add its lines to the log file, the log window and
// the system log.
//
// Promises: mayLog() says yes to the first refusal and then to none for a second;
// the refusals it turned away in that second are counted and logged as one line
// when the second is over ("%d more connections were refused in the last
// second"), and while they keep coming that count line is all there is, once a
// second. After a quiet second the next refusal is logged in full again.
// Requires: the loop's thread; `loop` and `log` outlive it.

#include <cstddef>

#include "launcher/platform/run_loop.h"

namespace zevo {

class Log;

class RefusalLog {
 public:
  static constexpr RunLoop::Duration kInterval = std::chrono::seconds(1);

  RefusalLog(RunLoop& loop, Log& log) : loop_(loop), log_(log) {}
  ~RefusalLog();
  RefusalLog(const RefusalLog&) = delete;
  RefusalLog& operator=(const RefusalLog&) = delete;

  // One refusal: true when its lines may be logged now; false when it has been
  // counted instead.
  bool mayLog();

 private:
  void startInterval();
  void endOfInterval();

  RunLoop& loop_;
  Log& log_;
  RunLoop::TimerId timer_ = 0;  // the end of the current second, 0 when quiet
  std::size_t counted_ = 0;     // refusals not logged in the current second
};

}  // namespace zevo
