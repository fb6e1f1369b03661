// Capture-source cameras created, run and destroyed while their sources' threads
// deliver frames, read and popped on the VM thread meanwhile. Run under
// ThreadSanitizer too (label "threaded"); AddressSanitizer catches any frame
// that reached a freed camera or channel.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "webcam/camera_table.h"
#include "webcam/module_state.h"
#include "webcam/testing/fake_capture_source.h"
#include "webcam/testing/plugin_session.h"
#include "webcam/webcam_capture_source.h"
#include "webcam/webcam_factory.h"

using Vesto::testing::FakeSourceState;
using Vesto::testing::PluginSession;

namespace {

// Drives capture-source cameras through the plug-in's primitives on the test thread while a fake
// source delivers frames from a thread of its own. SetUp replaces the webcam factory, so a camera
// made by a primitive gets a finder over the shared `state`, through which the tests steer and
// watch the source. The tests then compare semaphore signals and lent buffers around each
// destruction. The factory captures the fixture, so TearDown has to take it out again before the
// fixture goes. The last test removes the fake and runs two synthetic cameras on one channel.
class CaptureThreadedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state->ownThread = true;
    Vesto::setWebcamFactory([this](const char* uid, const Vesto::WebcamParams& p, Vesto::BufferPool2& pool,
                                   boost::weak_ptr<Vesto::FeedbackChannel> ch) -> std::unique_ptr<Vesto::Webcam> {
      return std::make_unique<Vesto::WebcamCaptureSource>(uid, p, pool, std::move(ch),
                                                          Vesto::testing::fakeSourceFinder(state));
    });
  }
  void TearDown() override {
    Vesto::setWebcamFactory(nullptr);
    ::unsetenv("VWEBCAM_SYNTHETIC_CAMERAS");
  }

  sqInt params(int32_t width, int32_t height, double fps) { return s.params(1, width, height, fps); }
  // Reads and pops events until the semaphore has had `n` signals.
  bool serveUntil(sqInt handle, sqInt semaphore, long n) {
    // `n` is a total since the session began, so callers add to a count they read earlier. The
    // deadline turns missing frames into a failed test instead of a hang.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (testvm_semaphore_signals(s.vm(), semaphore) < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Draining here makes room in the channel; a full one drops frames without a signal, and the
      // count would stop rising.
      s.drainEvents(handle);
      std::this_thread::yield();
    }
    return true;
  }

  // Declared before the session, so it is destroyed after it.
  std::shared_ptr<FakeSourceState> state = std::make_shared<FakeSourceState>();
  PluginSession s{nullptr};
};

TEST_F(CaptureThreadedTest, CreateRunDestroyCyclesWhileFramesArrive) {
  sqInt handle = s.feedbackChannel(2);
  // A baseline rather than zero, because the pool is global to the module.
  int64_t inUse = Vesto::gBufferPool.counts().buffersInUse;
  for (int cycle = 0; cycle < 40; ++cycle) {
    SCOPED_TRACE(cycle);
    // Slot 0 in every cycle also shows that the previous destruction gave the slot back.
    ASSERT_TRUE(s.isInteger(s.call("primitiveCreateCamera", {params(32, 24, 30), s.integer(0), handle}).top, 0));
    s.call("primitiveCameraRun", {s.integer(0)});
    // Read after the run call, so the three further signals come from a camera known to be
    // running.
    long signals = testvm_semaphore_signals(s.vm(), 2);
    ASSERT_TRUE(serveUntil(handle, 2, signals + 3));
    if (cycle % 2) s.call("primitiveCameraPause", {s.integer(0)});  // half the time, stop first
    EXPECT_TRUE(s.isInteger(s.call("primitiveDestroyCamera", {s.integer(0)}).top, 0));
    // The source has to be stopped by the time the primitive returns, not some time later.
    EXPECT_FALSE(state->running);
    long after = testvm_semaphore_signals(s.vm(), 2);
    s.drainEvents(handle);
    EXPECT_EQ(testvm_semaphore_signals(s.vm(), 2), after);  // nothing after the destruction
  }
  EXPECT_EQ(Vesto::gBufferPool.counts().buffersInUse, inUse);
  s.call("primitiveDestroyFeedbackChannel", {handle});
}

TEST_F(CaptureThreadedTest, DestructionWaitsForAFrameAlreadyInsideTheCallback) {
  std::mutex m;
  std::condition_variable cv;
  bool inside = false;
  // Counts entries into the copy, so that the first frame alone is held and later ones pass
  // straight through.
  std::atomic<int> calls{0};
  // The first frame stops inside its copy until the camera has left its slot,
  // that is until its destruction has begun.
  state->onCopy = [&] {
    if (calls.fetch_add(1) != 0) return;
    {
      // The flag changes under the mutex, so the waiting test thread cannot miss it between its
      // check and its sleep.
      std::lock_guard<std::mutex> lock(m);
      inside = true;
    }
    cv.notify_all();
    while (Vesto::gCameras[0].load() != nullptr) std::this_thread::yield();
  };
  sqInt handle = s.feedbackChannel(4);
  ASSERT_TRUE(s.isInteger(s.call("primitiveCreateCamera", {params(32, 24, 30), s.integer(0), handle}).top, 0));
  s.call("primitiveCameraRun", {s.integer(0)});
  {
    std::unique_lock<std::mutex> lock(m);
    // The predicate also covers a frame that got inside before this wait began.
    cv.wait(lock, [&] { return inside; });
  }
  // This returns only if destruction empties the slot before it waits for the callback. In the
  // other order both threads would wait for each other.
  EXPECT_TRUE(s.isInteger(s.call("primitiveDestroyCamera", {s.integer(0)}).top, 0));
  // The frame that was inside finished before the camera went: it was pushed.
  EXPECT_GE(state->delivered.load(), 1);
  EXPECT_GE(testvm_semaphore_signals(s.vm(), 4), 1);
  EXPECT_GE(s.drainEvents(handle), 1);
  s.call("primitiveDestroyFeedbackChannel", {handle});
}

TEST_F(CaptureThreadedTest, ChangingTheRateWhileFramesArrive) {
  sqInt handle = s.feedbackChannel(5);
  ASSERT_TRUE(s.isInteger(s.call("primitiveCreateCamera", {params(16, 16, 30), s.integer(0), handle}).top, 0));
  s.call("primitiveCameraRun", {s.integer(0)});
  for (int i = 0; i < 200; ++i) {
    // The camera starts at 30 and i = 0 asks for 60, then 30, 60 and so on, so each call really
    // changes the rate.
    s.call("primitiveCameraAdjust", {s.integer(0), params(16, 16, i % 2 ? 30 : 60), s.integer(0)});
    if (i % 50 == 0) s.call("primitiveCameraRun", {s.integer(0)});  // restarts the thinning
    s.drainEvents(handle);
  }
  s.call("primitiveDestroyCamera", {s.integer(0)});
  s.drainEvents(handle);
  s.call("primitiveDestroyFeedbackChannel", {handle});
}

TEST_F(CaptureThreadedTest, SyntheticCamerasCreatedAndDestroyedWhileRunning) {
  // Restores the module's own factory, since the synthetic cameras are not made by the fake
  // finder.
  Vesto::setWebcamFactory(nullptr);
  ::setenv("VWEBCAM_SYNTHETIC_CAMERAS", "2", 1);
  sqInt handle = s.feedbackChannel(6);
  for (int cycle = 0; cycle < 4; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_TRUE(s.isInteger(s.call("primitiveCreateCameraByUID", {s.string("synthetic:0"), params(64, 48, 30), s.integer(0), handle}).top, 0));
    ASSERT_TRUE(s.isInteger(s.call("primitiveCreateCameraByUID", {s.string("synthetic:1"), params(32, 24, 30), s.integer(0), handle}).top, 0));
    s.call("primitiveCameraRun", {s.integer(0)});
    s.call("primitiveCameraRun", {s.integer(1)});
    long signals = testvm_semaphore_signals(s.vm(), 6);
    ASSERT_TRUE(serveUntil(handle, 6, signals + 2));
    // Even cycles destroy camera 0 first, odd ones camera 1, so either one is seen going while the
    // other still feeds the same channel.
    s.call("primitiveDestroyCamera", {s.integer(cycle % 2)});
    s.call("primitiveDestroyCamera", {s.integer(1 - cycle % 2)});
    s.drainEvents(handle);
  }
  s.call("primitiveDestroyFeedbackChannel", {handle});
}

}  // namespace
