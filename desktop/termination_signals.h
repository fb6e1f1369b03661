#pragma once
// TerminationSignals: turns SIGTERM and SIGINT into a call on the run loop's
// thread, so the launcher ends through its normal termination. The signal handler
// only writes one byte to a pipe; everything else runs from the loop.

#include <functional>

#include "launcher/platform/run_loop.h"

namespace zevo {

class TerminationSignals {
 public:
  TerminationSignals(RunLoop& loop, std::function<void()> onSignal);
  ~TerminationSignals();  // restores the default handlers

 private:
  RunLoop& loop_;
  RunLoop::WatchId watch_ = 0;
  std::function<void()> onSignal_;
};

}  // namespace zevo
