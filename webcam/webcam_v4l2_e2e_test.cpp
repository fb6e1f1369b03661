// The whole plug-in, through the test host's primitives, over V4L2 sources on the
// scripted device: each kind of device, the rate, the claim on the device, the
// proportions, and every fault a camera shows (disconnected, stalled, odd time
// stamps, busy), then the bound of a channel that nobody reads.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "webcam/camera_table.h"
#include "webcam/module_state.h"
#include "webcam/testing/count_of.h"
#include "webcam/testing/plugin_session.h"
#include "webcam/testing/scripted_v4l2_device.h"
#include "webcam/testing/test_pictures.h"
#include "webcam/webcam_capture_source.h"
#include "webcam/webcam_factory.h"

using Vesto::capture::Fraction;
using Vesto::testing::PluginSession;
using Vesto::testing::countOf;
using Vesto::testing::ScriptedDeviceConfig;
using Vesto::testing::ScriptedMode;
using Vesto::testing::ScriptedV4l2Device;
using Vesto::testing::ScriptStep;

namespace {

// Runs the whole plug-in through its primitives against a scripted V4L2 device. The fixture's
// factory gives a new camera the finder of the current `device`, so a test calls makeDevice first,
// then makes a channel, creates the camera and runs it. Frames travel from the device through the
// camera into the channel, whose semaphore tells the test when to read. The checks compare the
// pictures read, the log text and the device's own record of what was asked of it. Waits end on a
// condition, with a generous limit so that a fault fails instead of hanging.
constexpr long kPatienceMs = 30000;  // a condition, not a measurement

// Lists 1/30, 1/15 and 1/5 second, so the rates of 30, 15 and 5 that the tests ask for are offered
// exactly.
ScriptedMode mode(std::uint32_t fourcc, int w, int h) {
  return {fourcc, w, h, Vesto::testing::listedIntervals({{1, 30}, {1, 15}, {1, 5}})};
}

// Values copied out of a record before it is popped, so they stay usable afterwards. `colours`
// stays empty when the byte count does not fit the expected size, which makes a colour comparison
// fail too.
struct Frame {
  double time;
  uint32_t count;
  std::string colours;
};

class PluginOverV4l2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    Vesto::setWebcamFactory([this](const char* uid, const Vesto::WebcamParams& p, Vesto::BufferPool2& pool,
                                   boost::weak_ptr<Vesto::FeedbackChannel> ch) -> std::unique_ptr<Vesto::Webcam> {
      // `device` is looked up when a camera is created, not when the factory is set, so a test may
      // replace the device between cameras.
      return std::make_unique<Vesto::WebcamCaptureSource>(uid, p, pool, std::move(ch), device->finder());
    });
    // Takes away what was logged so far, so that the line counts in a test start from nothing.
    s.newLog();
  }
  void TearDown() override {
    // Also clears up after a test that stopped at a failed assertion. The cameras go while the
    // device they use still exists.
    for (int i = 0; i < Vesto::kCameraSlots; ++i)
      if (Vesto::cameraAt(i)) s.call("primitiveDestroyCamera", {s.integer(i)});
    Vesto::setWebcamFactory(nullptr);
    ::unsetenv("VWEBCAM_QUEUE_MAX_EVENTS");
    ::unsetenv("VWEBCAM_QUEUE_MAX_BYTES");
    // Checked after the last destruction, so the calls made during clean-up count as well.
    EXPECT_EQ(testvm_protocol_errors(s.vm()), 0);
  }

  // Replaces and so destroys the previous device; a camera still using that one has to be
  // destroyed first, as the looping tests do at the end of each pass.
  ScriptedV4l2Device& makeDevice(ScriptedDeviceConfig config) {
    device = std::make_unique<ScriptedV4l2Device>(std::move(config));
    return *device;
  }
  ScriptedV4l2Device& makeDevice(std::vector<ScriptedMode> modes) {
    ScriptedDeviceConfig config;
    config.modes = std::move(modes);
    return makeDevice(config);
  }
  // The same handle object that the primitive receives here names the channel in the later read,
  // pop and destroy calls.
  sqInt channel(sqInt semaphore) {
    sqInt handle = s.handle();
    EXPECT_TRUE(s.isInteger(s.call("primitiveCreateFeedbackChannel", {handle, s.integer(semaphore)}).top, 0));
    return handle;
  }
  // Hands back the raw answer, so a test can expect slot 0 or the error -7.
  sqInt createCamera(sqInt handle, int32_t w, int32_t h, double fps = 30) {
    return s.call("primitiveCreateCamera", {s.params(1, w, h, fps), s.integer(0), handle}).top;
  }
  bool valid(int slot) { return s.call("primitiveCameraIsValid", {s.integer(slot)}).top == testvm_true(s.vm()); }
  // `n` is the semaphore's total, not a number of further signals; a loop that reuses a semaphore
  // adds its earlier count.
  bool waitSignals(sqInt semaphore, long n) { return testvm_wait_signals(s.vm(), semaphore, n, kPatienceMs) != 0; }
  // Counts what left the device rather than what was signalled, for the test in which the channel
  // drops frames silently.
  bool waitFramesTaken(std::uint64_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (device->record().framesTaken < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // The image's read sequence: read the record, copy the frame into a Bitmap, pop.
  std::optional<Frame> readFrame(sqInt handle, int w, int h) {
    sqInt record = s.call("primitiveFeedbackChannelReadEvent", {handle}).top;
    if (record == s.nil()) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(testvm_bytes(s.vm(), record));
    Frame f{};
    // The time sits at offset 4, which is not aligned for a double, hence the copy instead of a
    // cast.
    std::memcpy(&f.time, bytes + 4, 8);
    std::memcpy(&f.count, bytes + 12, 4);
    // The record holds the address of the pixels, not the pixels. The address is passed on in a
    // byte object of pointer size.
    sqInt holder = s.bytes(bytes + 16, sizeof(void*));
    // A Bitmap is sized in 32-bit words: 160x120 gives 76800 bytes, so 19200 words.
    sqInt bitmap = testvm_new_object(s.vm(), "Bitmap", f.count / 4);
    EXPECT_FALSE(s.call("primitiveUtilReadIntoBitmap", {holder, bitmap, s.integer(f.count)}).failed);
    if (f.count == static_cast<uint32_t>(w) * 4 * static_cast<uint32_t>(h))
      f.colours = Vesto::testing::bandColours(static_cast<const uint8_t*>(testvm_bytes(s.vm(), bitmap)), w, h);
    // Popped only after the copy, because the pixels belong to the channel's event until then.
    s.call("primitiveFeedbackChannelPopEvent", {handle});
    return f;
  }
  // Waits until the camera in `slot` answers not valid.
  bool waitUntilInvalid(int slot) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (valid(slot)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Declared before the session, so the device is still there while the session is torn down.
  std::unique_ptr<ScriptedV4l2Device> device;
  PluginSession s{nullptr};
};

// Whatever the device's format, row padding or size, the image has to get packed 32-bit rows at
// the size it asked for. In the last case the driver turns 640x480 into 320x240, yet the frame
// read must still hold 640 * 4 * 480 = 1228800 bytes.
TEST_F(PluginOverV4l2Test, EachKindOfDeviceGivesTheImageThePictureAtItsSize) {
  struct Case {
    const char* name;
    std::vector<ScriptedMode> modes;
    int padding;
    bool halveTheSize;  // the driver answers S_FMT with half the size
    int32_t w, h;
  } cases[] = {
      {"YUYV", {mode(V4L2_PIX_FMT_YUYV, 320, 240)}, 0, false, 320, 240},
      {"MJPEG only", {mode(V4L2_PIX_FMT_MJPEG, 640, 480)}, 0, false, 320, 240},
      {"NV12", {mode(V4L2_PIX_FMT_NV12, 320, 240)}, 0, false, 320, 240},
      {"padded rows", {mode(V4L2_PIX_FMT_YUYV, 320, 240)}, 128, false, 320, 240},
      {"a driver that changes the size", {mode(V4L2_PIX_FMT_YUYV, 640, 480)}, 0, true, 640, 480},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDeviceConfig config;
    config.modes = c.modes;
    config.rowPadding = c.padding;
    if (c.halveTheSize)
      config.setFormat = [](v4l2_pix_format& p) {
        p.width /= 2;
        p.height /= 2;
      };
    makeDevice(config).appendFrames(3);
    sqInt handle = channel(3);
    // The semaphore keeps its total from case to case, so each case waits for three signals beyond
    // this count.
    const long before = testvm_semaphore_signals(s.vm(), 3);
    ASSERT_TRUE(s.isInteger(createCamera(handle, c.w, c.h), 0));
    ASSERT_TRUE(s.isInteger(s.call("primitiveCameraRun", {s.integer(0)}).top, 0));
    ASSERT_TRUE(waitSignals(3, before + 3));
    double last = 0;
    for (int i = 0; i < 3; ++i) {
      auto frame = readFrame(handle, c.w, c.h);
      ASSERT_TRUE(frame);
      EXPECT_EQ(frame->count, static_cast<uint32_t>(c.w * 4 * c.h));  // packed, whatever the device's rows
      EXPECT_EQ(frame->colours, "GRRRG|RRBB");
      // Starting from 0, this asks for a positive time on the first frame and strictly rising ones
      // after it.
      EXPECT_GT(frame->time, last);
      last = frame->time;
    }
    EXPECT_TRUE(s.isInteger(s.call("primitiveDestroyCamera", {s.integer(0)}).top, 0));
    // Destruction has to close every descriptor before the next case replaces the device.
    EXPECT_EQ(device->record().openFds, 0);
    s.call("primitiveDestroyFeedbackChannel", {handle});
    std::string log = s.newLog();
    EXPECT_EQ(log.find("No video-source rate control here."), std::string::npos) << log;
    // The sizes here are all 4:3, so nothing is cropped and the format line must not appear.
    EXPECT_EQ(log.find("Camera format: "), std::string::npos) << log;
  }
}

TEST_F(PluginOverV4l2Test, TheRateGoesToTheDriverAsItsOwnFractionAndRunningAgainKeepsTheDevice) {
  makeDevice({mode(V4L2_PIX_FMT_YUYV, 160, 120)});
  sqInt handle = channel(4);
  ASSERT_TRUE(s.isInteger(createCamera(handle, 160, 120, 15), 0));
  // The rate reaches the driver at creation already, before the camera runs.
  EXPECT_EQ(device->record().requestedIntervals.back(), (Fraction{1, 15}));
  // Taken after creation, so only a release caused by running, stopping, pausing or adjusting
  // would show up below.
  const int releases = device->record().claimReleases;
  s.call("primitiveCameraRun", {s.integer(0)});
  s.call("primitiveCameraStop", {s.integer(0)});
  // A stopped camera keeps its claim on the device; otherwise another program could take it before
  // the next run.
  EXPECT_FALSE(device->anotherProgramCouldClaim());
  s.call("primitiveCameraAdjust", {s.integer(0), s.params(1, 160, 120, 5), s.integer(0)});
  s.call("primitiveCameraRun", {s.integer(0)});  // the new rate goes to the driver here
  EXPECT_EQ(device->record().requestedIntervals.back(), (Fraction{1, 5}));
  s.call("primitiveCameraPause", {s.integer(0)});
  EXPECT_FALSE(device->anotherProgramCouldClaim());
  s.call("primitiveCameraRun", {s.integer(0)});
  EXPECT_EQ(device->record().claimReleases, releases);
  // One format request for three runs shows that running again reuses the open device instead of
  // setting it up afresh.
  EXPECT_EQ(device->record().requestedFormats.size(), 1u);
  // One for the first run, one after the stop and one after the pause.
  EXPECT_EQ(device->record().streamOns, 3);
  s.call("primitiveDestroyCamera", {s.integer(0)});
  EXPECT_TRUE(device->anotherProgramCouldClaim());
}

TEST_F(PluginOverV4l2Test, OtherProportionsAreCroppedWithOneLine) {
  makeDevice({mode(V4L2_PIX_FMT_YUYV, 640, 480)}).appendFrames(2);
  sqInt handle = channel(5);
  ASSERT_TRUE(s.isInteger(createCamera(handle, 320, 180), 0));
  s.call("primitiveCameraRun", {s.integer(0)});
  ASSERT_TRUE(waitSignals(5, 2));
  // 320x180 is 16:9, so of 640x480 the middle 640x360 is used and 60 rows go at the top and at the
  // bottom. The G at both ends of the first group, seen in uncropped frames, is therefore gone.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(readFrame(handle, 320, 180)->colours, "RRRRR|RRBB");
  s.call("primitiveCameraStop", {s.integer(0)});
  // The second run is there for the count below: the format line must not be written again.
  s.call("primitiveCameraRun", {s.integer(0)});
  std::string log = s.newLog();
  EXPECT_EQ(countOf(log, " :  Camera format: Scripted Camera (/dev/video-scripted): gives 640x480 YUYV frames; their "
                         "centre is used for 320x180 without squashing"),
            1u)
      << log;
}

TEST_F(PluginOverV4l2Test, AnUnpluggedCameraIsNotValidAndSaysSoWhenRunAgain) {
  // The first pass lets the wait on the device report the loss; in the second the loss shows only
  // in failing ioctls, so the camera has to find it another way.
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "only the ioctls fail" : "the wait reports it");
    makeDevice({mode(V4L2_PIX_FMT_YUYV, 160, 120)})
        .script({ScriptStep::frame(), ScriptStep::frame(),
                 ScriptStep::of(silent ? ScriptStep::Kind::kSilentUnplug : ScriptStep::Kind::kUnplug)});
    sqInt handle = channel(6);
    const long before = testvm_semaphore_signals(s.vm(), 6);
    ASSERT_TRUE(s.isInteger(createCamera(handle, 160, 120), 0));
    EXPECT_TRUE(valid(0));
    s.call("primitiveCameraRun", {s.integer(0)});
    ASSERT_TRUE(waitSignals(6, before + 2));
    // How soon, in the device's time, is the V4L2 source's own test; the real
    // time is the camera-faults benchmark's.
    ASSERT_TRUE(waitUntilInvalid(0));
    // Frames already queued still read; the camera answers as the table says.
    EXPECT_TRUE(readFrame(handle, 160, 120));
    // Running and stopping a disconnected camera still answer 0; the loss shows in the validity
    // answer and in the log.
    EXPECT_TRUE(s.isInteger(s.call("primitiveCameraRun", {s.integer(0)}).top, 0));
    EXPECT_TRUE(s.isInteger(s.call("primitiveCameraStop", {s.integer(0)}).top, 0));
    EXPECT_TRUE(s.isInteger(s.call("primitiveCameraRun", {s.integer(0)}).top, 0));
    EXPECT_FALSE(valid(0));
    std::string log = s.newLog();
    EXPECT_EQ(countOf(log, "\nCamera disconnected: Scripted Camera (/dev/video-scripted): "), 1u) << log;
    // Two run calls give two of these lines, while the disconnection itself is logged once.
    EXPECT_EQ(countOf(log, "\nRun: camera Scripted Camera is disconnected."), 2u) << log;
    // Neither line may appear: running a lost camera must not end in complaints about formats or
    // capture output.
    EXPECT_EQ(log.find("offers no format"), std::string::npos) << log;
    EXPECT_EQ(log.find("Cannot attach capture output"), std::string::npos) << log;
    EXPECT_TRUE(s.isInteger(s.call("primitiveDestroyCamera", {s.integer(0)}).top, 0));
    EXPECT_EQ(device->record().openFds, 0);
    EXPECT_NE(s.newLog().find(" :  Closing camera Scripted Camera"), std::string::npos);
    s.call("primitiveDestroyFeedbackChannel", {handle});
  }
}

TEST_F(PluginOverV4l2Test, AStallIsLoggedOnceAndSoIsItsEnd) {
  makeDevice({mode(V4L2_PIX_FMT_YUYV, 160, 120)})
      .script({ScriptStep::frame(), ScriptStep::gap(7.0), ScriptStep::frame(), ScriptStep::frame()});
  sqInt handle = channel(7);
  ASSERT_TRUE(s.isInteger(createCamera(handle, 160, 120), 0));
  s.call("primitiveCameraRun", {s.integer(0)});
  // The gap of 7 seconds exceeds the 5 second stall limit and lies before the second frame, so by
  // the third signal both the stall and its end are past.
  ASSERT_TRUE(waitSignals(7, 3));
  std::string log = s.newLog();
  EXPECT_EQ(
      countOf(log, "\nCamera stalled: Scripted Camera (/dev/video-scripted): has delivered no frame for 5 seconds"),
      1u)
      << log;
  EXPECT_EQ(countOf(log, " :  Camera resumed: Scripted Camera (/dev/video-scripted): delivers frames again"), 1u)
      << log;
  // A stall, unlike a disconnection, leaves the camera valid.
  EXPECT_TRUE(valid(0));
}

TEST_F(PluginOverV4l2Test, FramesWithOddTimeStampsOrPassingFaultsAllArriveWithoutErrorLines) {
  using S = ScriptStep;
  using Stamp = ScriptStep::Stamp;
  makeDevice({mode(V4L2_PIX_FMT_YUYV, 160, 120)})
      .script({S::frame(), S::stamped(Stamp::kZero), S::of(S::Kind::kEagain), S::stamped(Stamp::kZero),
               S::of(S::Kind::kEintr), S::stamped(Stamp::kCopy), S::damagedFrame(), S::stamped(Stamp::kUnknown),
               S::stamped(Stamp::kZero), S::frame()});
  sqInt handle = channel(8);
  ASSERT_TRUE(s.isInteger(createCamera(handle, 160, 120), 0));
  s.call("primitiveCameraRun", {s.integer(0)});
  // Ten steps, of which the EAGAIN, the EINTR and the damaged frame deliver nothing, leave seven
  // frames.
  ASSERT_TRUE(waitSignals(8, 7));
  double last = 0;
  for (int i = 0; i < 7; ++i) {
    auto frame = readFrame(handle, 160, 120);
    ASSERT_TRUE(frame) << i;
    EXPECT_GT(frame->time, last) << i;  // the dequeue time stands in, on the same clock
    last = frame->time;
  }
  std::string log = s.newLog();
  EXPECT_EQ(log.find("time stamp"), std::string::npos) << log;
  EXPECT_EQ(log.find("Camera delivery ended"), std::string::npos) << log;
}

TEST_F(PluginOverV4l2Test, ADeviceAnotherProgramUsesGivesAnUnusableCamera) {
  ScriptedDeviceConfig config;
  config.modes = {mode(V4L2_PIX_FMT_YUYV, 160, 120)};
  config.busy = true;
  makeDevice(config);
  sqInt handle = channel(9);
  // Creation fails as a whole with -7, and the reason is found only in the log.
  EXPECT_TRUE(s.isInteger(createCamera(handle, 160, 120), -7));
  std::string log = s.newLog();
  EXPECT_NE(log.find("\nCannot open camera device: Scripted Camera (/dev/video-scripted): cannot get capture buffers: "
                     "the device is in use by another program"),
            std::string::npos)
      << log;
  // The failed attempt must not leave the device open.
  EXPECT_EQ(device->record().openFds, 0);
}

// Nobody reads: the channel keeps its first 30 frames (or what its bytes allow),
// drops the rest with a line at most a second, and delivers again once read.
TEST_F(PluginOverV4l2Test, AChannelNobodyReadsStaysBoundedAndDeliversAgainWhenRead) {
  // `held` is whichever bound is reached first. The default 50331648 bytes would take 655 frames
  // of 76800 bytes, so there the limit of 30 events decides.
  struct Case {
    const char* events;
    const char* bytes;
    long held;
  } cases[] = {
      {nullptr, nullptr, 30},
      {"12", nullptr, 12},
      {nullptr, "300K", 300 * 1024 / (160 * 120 * 4)},  // 4 frames of 76800 bytes fit
      {"banana", "-5", 30},                               // not numbers: the defaults, with a line each
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.events ? c.events : "-") + " " + (c.bytes ? c.bytes : "-"));
    // Set before the channel is made and removed right after, because the channel takes its bounds
    // at creation.
    if (c.events) ::setenv("VWEBCAM_QUEUE_MAX_EVENTS", c.events, 1);
    if (c.bytes) ::setenv("VWEBCAM_QUEUE_MAX_BYTES", c.bytes, 1);
    makeDevice({mode(V4L2_PIX_FMT_YUYV, 160, 120)}).appendFrames(100);
    sqInt handle = channel(10);
    ::unsetenv("VWEBCAM_QUEUE_MAX_EVENTS");
    ::unsetenv("VWEBCAM_QUEUE_MAX_BYTES");
    const int64_t lentBefore = Vesto::gBufferPool.counts().buffersInUse;
    const long signalsBefore = testvm_semaphore_signals(s.vm(), 10);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(s.isInteger(createCamera(handle, 160, 120), 0));
    s.call("primitiveCameraRun", {s.integer(0)});
    // Signals stop once the channel is full, so the end of the stream has to be read from the
    // device's count.
    ASSERT_TRUE(waitFramesTaken(100));
    // A frame taken from the device may still be on its way to the channel. Stopping first settles
    // the counts compared below.
    s.call("primitiveCameraStop", {s.integer(0)});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A dropped frame gives no signal, or the image would look for an event that is not there.
    EXPECT_EQ(testvm_semaphore_signals(s.vm(), 10) - signalsBefore, c.held);
    // Each unread event holds one buffer; dropped frames must have given theirs back.
    EXPECT_EQ(Vesto::gBufferPool.counts().buffersInUse - lentBefore, c.held);
    std::string log = s.newLog();
    const size_t dropLines = countOf(log, "is full (");
    EXPECT_GE(dropLines, 1u) << log;
    // One line at once and then at most one a second: 0.4 seconds allow 1 line, 2.5 seconds allow
    // 3.
    EXPECT_LE(dropLines, 1 + static_cast<size_t>(seconds)) << log;
    if (std::string(c.events ? c.events : "") == "banana") {
      EXPECT_NE(log.find("\nVWEBCAM_QUEUE_MAX_EVENTS: cannot use \"banana\"; using 30"), std::string::npos) << log;
      EXPECT_NE(log.find("\nVWEBCAM_QUEUE_MAX_BYTES: cannot use \"-5\"; using 50331648"), std::string::npos) << log;
    }

    // Read everything; the next frames come through again, with one line on the way.
    for (long i = 0; i < c.held; ++i) ASSERT_TRUE(readFrame(handle, 160, 120));
    device->appendFrames(2);
    s.call("primitiveCameraRun", {s.integer(0)});
    ASSERT_TRUE(waitSignals(10, signalsBefore + c.held + 2));
    log = s.newLog();
    // The count covers all that was dropped in between: 70 with 30 held, 88 with 12 and 96 with 4.
    EXPECT_EQ(countOf(log, " takes frames again after dropping " + std::to_string(100 - c.held)), 1u) << log;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(readFrame(handle, 160, 120)->colours, "GRRRG|RRBB");
    s.call("primitiveDestroyCamera", {s.integer(0)});
    s.call("primitiveDestroyFeedbackChannel", {handle});
    // With everything read and the channel gone, no buffer may remain lent out, or the next case
    // would start from a raised count.
    EXPECT_EQ(Vesto::gBufferPool.counts().buffersInUse, lentBefore);
  }
}

}  // namespace
