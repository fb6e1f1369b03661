// The RunLoop contract on PosixRunLoop, with its real clock and its virtual clock.

#include "launcher/platform/posix_run_loop.h"
#include "launcher/platform/testing/run_loop_contract.h"

namespace zevo::testing {
namespace {

class PosixRealHarness {
 public:
  RunLoop& loop() { return loop_; }
  bool runUntil(const std::function<bool()>& done) {
    return loop_.runUntil(done, milliseconds(10000));
  }
  void letTimePass(RunLoop::Duration d) {
    const auto end = std::chrono::steady_clock::now() + d;
    loop_.runUntil([&] { return std::chrono::steady_clock::now() >= end; }, d + milliseconds(1));
  }

 private:
  PosixRunLoop loop_{PosixRunLoop::ClockMode::kReal};
};

class PosixVirtualHarness {
 public:
  RunLoop& loop() { return loop_; }
  // Serves real events in short slices; when they bring nothing, jumps the clock
  // to the next timer, so waiting on timers costs no real time.
  bool runUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(10000);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      if (loop_.runUntil(done, milliseconds(2))) break;
      if (auto due = loop_.nextTimerDue()) loop_.advanceTo(*due);
    }
    return done();
  }
  void letTimePass(RunLoop::Duration d) { loop_.advanceBy(d); }

 private:
  PosixRunLoop loop_{PosixRunLoop::ClockMode::kVirtual};
};

using Harnesses = ::testing::Types<PosixRealHarness, PosixVirtualHarness>;
INSTANTIATE_TYPED_TEST_SUITE_P(Posix, RunLoopContract, Harnesses);

}  // namespace
}  // namespace zevo::testing
