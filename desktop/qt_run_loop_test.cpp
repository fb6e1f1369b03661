// The RunLoop contract on QtRunLoop (offscreen, no display needed).

#include "desktop/qt_run_loop.h"


#include <cstdlib>

#include "launcher/platform/testing/run_loop_contract.h"

namespace zevo::testing {
namespace {

// Adapts QtRunLoop to what the shared contract suite asks of a loop: access to it, running until a
// condition holds, and letting real time pass.
class QtHarness {
 public:
  RunLoop& loop() { return loop_; }
  bool runUntil(const std::function<bool()>& done) { return runRealLoopUntil(loop_, done); }
  void letTimePass(RunLoop::Duration d) {
    // The loop keeps running while the time passes, so timers and posts are still served.
    const auto end = std::chrono::steady_clock::now() + d;
    runRealLoopUntil(loop_, [&] { return std::chrono::steady_clock::now() >= end; });
  }

 private:
  QtRunLoop loop_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, RunLoopContract, ::testing::Types<QtHarness>);

}  // namespace
}  // namespace zevo::testing
