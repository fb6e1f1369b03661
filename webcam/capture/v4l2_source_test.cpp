// The V4L2 source against the scripted device: format negotiation for each kind of
// device, padded rows, a driver that changes the size, other proportions, the rate
// asked of the driver, the claim on the device, and every fault a camera shows
// while streaming. Also the failures on nodes that are not capture devices.
#include "webcam/capture/v4l2_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "webcam/testing/scripted_v4l2_device.h"
#include "webcam/testing/test_pictures.h"

namespace Vesto {
namespace capture {
namespace {

using testing::ScriptedDeviceConfig;
using testing::ScriptedMode;
using testing::ScriptedV4l2Device;
using testing::ScriptStep;
using Kind = SourceEvent::Kind;

constexpr auto kPatience = std::chrono::seconds(30);  // a condition, not a measurement

Fraction f(std::uint32_t n, std::uint32_t d) { return {n, d}; }

// With no interval offer given, the mode lists a single interval of 1/30 s, so tests that don't
// care about the rate can leave it out.
ScriptedMode mode(std::uint32_t fourcc, int w, int h, IntervalOffer intervals = testing::listedIntervals({f(1, 30)})) {
  return {fourcc, w, h, std::move(intervals)};
}

// One frame as the callback saw it. The time is -1 when the frame carried no time stamp, and rows
// stays empty when copyBGRA() failed, so check copied before trusting rows.
struct Received {
  int width, height;
  double time;
  bool copied;
  std::string rows;  // testing::bandColours
};

// What a source hands its callbacks, collected for the test thread.
class Collector {
 public:
  // Keeps a reference to io for its clock, so the V4l2Io must outlive the collector.
  explicit Collector(V4l2Io& io) : io_(io) {}
  FrameCallback frames() {
    // Captures this, so the collector must stay at its address for as long as the source can call
    // back. The pixels are copied and reduced to their band colours before the lock is taken,
    // which keeps the conversion from holding up the test thread in received() or waitFrames().
    return [this](const CaptureFrame& frame) {
      std::vector<std::uint8_t> bgra(frame.bgraByteCount());
      Received r{frame.width(), frame.height(), frame.timestamp().value_or(-1), frame.copyBGRA(bgra.data(), bgra.size()), ""};
      if (r.copied) r.rows = testing::bandColours(bgra.data(), r.width, r.height);
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(r);
      changed_.notify_all();
    };
  }
  EventCallback events() {
    return [this](const SourceEvent& e) {
      // Read before locking, so a wait for the mutex cannot shift the time. It is the device's own
      // clock, which makes it comparable with times such as record().unpluggedAt.
      const double at = io_.now();
      std::lock_guard<std::mutex> lock(mutex_);
      // events_ and eventTimes_ grow together under one lock; eventTime() relies on equal indexes
      // belonging to the same event.
      events_.push_back(e);
      eventTimes_.push_back(at);
      changed_.notify_all();
    };
  }
  // True once at least n frames have come since the collector was made, including those that came
  // before the call. It counts across several starts and does not reset. False means kPatience of
  // real time ran out.
  bool waitFrames(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return received_.size() >= n; });
  }
  bool waitEvent(Kind kind) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait holds the mutex whenever it evaluates the predicate, so this calls count(). Calling
    // events(kind) here would lock the same non-recursive mutex again and hang.
    return changed_.wait_for(lock, kPatience, [&] { return count(kind) > 0; });
  }
  std::vector<Received> received() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so a test can walk the frames while the source thread is still adding more.
    return received_;
  }
  int events(Kind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    return count(kind);
  }
  // Time of the first event of this kind, or -1 when there was none. As -1 would satisfy an upper
  // bound, wait for the event before comparing.
  double eventTime(Kind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < events_.size(); ++i)
      if (events_[i].kind == kind) return eventTimes_[i];
    return -1;
  }
  std::string eventText(Kind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& e : events_)
      if (e.kind == kind) return e.text;
    return "";
  }

 private:
  // The caller must already hold mutex_.
  int count(Kind kind) const {
    int n = 0;
    for (const auto& e : events_) n += e.kind == kind;
    return n;
  }
  V4l2Io& io_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> received_;
  std::vector<SourceEvent> events_;
  std::vector<double> eventTimes_;
};

// One scripted device and a source over it, open and configured.
struct Rig {
  // The device serves both as the source's V4l2Io and as the collector's clock. The event callback
  // is set before anything is opened, so events raised during configure() or a refused start() are
  // collected too.
  explicit Rig(ScriptedDeviceConfig config) : device(std::move(config)), collector(device) {
    source = device.makeSource();
    source->setEventCallback(collector.events());
  }
  // Opens the source on the first call and reuses the open one later, so a second call exercises
  // reconfiguring. When open() fails, the source's configure() is not reached and lastError holds
  // the reason from open().
  bool configure(int w, int h, double fps = 30, bool* rate = nullptr) {
    std::string error;
    if (!source->isOpen() && !source->open(&error)) {
      lastError = error;
      return false;
    }
    // Asks for an interval slightly shorter than the nominal one, so rounding cannot make the
    // matching device interval look too short. At 15 fps this is 0.0666 s, and a listed 1/15 s
    // (0.06667) still qualifies; at 10 fps it is 0.0999 s, which rules out 1/15 and leaves 1/5.
    const bool ok = source->configure(w, h, 0.999 / fps, rate, &error);
    lastError = error;
    return ok;
  }
  bool start() {
    std::string error;
    const bool ok = source->start(collector.frames(), &error);
    lastError = error;
    return ok;
  }
  // The order of these members matters: destruction runs backwards, so the source goes first,
  // while the collector and the device it calls into still exist.
  ScriptedV4l2Device device;
  Collector collector;
  std::unique_ptr<V4l2Source> source;
  std::string lastError;
};

// The bands picture at any size: green stripes at the top and bottom, red on the
// left, blue on the right.
const char kBands[] = "GRRRG|RRBB";

TEST(V4l2SourceFormats, EachKindOfDeviceDeliversThePictureAtTheRequestedSize) {
  struct Case {
    const char* name;
    std::vector<ScriptedMode> modes;
    int padding;
    int width, height;
    std::uint32_t negotiated;
  } cases[] = {
      {"YUYV", {mode(V4L2_PIX_FMT_YUYV, 640, 480)}, 0, 640, 480, V4L2_PIX_FMT_YUYV},
      {"MJPEG only", {mode(V4L2_PIX_FMT_MJPEG, 640, 480)}, 0, 640, 480, V4L2_PIX_FMT_MJPEG},
      {"NV12", {mode(V4L2_PIX_FMT_NV12, 640, 480)}, 0, 640, 480, V4L2_PIX_FMT_NV12},
      {"YUYV, padded rows", {mode(V4L2_PIX_FMT_YUYV, 640, 480)}, 96, 640, 480, V4L2_PIX_FMT_YUYV},
      {"NV12, padded rows", {mode(V4L2_PIX_FMT_NV12, 320, 240)}, 64, 320, 240, V4L2_PIX_FMT_NV12},
      {"YUYV scaled down", {mode(V4L2_PIX_FMT_YUYV, 1280, 960)}, 0, 320, 240, V4L2_PIX_FMT_YUYV},
      {"MJPEG scaled down by the decoder", {mode(V4L2_PIX_FMT_MJPEG, 1280, 720)}, 0, 320, 180, V4L2_PIX_FMT_MJPEG},
      {"YUYV beside MJPEG: the cheaper conversion",
       {mode(V4L2_PIX_FMT_MJPEG, 640, 480), mode(V4L2_PIX_FMT_YUYV, 640, 480)}, 0, 640, 480, V4L2_PIX_FMT_YUYV},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDeviceConfig config;
    config.modes = c.modes;
    config.rowPadding = c.padding;
    Rig rig(config);
    ASSERT_TRUE(rig.configure(c.width, c.height)) << rig.lastError;
    const auto format = rig.device.record().format;
    EXPECT_EQ(format.pixelformat, c.negotiated);
    // The row length has to come from the driver's answer. Computed from the width, a 640-pixel
    // YUYV row would be 1280 bytes, and padded rows would shear the picture.
    if (c.padding) {
      EXPECT_EQ(rig.source->deviceLayout().bytesPerLine, static_cast<int>(format.bytesperline));
    }
    rig.device.appendFrames(3);
    ASSERT_TRUE(rig.start()) << rig.lastError;
    ASSERT_TRUE(rig.collector.waitFrames(3));
    rig.source->stop();
    for (const Received& r : rig.collector.received()) {
      EXPECT_EQ(r.width, c.width);
      EXPECT_EQ(r.height, c.height);
      ASSERT_TRUE(r.copied);
      EXPECT_EQ(r.rows, kBands);
    }
    // No note is expected because every case keeps the device's proportions: 1280x960 to 320x240
    // is 4:3 on both sides, 1280x720 to 320x180 is 16:9.
    EXPECT_EQ(rig.collector.events(Kind::kNote), 0);
    EXPECT_EQ(rig.collector.events(Kind::kFailed) + rig.collector.events(Kind::kDisconnected), 0);
  }
}

TEST(V4l2SourceFormats, ADriverThatChangesTheSizeIsScaledToTheRequest) {
  ScriptedDeviceConfig config;
  config.modes = {mode(V4L2_PIX_FMT_YUYV, 640, 480)};
  // Plays a driver that accepts the request but answers with another size. 320x240 has the
  // proportions of 640x480, so the frames need scaling up and no cropping.
  config.setFormat = [](v4l2_pix_format& p) {
    p.width = 320;
    p.height = 240;
  };
  Rig rig(config);
  ASSERT_TRUE(rig.configure(640, 480)) << rig.lastError;
  EXPECT_EQ(rig.source->deviceLayout().width, 320);
  EXPECT_EQ(rig.source->deviceLayout().height, 240);
  rig.device.appendFrames(2);
  ASSERT_TRUE(rig.start());
  ASSERT_TRUE(rig.collector.waitFrames(2));
  rig.source->stop();
  for (const Received& r : rig.collector.received()) {
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.height, 480);
    EXPECT_EQ(r.rows, kBands);
  }
}

TEST(V4l2SourceFormats, OtherProportionsAreCroppedNotSquashedAndSaidSoOnce) {
  ScriptedDeviceConfig config;
  // Both modes are 4:3, so neither can serve a 16:9 request without a crop.
  config.modes = {mode(V4L2_PIX_FMT_YUYV, 640, 480), mode(V4L2_PIX_FMT_MJPEG, 800, 600)};
  Rig rig(config);
  // 16:9 from 4:3: the centre 640x360 of 640x480, which is where the bands picture
  // has no green at all; squashing would keep green stripes at top and bottom.
  ASSERT_TRUE(rig.configure(320, 180)) << rig.lastError;
  EXPECT_EQ(rig.collector.events(Kind::kNote), 1);
  EXPECT_NE(rig.collector.eventText(Kind::kNote).find("their centre is used for 320x180"), std::string::npos)
      << rig.collector.eventText(Kind::kNote);
  ASSERT_TRUE(rig.configure(320, 180));  // the same frames again: nothing new to say
  EXPECT_EQ(rig.collector.events(Kind::kNote), 1);
  rig.device.appendFrames(2);
  ASSERT_TRUE(rig.start());
  ASSERT_TRUE(rig.collector.waitFrames(2));
  rig.source->stop();
  for (const Received& r : rig.collector.received()) EXPECT_EQ(r.rows, "RRRRR|RRBB");
}

TEST(V4l2SourceFormats, AModeOfTheRequestedProportionsIsPreferred) {
  ScriptedDeviceConfig config;
  config.modes = {mode(V4L2_PIX_FMT_YUYV, 640, 480), mode(V4L2_PIX_FMT_YUYV, 1280, 720)};
  Rig rig(config);
  // 640x480 is nearer in size and its centre would need no scaling, yet 1280x720 must win: it is
  // 16:9 like the request and shows the whole picture at half size.
  ASSERT_TRUE(rig.configure(640, 360)) << rig.lastError;
  EXPECT_EQ(rig.device.record().format.width, 1280u);
  EXPECT_EQ(rig.collector.events(Kind::kNote), 0);
}

TEST(V4l2SourceRate, TheDriverIsAskedForItsOwnFraction) {
  IntervalOffer stepwise;
  stepwise.kind = IntervalOffer::Kind::kStepwise;
  // Steps of 1/120 s from 1/60 s reach 1/15 s exactly: 2/120 + 6/120 = 8/120. The source must hand
  // over the reduced fraction.
  stepwise.rangeMin = f(1, 60);
  stepwise.rangeMax = f(1, 1);
  stepwise.rangeStep = f(1, 120);
  IntervalOffer continuous = stepwise;
  continuous.kind = IntervalOffer::Kind::kContinuous;
  struct Case {
    const char* name;
    IntervalOffer offer;
    double fps;
    Fraction asked;
    bool rateControl;
  } cases[] = {
      {"listed, 15 fps", testing::listedIntervals({f(1, 30), f(1, 15), f(1, 5)}), 15, f(1, 15), true},
      {"listed, 10 fps: the next slower", testing::listedIntervals({f(1, 30), f(1, 15), f(1, 5)}), 10, f(1, 5), true},
      {"listed, faster than any: the fastest", testing::listedIntervals({f(1, 30), f(1, 15)}), 60, f(1, 30), true},
      {"stepwise", stepwise, 15, f(1, 15), true},
      {"continuous", continuous, 24, f(1, 24), true},
      {"nothing listed", IntervalOffer{}, 15, f(1, 15), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDeviceConfig config;
    config.modes = {mode(V4L2_PIX_FMT_YUYV, 320, 240, c.offer)};
    Rig rig(config);
    // Starts as the opposite of the expected answer, so the check below fails if configure()
    // leaves it unwritten.
    bool rate = !c.rateControl;
    ASSERT_TRUE(rig.configure(320, 240, c.fps, &rate)) << rig.lastError;
    const auto asked = rig.device.record().requestedIntervals;
    ASSERT_FALSE(asked.empty());
    // Numerator and denominator are compared separately, so an equal value in another form, such
    // as 2/30 for 1/15, does not pass.
    EXPECT_EQ(asked.back().numerator, c.asked.numerator);
    EXPECT_EQ(asked.back().denominator, c.asked.denominator);
    EXPECT_EQ(rate, c.rateControl);
  }

  // A new rate with the same size goes to the driver without a new format.
  ScriptedDeviceConfig config;
  config.modes = {mode(V4L2_PIX_FMT_YUYV, 320, 240, testing::listedIntervals({f(1, 30), f(1, 15), f(1, 5)}))};
  Rig rig(config);
  ASSERT_TRUE(rig.configure(320, 240, 30));
  ASSERT_TRUE(rig.configure(320, 240, 5));
  EXPECT_EQ(rig.device.record().requestedIntervals.back(), f(1, 5));
  EXPECT_EQ(rig.device.record().requestedFormats.size(), 1u);

  // Without rate control the driver is not asked at all.
  ScriptedDeviceConfig fixed;
  fixed.modes = {mode(V4L2_PIX_FMT_YUYV, 320, 240)};
  fixed.timePerFrame = false;
  Rig noRate(fixed);
  // Starts true so that the false below must have been written by configure(). The mode does list
  // an interval; it is timePerFrame that takes the control away.
  bool rate = true;
  ASSERT_TRUE(noRate.configure(320, 240, 15, &rate));
  EXPECT_FALSE(rate);
  EXPECT_TRUE(noRate.device.record().requestedIntervals.empty());
}

TEST(V4l2SourceClaim, RunningAgainKeepsTheDeviceFromOtherPrograms) {
  ScriptedDeviceConfig config;
  config.modes = {mode(V4L2_PIX_FMT_YUYV, 320, 240)};
  Rig rig(config);
  ASSERT_TRUE(rig.configure(320, 240));
  const int releases = rig.device.record().claimReleases;  // the format change itself needs one
  for (int cycle = 0; cycle < 3; ++cycle) {
    rig.device.appendFrames(1);
    ASSERT_TRUE(rig.start());
    // The collector keeps the frames of earlier cycles, so the third cycle waits for a total of
    // three.
    ASSERT_TRUE(rig.collector.waitFrames(cycle + 1));
    rig.source->stop();
    EXPECT_FALSE(rig.device.anotherProgramCouldClaim());
    // The rate goes 15, 30, 15 after the initial 30, so each pass changes the interval while the
    // size stays the same. That must not give up the buffers, and with them the claim.
    ASSERT_TRUE(rig.configure(320, 240, cycle % 2 ? 30 : 15));  // as a camera's run() does
    EXPECT_FALSE(rig.device.anotherProgramCouldClaim());
  }
  EXPECT_EQ(rig.device.record().claimReleases, releases);
  EXPECT_EQ(rig.device.record().streamOns, 3);
  // close() has to give back everything: the claim, the file descriptor and the buffer mappings.
  rig.source->close();
  EXPECT_TRUE(rig.device.anotherProgramCouldClaim());
  EXPECT_EQ(rig.device.record().openFds, 0);
  EXPECT_EQ(rig.device.record().mappedBuffers, 0);
}

TEST(V4l2SourceClaim, ADeviceAnotherProgramStreamsFromIsRefusedAtOpen) {
  ScriptedDeviceConfig config;
  config.modes = {mode(V4L2_PIX_FMT_YUYV, 320, 240)};
  config.busy = true;
  Rig rig(config);
  EXPECT_FALSE(rig.configure(320, 240));
  EXPECT_NE(rig.lastError.find("in use by another program"), std::string::npos) << rig.lastError;
  EXPECT_FALSE(rig.source->isOpen());
  // A refused open() must close the descriptor it had obtained, or repeated attempts would leak
  // one each time.
  EXPECT_EQ(rig.device.record().openFds, 0);
}

// Streams a script; answers the rig after the given number of frames.
std::unique_ptr<Rig> streaming(std::vector<ScriptStep> steps, std::size_t frames) {
  ScriptedDeviceConfig config;
  config.modes = {mode(V4L2_PIX_FMT_YUYV, 160, 120)};
  // On the heap because the callbacks hold the collector's address, which must not change when the
  // rig is returned.
  auto rig = std::make_unique<Rig>(config);
  // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(rig->configure(160, 120)) << rig->lastError;
  rig->device.script(std::move(steps));
  EXPECT_TRUE(rig->start()) << rig->lastError;
  EXPECT_TRUE(rig->collector.waitFrames(frames));
  // The source is still running here, and script steps after the awaited frames may still be
  // playing. The caller stops it or waits for the event it wants.
  return rig;
}

TEST(V4l2SourceFaults, PassingFaultsCostNoFrameAndEndNothing) {
  using S = ScriptStep;
  struct Case {
    const char* name;
    std::vector<ScriptStep> steps;
  } cases[] = {
      {"EAGAIN", {S::frame(), S::of(S::Kind::kEagain), S::frame()}},
      {"EINTR", {S::frame(), S::of(S::Kind::kEintr), S::frame()}},
      {"damaged buffers", {S::frame(), S::damagedFrame(), S::damagedFrame(), S::frame()}},
      {"a pause shorter than a stall", {S::frame(), S::gap(3.0), S::frame()}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rig = streaming(c.steps, 2);
    EXPECT_TRUE(rig->source->isRunning());
    rig->source->stop();
    // Exactly two frames in each case: the damaged-buffer script has four steps, of which the two
    // damaged ones must not be delivered. The 3 s gap stays below kStallSeconds (5).
    EXPECT_EQ(rig->collector.received().size(), 2u);
    EXPECT_EQ(rig->collector.events(Kind::kFailed) + rig->collector.events(Kind::kDisconnected) +
                  rig->collector.events(Kind::kStalled),
              0);
  }
}

TEST(V4l2SourceFaults, AStallIsReportedOnceAndItsEndOnceWithoutSpinning) {
  using S = ScriptStep;
  // 12 s is more than twice kStallSeconds, so a source that repeated its report every 5 s would
  // give two kStalled events and fail.
  auto rig = streaming({S::frame(), S::gap(12.0), S::frame(), S::frame()}, 3);
  rig->source->stop();
  EXPECT_EQ(rig->collector.events(Kind::kStalled), 1);
  EXPECT_EQ(rig->collector.events(Kind::kResumed), 1);
  EXPECT_NE(rig->collector.eventText(Kind::kStalled).find("no frame for 5 seconds"), std::string::npos);
  const auto record = rig->device.record();
  // Every wait has a time-out, and 12 s of nothing take a wait each half second.
  for (int t : record.pollTimeouts) EXPECT_EQ(t, V4l2Source::kWaitMilliseconds);
  // 12 s at two waits a second makes 24, plus 10 for the frames and for start and stop. A spinning
  // thread would go far beyond 34.
  EXPECT_LE(record.polls, 12 * 2 + 10);
  const auto frames = rig->collector.received();
  // The silence is the scripted gap plus one normal frame period of 1/30 s.
  EXPECT_NEAR(frames[1].time - frames[0].time, 12.0 + 1.0 / 30, 1e-3);
}

TEST(V4l2SourceFaults, TimeStampsThatAreNotMonotonicBecomeTheDequeueTime) {
  using S = ScriptStep;
  using Stamp = ScriptStep::Stamp;
  auto rig = streaming({S::frame(), S::stamped(Stamp::kZero), S::stamped(Stamp::kCopy), S::stamped(Stamp::kUnknown),
                        S::frame()},
                       5);
  rig->source->stop();
  const auto frames = rig->collector.received();
  ASSERT_EQ(frames.size(), 5u);
  const double start = frames[0].time;
  EXPECT_GE(start, 1000.0);  // the device's clock, not 0, 7 or 42
  for (std::size_t i = 1; i < frames.size(); ++i) {
    // The replaced stamps must fall in line with the good ones at 30 frames a second: frame 3
    // belongs 0.1 s after the first, within a millisecond.
    EXPECT_NEAR(frames[i].time - start, i / 30.0, 1e-3) << i;
    EXPECT_TRUE(frames[i].copied);
  }
}

TEST(V4l2SourceFaults, AnUnpluggedDeviceEndsDeliveryAsDisconnected) {
  using S = ScriptStep;
  // Covers both ways of finding out: the wait itself reports an error, or nothing wakes the thread
  // and it has to ask the device after a time-out.
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "the wait reports it");
    auto rig = streaming({S::frame(), S::frame(), S::of(silent ? S::Kind::kSilentUnplug : S::Kind::kUnplug)}, 2);
    ASSERT_TRUE(rig->collector.waitEvent(Kind::kDisconnected));
    const double unplugged = rig->device.record().unpluggedAt;
    ASSERT_GT(unplugged, 0);
    // Noticed within one wait, well inside two seconds of the device's time.
    EXPECT_LE(rig->collector.eventTime(Kind::kDisconnected) - unplugged, V4l2Source::kWaitMilliseconds / 1000.0 + 1e-6);
    // Checked as soon as the event arrives and without a stop(), so the source must clear its
    // running state before it emits kDisconnected.
    EXPECT_FALSE(rig->source->isRunning());
    EXPECT_TRUE(rig->source->isDisconnected());
    EXPECT_EQ(rig->collector.events(Kind::kFailed), 0);
    // It says so when asked to go on, and tells nothing twice.
    EXPECT_FALSE(rig->configure(160, 120));
    EXPECT_NE(rig->lastError.find("the device is disconnected"), std::string::npos) << rig->lastError;
    EXPECT_FALSE(rig->start());
    EXPECT_NE(rig->lastError.find("the device is disconnected"), std::string::npos) << rig->lastError;
    // Neither refused call may emit the event again.
    EXPECT_EQ(rig->collector.events(Kind::kDisconnected), 1);
    rig->source->close();
    EXPECT_EQ(rig->device.record().openFds, 0);
  }
}

TEST(V4l2SourceFaults, ADeviceGoneWhileStoppedIsFoundAtTheNextStart) {
  ScriptedDeviceConfig config;
  config.modes = {mode(V4L2_PIX_FMT_YUYV, 160, 120)};
  Rig rig(config);
  ASSERT_TRUE(rig.configure(160, 120));
  rig.device.unplug();
  // No thread is running to notice the loss, so start() itself meets the error, returns it as text
  // and emits kDisconnected.
  EXPECT_FALSE(rig.start());
  EXPECT_NE(rig.lastError.find("No such device"), std::string::npos) << rig.lastError;
  EXPECT_EQ(rig.collector.events(Kind::kDisconnected), 1);
  EXPECT_TRUE(rig.source->isDisconnected());
}

TEST(V4l2Source, ReportsWhyADeviceCannotBeOpened) {
  struct Case {
    const char* path;
    const char* reason;
  } cases[] = {
      {"/nonexistent/video0", "No such file or directory"},
      {"/dev/null", "not a video device"},
  };
  for (const auto& c : cases) {
    // No V4l2Io is passed, so this runs against the real system calls. /dev/null can be opened but
    // is no capture device, which tests the check after the open.
    V4l2Source source({"v4l2:test", "Test Camera"}, c.path);
    std::string error;
    EXPECT_FALSE(source.open(&error)) << c.path;
    EXPECT_FALSE(source.isOpen());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_NE(error.find("Test Camera"), std::string::npos) << error;
  }
}

TEST(V4l2Source, RefusesToConfigureOrStartWhenNotOpen) {
  V4l2Source source({"v4l2:test", "Test Camera"}, "/nonexistent/video0");
  std::string error;
  // Starts true: a refused configure() must still write false, so a caller cannot mistake an old
  // value for rate control.
  bool rate = true;
  EXPECT_FALSE(source.configure(640, 480, 0.033, &rate, &error));
  EXPECT_FALSE(rate);
  EXPECT_FALSE(source.start([](const CaptureFrame&) {}, &error));
  EXPECT_FALSE(source.isRunning());
  // Both calls, and the destructor after them, must cope with a source that was never opened.
  source.stop();
  source.close();
}

}  // namespace
}  // namespace capture
}  // namespace Vesto
