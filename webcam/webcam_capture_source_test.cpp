// The capture-source camera over a fake source: setup and its lines, the rate
// thinning at exact frame times, run/pause/stop, adjustParameters, and the
// frame callback's path from the source to the channel.
#include "webcam/webcam_capture_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "webcam/camera_table.h"
#include "webcam/module_state.h"
#include "webcam/capture/synthetic_pattern.h"
#include "webcam/testing/count_of.h"
#include "webcam/testing/fake_capture_source.h"
#include "webcam/testing/plugin_session.h"
#include "webcam/webcam_factory.h"

using Vesto::BufferPool2;
using Vesto::FeedbackChannel;
using Vesto::VideoFrameEvent;
using Vesto::WebcamCaptureSource;
using Vesto::WebcamParams;
using Vesto::testing::countOf;
using Vesto::testing::FakePicture;
using Vesto::testing::FakeSourceState;
using Vesto::testing::PluginSession;

namespace {

// Does no checking, so tests can send zero, negative or NaN values through to the camera.
WebcamParams paramsOf(int32_t width, int32_t height, double fps) {
  WebcamParams p;
  p.version = 1;
  p.width = width;
  p.height = height;
  p.fps = fps;
  return p;
}

// Each search starts where the previous match ended, so other lines may stand between the expected
// ones, but a line that appears only earlier in the log does not count.
bool inOrder(const std::string& log, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const auto& line : lines) {
    at = log.find(line, at);
    if (at == std::string::npos) return false;
    at += line.size();
  }
  return true;
}

// Builds cameras directly, without the module's camera table, and calls receiveFrame from the
// test's own thread. Frame times are therefore exact and no test waits for a clock.
class CaptureCameraTest : public ::testing::Test {
 protected:
  PluginSession s{nullptr};
  BufferPool2 pool;  // the camera's own, so that its counters are the test's
  // The 4 is the semaphore whose signals feed() counts.
  boost::shared_ptr<FeedbackChannel> channel = boost::make_shared<FeedbackChannel>(4);
  // Shared with the fake source, so its counters can still be read after the camera is destroyed.
  // make() reads this member at each call; a test that wants fresh counters replaces it first.
  std::shared_ptr<FakeSourceState> state = std::make_shared<FakeSourceState>();
  // Same size as make()'s default, so these frames pass the camera's size check.
  FakePicture picture{64, 48, 7};

  // newLog returns what was logged since its last call; calling it here discards the lines from
  // the session's start.
  void SetUp() override { s.newLog(); }
  // Releases the channel while the pool and the session still exist.
  void TearDown() override { channel.reset(); }

  std::unique_ptr<WebcamCaptureSource> make(const char* uid = nullptr, int32_t w = 64, int32_t h = 48,
                                            double fps = 10) {
    return std::make_unique<WebcamCaptureSource>(uid, paramsOf(w, h, fps), pool, channel,
                                                 Vesto::testing::fakeSourceFinder(state));
  }

  // Hands the camera frames at these times; answers which went through.
  std::vector<bool> feed(WebcamCaptureSource& camera, const std::vector<double>& times) {
    std::vector<bool> accepted;
    for (double t : times) {
      long before = testvm_semaphore_signals(s.vm(), 4);
      auto frame = picture.frame(t);
      camera.receiveFrame(frame, t);
      // An accepted frame signals the channel's semaphore exactly once; a dropped one leaves the
      // count as it was.
      bool through = testvm_semaphore_signals(s.vm(), 4) == before + 1;
      EXPECT_EQ(frame.copies, through ? 1 : 0) << "at " << t;  // dropped frames are not copied
      accepted.push_back(through);
    }
    return accepted;
  }

  // Empties the queue as it reads. The cast holds because the camera pushes nothing but
  // video-frame events here. Several tests call this just to hand the pool blocks back.
  std::vector<double> queuedTimes() {
    std::vector<double> times;
    while (auto event = channel->front()) {
      times.push_back(static_cast<VideoFrameEvent*>(event.get())->timestamp);
      channel->pop();
    }
    return times;
  }
};

TEST_F(CaptureCameraTest, SetupOpensAndConfiguresButDoesNotStart) {
  auto camera = make();
  EXPECT_TRUE(camera->isValidCamera());
  EXPECT_EQ(state->opens, 1);
  // One configure from setup; run would add a second.
  EXPECT_EQ(state->configures, 1);
  EXPECT_EQ(state->starts, 0);
  EXPECT_EQ(state->width, 64);
  EXPECT_EQ(state->height, 48);
  EXPECT_DOUBLE_EQ(state->minFrameInterval, 0.999 * 0.1);
  EXPECT_DOUBLE_EQ(camera->frameInterval(), 0.1);
  // 0 stands for no due time, the state before the first frame and after each restart.
  EXPECT_EQ(camera->nextFrameTime(), 0);
  // No uid was given, so this text comes from the source's own info.
  EXPECT_STREQ(camera->cameraUID(), "fake:0");
  EXPECT_STREQ(camera->cameraName(), "Fake Source");
  std::string log = s.newLog();
  // "Camera session ends." comes before the device request because setupCamera clears any earlier
  // session first, even on a new camera.
  EXPECT_TRUE(inOrder(log, {" :  New Webcam(QTKit)", " :  Creating capture session", " :  Camera session ends.",
                            " :  Requesting default device ", " :  CreateCamera: Got device Fake Source UUID fake:0"}))
      << log;
  EXPECT_EQ(log.find("No video-source rate control here."), std::string::npos);

  camera.reset();
  EXPECT_EQ(state->closes, 1);
  EXPECT_TRUE(inOrder(s.newLog(), {" :  Camera session ends.", " :  Closing camera Fake Source"}));
}

TEST_F(CaptureCameraTest, ASourceWithoutRateControlIsSaidSoAndStillUsed) {
  state->rateControl = false;
  auto camera = make("fake:0");
  EXPECT_TRUE(camera->isValidCamera());
  std::string log = s.newLog();
  // Info lines begin with " :  " and error lines with none, which is why the patterns for errors
  // in these tests start at the newline.
  EXPECT_NE(log.find("Requesting uid fake:0\n :  \n"), std::string::npos) << log;  // then an empty info line
  EXPECT_NE(log.find("\nNo video-source rate control here."), std::string::npos) << log;
}

// Covers each way setup can fail: no device, open refused, unusable size or rate, output refused.
// The sizes and rates are checked after the device is open, so those cases also prove that it is
// closed again.
TEST_F(CaptureCameraTest, FailedSetupsLeaveAnInvalidCameraWithTheirLine) {
  struct Case {
    const char* name;
    const char* uid;
    int32_t width, height;
    double fps;
    std::string openError, configureError;
    std::string line;
  } cases[] = {
      {"unknown uid", "usb-1.2", 64, 48, 10, "", "", "\nNo video input device (usb-1.2)."},
      {"empty uid", "", 64, 48, 10, "", "", "\nNo video input device ()."},
      {"busy device", nullptr, 64, 48, 10, "Device or resource busy", "", "\nCannot open camera device: Device or resource busy"},
      {"size refused", nullptr, 64, 48, 10, "", "no such size", "\nCannot attach capture output: no such size"},
      {"zero width", nullptr, 0, 48, 10, "", "", "\nCannot use frame size 0x48"},
      {"negative height", nullptr, 64, -2, 10, "", "", "\nCannot use frame size 64x-2"},
      {"huge size", nullptr, 100000, 100000, 10, "", "", "\nCannot use frame size 100000x100000"},
      {"zero rate", nullptr, 64, 48, 0, "", "", "\nCannot use frame rate 0"},
      {"negative rate", nullptr, 64, 48, -5, "", "", "\nCannot use frame rate -5"},
      {"no rate", nullptr, 64, 48, std::numeric_limits<double>::quiet_NaN(), "", "", "\nCannot use frame rate nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state for each case, so opens, closes and starts count from zero.
    state = std::make_shared<FakeSourceState>();
    state->openError = c.openError;
    state->configureError = c.configureError;
    auto camera = make(c.uid, c.width, c.height, c.fps);
    EXPECT_FALSE(camera->isValidCamera());
    EXPECT_EQ(camera->cameraUID(), nullptr);
    EXPECT_EQ(camera->cameraName(), nullptr);
    // A refused open is counted in opens but needs no close. For "busy device" that makes 1 - 1 =
    // 0 closes, for "zero width" 1 - 0 = 1, and for an unknown uid both counts stay 0.
    EXPECT_EQ(state->closes, state->opens - (c.openError.empty() ? 0 : 1));  // an opened device is given back
    std::string log = s.newLog();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    camera->run();  // harmless: there is nothing to run
    EXPECT_EQ(state->starts, 0);
  }
}

TEST_F(CaptureCameraTest, TenFramesASecondOutOfThirty) {
  auto camera = make();
  std::vector<double> times;
  for (int i = 0; i < 10; ++i) times.push_back(1.0 + i / 30.0);
  std::vector<bool> accepted = feed(*camera, times);
  EXPECT_EQ(accepted, (std::vector<bool>{true, true, false, true, false, false, true, false, false, true}));
  // Each queued event holds its block, so five accepted frames mean five blocks in use until they
  // are popped.
  EXPECT_EQ(pool.counts().buffersInUse, 5);
  std::vector<double> queued = queuedTimes();
  ASSERT_EQ(queued.size(), 5u);
  const double expected[] = {1.0, 1.0 + 1 / 30.0, 1.1, 1.2, 1.3};
  for (size_t i = 0; i < queued.size(); ++i) EXPECT_NEAR(queued[i], expected[i], 1e-9);
  // One block per queued frame, none for a dropped one; popping gives them back.
  EXPECT_EQ(pool.counts().blocksAllocated, 5);
  EXPECT_EQ(pool.counts().buffersInUse, 0);
}

// Each case lists frame times, which of them pass, and the due time left at the end, all with an
// interval of 0.1 s and so a tolerance of 0.02 s. In "burst" the second frame sets the due time to
// 1.1, so the third and fourth, still at 1.0, are too early.
TEST_F(CaptureCameraTest, ThinningSchedules) {
  struct Case {
    const char* name;
    std::vector<double> times;
    std::vector<bool> accepted;
    double nextFrameTime;
  } cases[] = {
      // 1.1 comes exactly when due; 0.05 s after it is too early, 0.085 s after it
      // is inside the 0.2 x interval tolerance.
      {"tolerance", {1.0, 1.05, 1.1, 1.15, 1.185}, {true, true, true, false, true}, 1.3},
      // A stall re-anchors: the next frame is due one interval after the late one.
      {"stall", {1.0, 1.05, 2.0, 2.05, 2.09}, {true, true, true, false, true}, 2.2},
      {"burst", {1.0, 1.0, 1.0, 1.0}, {true, true, false, false}, 1.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new camera starts without a due time, so no case inherits the schedule of the one before.
    auto camera = make();
    EXPECT_EQ(feed(*camera, c.times), c.accepted);
    EXPECT_NEAR(camera->nextFrameTime(), c.nextFrameTime, 1e-9);
    // Drains the channel, which the cases share.
    queuedTimes();
  }
}

// Follows one camera through several rate changes; each step starts from the due time the previous
// one left, so the order of the blocks matters.
TEST_F(CaptureCameraTest, AdjustingTheRateMovesThePendingDueTime) {
  auto camera = make();
  feed(*camera, {1.0, 1.05});
  ASSERT_NEAR(camera->nextFrameTime(), 1.1, 1e-9);
  s.newLog();
  WebcamParams p = paramsOf(64, 48, 5);
  camera->adjustParameters(p);
  // The old interval is taken off and the new one added: 1.1 - 0.1 + 0.2 = 1.2.
  EXPECT_NEAR(camera->nextFrameTime(), 1.2, 1e-9);
  EXPECT_DOUBLE_EQ(camera->frameInterval(), 0.2);
  EXPECT_EQ(s.newLog().find("cannot change size"), std::string::npos);
  // 1.1 was due before; now it is early (at or before 1.2 - 0.04), 1.17 is not.
  EXPECT_EQ(feed(*camera, {1.1, 1.17}), (std::vector<bool>{false, true}));
  EXPECT_EQ(state->configures, 1);  // the source's interval is left for the next run

  // Another width: the size line, the size stays, the rate still changes.
  p = paramsOf(320, 48, 10);
  camera->adjustParameters(p);
  EXPECT_NE(s.newLog().find("\nadjustParameters: cannot change size on-the-fly"), std::string::npos);
  EXPECT_NEAR(camera->nextFrameTime(), 1.4 - 0.2 + 0.1, 1e-9);  // 1.17 made it 1.4
  EXPECT_DOUBLE_EQ(camera->frameInterval(), 0.1);
  // Passing shows two things: the frame is on time for the moved due time of 1.3, and the camera
  // still expects 64x48 although 320 was requested.
  EXPECT_EQ(feed(*camera, {1.3}), (std::vector<bool>{true}));  // still 64x48 frames

  // The same rate, or one that gives no interval: nothing changes.
  for (double fps : {10.0, 0.0, -1.0, std::numeric_limits<double>::infinity()}) {
    double due = camera->nextFrameTime();
    p = paramsOf(64, 48, fps);
    camera->adjustParameters(p);
    EXPECT_EQ(camera->nextFrameTime(), due) << fps;
    EXPECT_DOUBLE_EQ(camera->frameInterval(), 0.1) << fps;
  }
  EXPECT_NE(s.newLog().find("\nadjustParameters: cannot use frame rate 0"), std::string::npos);

  // Without a due time there is nothing to move.
  camera->stop();
  p = paramsOf(64, 48, 20);
  camera->adjustParameters(p);
  // The due time stays 0 instead of being shifted by the difference of the intervals, while the
  // interval itself changes at once.
  EXPECT_EQ(camera->nextFrameTime(), 0);
  EXPECT_DOUBLE_EQ(camera->frameInterval(), 0.05);
  queuedTimes();
}

// The second run must not configure or start the source again, yet it has to clear the due time.
TEST_F(CaptureCameraTest, RunOnARunningCameraRestartsTheThinningOnly) {
  auto camera = make();
  camera->run();
  EXPECT_EQ(state->starts, 1);
  EXPECT_EQ(state->configures, 2);  // the run applies the output's settings again
  EXPECT_TRUE(state->running);
  feed(*camera, {1.0, 1.05});
  s.newLog();
  camera->run();
  EXPECT_NE(s.newLog().find(" :  Camera run Fake Source"), std::string::npos);
  EXPECT_EQ(camera->nextFrameTime(), 0);
  EXPECT_EQ(state->starts, 1);
  EXPECT_EQ(state->configures, 2);
  EXPECT_TRUE(state->running);
  // Before the second run the due time was 1.1, so both times, being under 1.08, would have been
  // dropped. They pass only because the thinning began anew.
  EXPECT_EQ(feed(*camera, {1.06, 1.07}), (std::vector<bool>{true, true}));  // both right after a restart
  queuedTimes();
}

// The device stays open through pause and stop, so run can resume without another setup; only the
// destructor closes it.
TEST_F(CaptureCameraTest, PauseAndStopKeepTheSessionAndRestartTheThinning) {
  auto camera = make();
  camera->run();
  // Gives the schedule some state, so that the 0 after pause comes from the restart.
  feed(*camera, {1.0});
  s.newLog();
  camera->pause();
  EXPECT_FALSE(state->running);
  EXPECT_EQ(camera->nextFrameTime(), 0);
  EXPECT_NE(s.newLog().find(" :  Camera pause"), std::string::npos);
  camera->run();
  feed(*camera, {2.0});
  camera->stop();
  EXPECT_FALSE(state->running);
  EXPECT_EQ(camera->nextFrameTime(), 0);
  EXPECT_NE(s.newLog().find(" :  Camera stop"), std::string::npos);
  EXPECT_EQ(state->closes, 0);
  EXPECT_TRUE(camera->isValidCamera());
  queuedTimes();
}

// The three calls differ on purpose when there is no source: stop logs nothing, pause logs an
// error, and run logs an info line and then an error.
TEST_F(CaptureCameraTest, WithoutASessionStopIsSilentAndPauseAndRunSaySo) {
  auto camera = make("no-such-camera");
  ASSERT_FALSE(camera->isValidCamera());
  s.newLog();
  camera->stop();
  EXPECT_EQ(s.newLog(), "");
  camera->pause();
  EXPECT_NE(s.newLog().find("\nPause: no session to pause."), std::string::npos);
  camera->run();
  std::string log = s.newLog();
  EXPECT_TRUE(inOrder(log, {" :  Camera run but no device.", "\nRun: no session to run."})) << log;
  EXPECT_EQ(camera->nextFrameTime(), 0);
}

// Frames from the source reach the channel only through the camera's slot.
class CaptureCameraInTableTest : public CaptureCameraTest {
 protected:
  void SetUp() override {
    CaptureCameraTest::SetUp();
    // Installed before primitiveCreateCamera so that the module builds its camera over the fake
    // source. It captures the fixture, so TearDown has to remove it.
    Vesto::setWebcamFactory([this](const char* uid, const WebcamParams& p, BufferPool2& modulePool,
                                   boost::weak_ptr<FeedbackChannel> ch) -> std::unique_ptr<Vesto::Webcam> {
      return std::make_unique<WebcamCaptureSource>(uid, p, modulePool, std::move(ch),
                                                   Vesto::testing::fakeSourceFinder(state));
    });
    handle = s.handle();
    // The 6 is the semaphore these tests watch for a queued event.
    s.call("primitiveCreateFeedbackChannel", {handle, s.integer(6)});
    // The record is packed: three 4-byte integers, then the 8-byte rate at offset 12, 20 bytes in
    // all. Fields are copied one by one because a struct would normally pad the double to offset
    // 16.
    uint8_t bytes[20];
    WebcamParams p = paramsOf(64, 48, 30);
    std::memcpy(bytes, &p.version, 4);
    std::memcpy(bytes + 4, &p.width, 4);
    std::memcpy(bytes + 8, &p.height, 4);
    std::memcpy(bytes + 12, &p.fps, 8);
    ASSERT_TRUE(s.isInteger(s.call("primitiveCreateCamera", {s.bytes(bytes, 20), s.integer(0), handle}).top, 0));
    // Delivery starts here, so each test can call state->deliver at once.
    ASSERT_TRUE(s.isInteger(s.call("primitiveCameraRun", {s.integer(0)}).top, 0));
  }
  void TearDown() override {
    // The camera goes first, while the factory and the fixture's members are still in place.
    s.call("primitiveDestroyCamera", {s.integer(0)});
    Vesto::setWebcamFactory(nullptr);
    CaptureCameraTest::TearDown();
  }
  sqInt handle = 0;
};

// Reads the event as the image does: the time at offset 4, the byte count at 12 and the address of
// the pixels at 16. The pixels are then copied into a bitmap and compared with the picture.
TEST_F(CaptureCameraInTableTest, AFrameArrivesPackedWithItsTime) {
  ASSERT_TRUE(state->deliver(picture.frame(3.25)));
  EXPECT_EQ(testvm_semaphore_signals(s.vm(), 6), 1);
  sqInt record = s.call("primitiveFeedbackChannelReadEvent", {handle}).top;
  ASSERT_NE(record, s.nil());
  const auto* bytes = static_cast<const uint8_t*>(testvm_bytes(s.vm(), record));
  double t;
  uint32_t count;
  std::memcpy(&t, bytes + 4, 8);
  std::memcpy(&count, bytes + 12, 4);
  EXPECT_EQ(t, 3.25);
  EXPECT_EQ(count, 64u * 4 * 48);
  sqInt holder = s.bytes(bytes + 16, sizeof(void*));
  // One 4-byte word per pixel: 64 * 48 words are 12288 bytes, the same as count.
  sqInt bitmap = testvm_new_object(s.vm(), "Bitmap", 64 * 48);
  EXPECT_FALSE(s.call("primitiveUtilReadIntoBitmap", {holder, bitmap, s.integer(count)}).failed);
  EXPECT_TRUE(Vesto::capture::isSyntheticFrame(static_cast<const uint8_t*>(testvm_bytes(s.vm(), bitmap)), 64, 48, 7));
  // Popped last, because popping lets go of the block that the address in the record refers to.
  s.call("primitiveFeedbackChannelPopEvent", {handle});
}

// Each kind of frame the camera cannot use: dropped uncopied, with its line at
// most once a second however many come.
TEST_F(CaptureCameraInTableTest, FramesWithoutTimeOrOfAnotherSizeAreDroppedWithALine) {
  s.newLog();
  constexpr int kFrames = 200;
  const auto start = std::chrono::steady_clock::now();
  // A missing time and a NaN one are both turned away by the handler with the same line, before
  // the camera's thinning sees them.
  Vesto::testing::FakeFrame untimed(picture.bytes.data(), 64, 48, std::nullopt);
  Vesto::testing::FakeFrame wrongTime(picture.bytes.data(), 64, 48, std::numeric_limits<double>::quiet_NaN());
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_TRUE(state->deliver(untimed));
    ASSERT_TRUE(state->deliver(wrongTime));
  }
  for (int i = 0; i < kFrames; ++i) {
    // Times one second apart are far beyond the 1/30 s interval, so thinning lets these frames
    // through and it is the size check that drops them.
    Vesto::testing::FakeFrame narrow(picture.bytes.data(), 32, 48, 1.0 + i);
    ASSERT_TRUE(state->deliver(narrow));
    EXPECT_EQ(narrow.copies, 0);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(untimed.copies + wrongTime.copies, 0);
  EXPECT_EQ(testvm_semaphore_signals(s.vm(), 6), 0);
  const std::string log = s.newLog();
  for (const char* line : {"\ncaptureOutput: frame without a time stamp dropped.",
                           "\nreceiveFrame: frame of 32x48 where 64x48 was asked for"}) {
    SCOPED_TRACE(line);
    EXPECT_GE(countOf(log, line), 1u) << log;
    // The bound follows the time really spent, so a slow machine does not fail the test: within
    // 0.4 s one line is allowed, within 2.3 s three.
    EXPECT_LE(countOf(log, line), 1 + static_cast<size_t>(seconds)) << log;
  }
}

// The camera still runs and its source still delivers, but its weak reference to the channel no
// longer locks.
TEST_F(CaptureCameraInTableTest, FramesForADestroyedChannelAreDroppedUncopiedWithALine) {
  s.call("primitiveDestroyFeedbackChannel", {handle});
  s.newLog();
  // Compared with a snapshot, since other tests in the process may have used the module's pool
  // already.
  const auto poolBefore = Vesto::gBufferPool.counts();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) {
    // The frames keep the camera's own pace of 30 a second, so thinning does not hide the missing
    // channel.
    auto frame = picture.frame(1.0 + i / 30.0);
    ASSERT_TRUE(state->deliver(frame));
    EXPECT_EQ(frame.copies, 0);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string log = s.newLog();
  const size_t lines = countOf(log, "\nWebcam::grabbedFrame(): feedback channel is gone, frame dropped");
  EXPECT_GE(lines, 1u) << log;
  EXPECT_LE(lines, 1 + static_cast<size_t>(seconds)) << log;
  // The channel is looked up before a block is requested, so neither counter may move.
  EXPECT_EQ(Vesto::gBufferPool.counts().blocksAllocated, poolBefore.blocksAllocated);
  EXPECT_EQ(Vesto::gBufferPool.counts().buffersInUse, poolBefore.buffersInUse);
}

// Empties the slot while camera and source are both still alive, the state in which a late frame
// could arrive during destruction.
TEST_F(CaptureCameraInTableTest, AFrameForACameraNoLongerInItsSlotGoesNowhere) {
  Vesto::Webcam* camera = Vesto::gCameras[0].exchange(nullptr);  // as a destruction begins
  auto frame = picture.frame(1.0);
  ASSERT_TRUE(state->deliver(frame));
  EXPECT_EQ(frame.copies, 0);
  EXPECT_EQ(testvm_semaphore_signals(s.vm(), 6), 0);
  // Put back so that TearDown's primitiveDestroyCamera finds the camera and destroys it.
  Vesto::gCameras[0] = camera;
}

}  // namespace
