// The module over the real capture-source layer, through the test host: synthetic
// cameras end to end, an identifier that matches no device, and a machine
// without any camera.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "webcam/capture/synthetic_pattern.h"
#include "webcam/testing/plugin_session.h"

using Vesto::testing::PluginSession;

namespace {

class CaptureEndToEndTest : public ::testing::Test {
 protected:
  // The session is a member and so already exists here, which lets its directory stand in for the
  // device directory. The variables belong to the process, so TearDown removes them for the next
  // test.
  void SetUp() override {
    ::unsetenv("VWEBCAM_SYNTHETIC_CAMERAS");
    ::setenv("VWEBCAM_V4L2_DIR", s.dir().c_str(), 1);  // holds no video devices
    s.newLog();
  }
  void TearDown() override {
    ::unsetenv("VWEBCAM_SYNTHETIC_CAMERAS");
    ::unsetenv("VWEBCAM_V4L2_DIR");
    // Runs after each test, so a wrong use of the VM table fails a test whose own checks all
    // passed.
    EXPECT_EQ(testvm_protocol_errors(s.vm()), 0);
  }
  sqInt channel(sqInt semaphore) {
    sqInt handle = s.handle();
    EXPECT_TRUE(s.isInteger(s.call("primitiveCreateFeedbackChannel", {handle, s.integer(semaphore)}).top, 0));
    return handle;
  }
  // Waits for the semaphore's n-th signal (the camera's thread gives it).
  bool waitForSignals(sqInt semaphore, long n) {
    // Polls every 2 ms for up to 10 seconds, on the steady clock so that a change of system time
    // cannot shorten or stretch the wait. The count is a total, so signals that came earlier are
    // included.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (testvm_semaphore_signals(s.vm(), semaphore) < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  PluginSession s{nullptr};
};

TEST_F(CaptureEndToEndTest, ASyntheticCameraDeliversItsPatternAtTheRequestedSize) {
  ::setenv("VWEBCAM_SYNTHETIC_CAMERAS", "2", 1);
  ASSERT_TRUE(s.isInteger(s.call("primitiveGetNumCamDevices", {}).top, 2));
  // Identifiers count from 0 and names from 1: device 1 is "synthetic:1" but "Synthetic Camera 2".
  EXPECT_EQ(s.text(s.call("primitiveGetCamDeviceUID", {s.integer(1)}).top), "synthetic:1");
  EXPECT_EQ(s.text(s.call("primitiveGetCamDeviceName", {s.integer(1)}).top), "Synthetic Camera 2");

  sqInt handle = channel(3);
  constexpr int32_t kWidth = 160, kHeight = 120;
  auto r = s.call("primitiveCreateCameraByUID", {s.string("synthetic:1"), s.params(1, kWidth, kHeight, 30), s.integer(0), handle});
  ASSERT_TRUE(s.isInteger(r.top, 0));
  EXPECT_EQ(s.text(s.call("primitiveCameraUID", {s.integer(0)}).top), "synthetic:1");
  EXPECT_EQ(s.text(s.call("primitiveCameraName", {s.integer(0)}).top), "Synthetic Camera 2");
  ASSERT_TRUE(s.isInteger(s.call("primitiveCameraRun", {s.integer(0)}).top, 0));
  // Frames come from the camera's own thread; without this wait the read below could find the
  // channel empty.
  ASSERT_TRUE(waitForSignals(3, 1));

  sqInt record = s.call("primitiveFeedbackChannelReadEvent", {handle}).top;
  ASSERT_NE(record, s.nil());
  // The record holds the type at 0, the time at 4, the byte count at 12 and a pointer at 16. The
  // time is not 8-aligned, so the fields are copied out.
  const auto* bytes = static_cast<const uint8_t*>(testvm_bytes(s.vm(), record));
  int32_t type;
  double t;
  uint32_t count;
  std::memcpy(&type, bytes, 4);
  std::memcpy(&t, bytes + 4, 8);
  std::memcpy(&count, bytes + 12, 4);
  EXPECT_EQ(type, 1);
  EXPECT_GT(t, 0);
  // 160 * 4 * 120 = 76800 bytes; padding at the end of rows would make it larger.
  ASSERT_EQ(count, static_cast<uint32_t>(kWidth * 4 * kHeight));  // packed rows
  // The primitive takes the pointer wrapped in a byte object of its own, so just those bytes of
  // the record are copied.
  sqInt holder = s.bytes(bytes + 16, sizeof(void*));
  // A Bitmap is sized in 4-byte words: 76800 / 4 = 19200.
  sqInt bitmap = testvm_new_object(s.vm(), "Bitmap", count / 4);
  ASSERT_FALSE(s.call("primitiveUtilReadIntoBitmap", {holder, bitmap, s.integer(count)}).failed);
  const auto* pixels = static_cast<const uint8_t*>(testvm_bytes(s.vm(), bitmap));
  size_t bad = 0;
  // The expected frame number is taken from the pixels themselves, so the check does not depend on
  // which frame arrived first.
  EXPECT_TRUE(Vesto::capture::isSyntheticFrame(pixels, kWidth, kHeight, Vesto::capture::syntheticFrameNumber(pixels), &bad))
      << "pixel " << bad;
  // Popped only after the pixels were copied: the channel's hold on the event keeps its buffer
  // from going back to the pool.
  s.call("primitiveFeedbackChannelPopEvent", {handle});

  EXPECT_TRUE(s.isInteger(s.call("primitiveDestroyCamera", {s.integer(0)}).top, 0));
  // Nothing arrives after the destruction: drain, then the count stays.
  while (s.call("primitiveFeedbackChannelReadEvent", {handle}).top != s.nil())
    s.call("primitiveFeedbackChannelPopEvent", {handle});
  // Taken after the camera is destroyed and the channel drained. At 30 frames a second a frame is
  // due about every 33 ms, so a camera still running would add signals within the 100 ms.
  long signals = testvm_semaphore_signals(s.vm(), 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(testvm_semaphore_signals(s.vm(), 3), signals);
  std::string log = s.log();
  EXPECT_NE(log.find("CreateCamera: Got device Synthetic Camera 2 UUID synthetic:1"), std::string::npos);
  EXPECT_NE(log.find("\nNo video-source rate control here."), std::string::npos);
  EXPECT_NE(log.find(" :  Camera run Synthetic Camera 2"), std::string::npos);
  EXPECT_NE(log.find(" :  Closing camera Synthetic Camera 2"), std::string::npos);
  s.call("primitiveDestroyFeedbackChannel", {handle});
}

TEST_F(CaptureEndToEndTest, AnIdentifierThatMatchesNoDeviceGivesAnUnusableCamera) {
  ::setenv("VWEBCAM_SYNTHETIC_CAMERAS", "2", 1);
  sqInt handle = channel(3);
  // Two devices exist, so the refusal comes from the identifier and not from an empty device list.
  auto r = s.call("primitiveCreateCameraByUID", {s.string("synthetic:9"), s.params(1, 64, 48, 10), s.integer(0), handle});
  EXPECT_TRUE(s.isInteger(r.top, -7));
  std::string log = s.newLog();
  EXPECT_NE(log.find("\nNo video input device (synthetic:9)."), std::string::npos) << log;
  EXPECT_NE(log.find("\nGot camera synthetic:9 but not usable."), std::string::npos);
  // The camera can still be asked about after the refusal, and answers false.
  EXPECT_EQ(s.call("primitiveCameraIsValid", {s.integer(0)}).top, testvm_false(s.vm()));
}

TEST_F(CaptureEndToEndTest, TwoCamerasOfOneDeviceAreRefusedTheSecondTime) {
  ::setenv("VWEBCAM_SYNTHETIC_CAMERAS", "1", 1);
  sqInt handle = channel(3);
  EXPECT_TRUE(s.isInteger(s.call("primitiveCreateCamera", {s.params(1, 64, 48, 10), s.integer(0), handle}).top, 0));
  // The first camera still holds the only synthetic device, so this second request has to fail.
  EXPECT_TRUE(s.isInteger(s.call("primitiveCreateCamera", {s.params(1, 64, 48, 10), s.integer(0), handle}).top, -7));
  EXPECT_NE(s.newLog().find("\nCannot open camera device: "), std::string::npos);
  // Releases the device that the first call opened.
  s.call("primitiveDestroyCamera", {s.integer(0)});
}

TEST_F(CaptureEndToEndTest, WithoutVideoDevicesNothingIsFound) {
  // SetUp removed the synthetic cameras and the device directory is empty, so both sources give
  // nothing.
  ASSERT_TRUE(s.isInteger(s.call("primitiveGetNumCamDevices", {}).top, 0));
  // Index 0 is already past the end of an empty list: the text queries answer nil and the busy
  // query false.
  EXPECT_EQ(s.call("primitiveGetCamDeviceUID", {s.integer(0)}).top, s.nil());
  EXPECT_EQ(s.call("primitiveGetCamDeviceName", {s.integer(0)}).top, s.nil());
  EXPECT_EQ(s.call("primitiveGetCamDeviceIsBusy", {s.integer(0)}).top, testvm_false(s.vm()));
  sqInt handle = channel(3);
  EXPECT_TRUE(s.isInteger(s.call("primitiveCreateCamera", {s.params(1, 64, 48, 10), s.integer(0), handle}).top, -7));
  std::string log = s.newLog();
  // Creation without an identifier is logged as the system default, where a request by identifier
  // logs that identifier.
  EXPECT_NE(log.find("\nNo video input device (system default)."), std::string::npos) << log;
}

}  // namespace
