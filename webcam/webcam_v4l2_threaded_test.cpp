// A V4L2 camera whose device goes away while its thread is in the middle of a
// frame, with the VM thread asking, reading and destroying meanwhile. Run under
// ThreadSanitizer too (label "threaded"); AddressSanitizer catches a frame that
// reached a freed camera or channel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "webcam/camera_table.h"
#include "webcam/feedback_channel.h"
#include "webcam/module_state.h"
#include "webcam/testing/plugin_session.h"
#include "webcam/testing/scripted_v4l2_device.h"
#include "webcam/webcam_capture_source.h"
#include "webcam/webcam_factory.h"

using Vesto::testing::PluginSession;
using Vesto::testing::ScriptedDeviceConfig;
using Vesto::testing::ScriptedV4l2Device;
using Vesto::testing::ScriptStep;

namespace {

constexpr auto kPatience = std::chrono::seconds(30);  // a condition, not a measurement

// A latch the source's thread waits at while the test acts.
class Gate {
 public:
  void arrive() {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, kPatience, [this] { return open_; });
  }
  bool waitArrived() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [this] { return arrived_; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool open_ = false;
};

class DisconnectThreadedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Vesto::setWebcamFactory([this](const char* uid, const Vesto::WebcamParams& p, Vesto::BufferPool2& pool,
                                   boost::weak_ptr<Vesto::FeedbackChannel> ch) -> std::unique_ptr<Vesto::Webcam> {
      return std::make_unique<Vesto::WebcamCaptureSource>(uid, p, pool, std::move(ch), device->finder());
    });
  }
  void TearDown() override { Vesto::setWebcamFactory(nullptr); }

  ScriptedV4l2Device& newDevice() {
    ScriptedDeviceConfig config;
    config.modes = {{V4L2_PIX_FMT_YUYV, 64, 48, Vesto::testing::listedIntervals({{1, 30}})}};
    device = std::make_unique<ScriptedV4l2Device>(config);
    return *device;
  }
  bool createAndRun(sqInt handle) {
    if (!s.isInteger(s.call("primitiveCreateCamera", {s.params(1, 64, 48, 30), s.integer(0), handle}).top, 0))
      return false;
    s.call("primitiveCameraRun", {s.integer(0)});
    return true;
  }
  bool valid() { return s.call("primitiveCameraIsValid", {s.integer(0)}).top == testvm_true(s.vm()); }
  // Reads and pops while the camera is valid; false when it stays valid too long.
  bool serveUntilInvalid(sqInt handle) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (valid()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      s.drainEvents(handle);
      std::this_thread::yield();
    }
    return true;
  }

  std::unique_ptr<ScriptedV4l2Device> device;
  PluginSession s{nullptr};
};

TEST_F(DisconnectThreadedTest, UnpluggedWhileAFrameIsBeingTaken) {
  sqInt handle = s.feedbackChannel(2);
  const int64_t lent = Vesto::gBufferPool.counts().buffersInUse;
  for (int cycle = 0; cycle < 8; ++cycle) {
    SCOPED_TRACE(cycle);
    Gate gate;
    ScriptStep held = ScriptStep::frame();
    held.onDequeue = [&gate] { gate.arrive(); };
    newDevice().script({ScriptStep::frame(), ScriptStep::frame(), held, ScriptStep::frame()});
    ASSERT_TRUE(createAndRun(handle));
    ASSERT_TRUE(gate.waitArrived());
    // The frame is out of the driver and not back: the device goes now.
    device->unplug(cycle % 2 == 1);
    EXPECT_TRUE(valid());  // the thread has not seen it yet
    s.drainEvents(handle);
    gate.open();
    ASSERT_TRUE(serveUntilInvalid(handle));
    s.drainEvents(handle);
    EXPECT_EQ(device->record().framesTaken, 3u);
    EXPECT_TRUE(s.isInteger(s.call("primitiveDestroyCamera", {s.integer(0)}).top, 0));
    EXPECT_EQ(device->record().openFds, 0);
  }
  EXPECT_EQ(testvm_semaphore_signals(s.vm(), 2), 8 * 3);  // the held frame was delivered each time
  EXPECT_EQ(Vesto::gBufferPool.counts().buffersInUse, lent);
  s.call("primitiveDestroyFeedbackChannel", {handle});
}

TEST_F(DisconnectThreadedTest, DestroyedWhileItsUnpluggedDeviceHoldsAFrame) {
  sqInt handle = s.feedbackChannel(3);
  for (int cycle = 0; cycle < 8; ++cycle) {
    SCOPED_TRACE(cycle);
    Gate gate;
    ScriptStep held = ScriptStep::frame();
    held.onDequeue = [&gate] {
      gate.arrive();
      // Stays inside until the destruction has begun (the slot is empty).
      const auto deadline = std::chrono::steady_clock::now() + kPatience;
      while (Vesto::cameraAt(0) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    };
    newDevice().script({ScriptStep::frame(), held, ScriptStep::frame()});
    ASSERT_TRUE(createAndRun(handle));
    ASSERT_TRUE(gate.waitArrived());
    device->unplug();
    gate.open();
    EXPECT_TRUE(s.isInteger(s.call("primitiveDestroyCamera", {s.integer(0)}).top, 0));
    EXPECT_EQ(device->record().openFds, 0);
    EXPECT_FALSE(valid());
    s.drainEvents(handle);
  }
  s.call("primitiveDestroyFeedbackChannel", {handle});
}

TEST_F(DisconnectThreadedTest, UnpluggedAtAnyMomentOfAStream) {
  sqInt handle = s.feedbackChannel(4);
  const size_t bound = Vesto::channelForHandle(testvm_bytes(s.vm(), handle))->bounds().maxEvents;
  ASSERT_GE(bound, 5u);  // the frames waited for fit into the channel unread
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE(cycle);
    // Nothing of the cameras before reaches the channel after their destruction.
    EXPECT_EQ(s.drainEvents(handle), 0);
    newDevice().appendFrames(1000);
    // Counted before the camera runs, while the channel is empty: on the device's
    // virtual clock the stream can fill the channel up to its bound before this
    // thread gets back from run, and from then on it drops frames unsignalled
    // until the test reads again.
    const long signals = testvm_semaphore_signals(s.vm(), 4);
    ASSERT_TRUE(createAndRun(handle));
    ASSERT_TRUE(testvm_wait_signals(s.vm(), 4, signals + 1 + cycle % 5, 30000));
    std::thread unplugger([this, cycle] { device->unplug(cycle % 3 == 0); });
    s.drainEvents(handle);
    unplugger.join();
    ASSERT_TRUE(serveUntilInvalid(handle));
    s.call("primitiveCameraRun", {s.integer(0)});  // says it is disconnected
    EXPECT_TRUE(s.isInteger(s.call("primitiveDestroyCamera", {s.integer(0)}).top, 0));
    s.drainEvents(handle);
  }
  s.call("primitiveDestroyFeedbackChannel", {handle});
}

}  // namespace
