// Synthetic cameras on their own threads: frames of the requested size with the
// known picture and increasing times, stop() that waits for the thread, cycles,
// exclusive use. Also run under ThreadSanitizer.
#include "webcam/capture/synthetic_camera.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "webcam/capture/monotonic_clock.h"
#include "webcam/capture/synthetic_pattern.h"

namespace Vesto {
namespace capture {
namespace {

// Waits end as soon as their condition holds, so a generous limit costs time only when a test
// fails.
constexpr auto kPatience = std::chrono::seconds(30);  // a condition, not a measurement

struct Received {
  int width, height;
  double time;
  std::uint32_t number;
  bool pictureOk;
};

// Collects what the source thread delivers; the test thread waits on it.
class Collector {
 public:
  // The returned function keeps a pointer to this collector, which must therefore outlive the
  // delivery thread's last call.
  FrameCallback callback() {
    return [this](const CaptureFrame& frame) {
      std::vector<std::uint8_t> bgra(frame.bgraByteCount());
      const bool copied = frame.copyBGRA(bgra.data(), bgra.size());
      // A buffer one byte short must be refused; the result counts towards pictureOk.
      const bool tooSmallRefused = !frame.copyBGRA(bgra.data(), bgra.size() - 1);
      // A missing timestamp becomes -1, which the comparison with the start time then rejects. If
      // the copy fails, number stays 0 and pictureOk stays false.
      Received r{frame.width(), frame.height(), frame.timestamp().value_or(-1), 0, false};
      if (copied) {
        // The number is read back from the pixels, and the whole picture is then checked against
        // that number.
        r.number = syntheticFrameNumber(bgra.data());
        r.pictureOk = tooSmallRefused && isSyntheticFrame(bgra.data(), r.width, r.height, r.number);
      }
      std::lock_guard<std::mutex> lock(mutex_);
      frames_.push_back(r);
      changed_.notify_all();
    };
  }
  // Returns true once at least count frames are in; more may already have arrived, so callers
  // shouldn't expect an exact total.
  bool waitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return frames_.size() >= count; });
  }
  // Hands out a copy taken under the lock, so a test can walk through it while frames still
  // arrive.
  std::vector<Received> frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> frames_;
};

std::unique_ptr<SyntheticSource> openSource(int index = 0) {
  // The shortest list that contains the index is built, so index 1 asks for two devices and takes
  // the second.
  auto source = std::make_unique<SyntheticSource>(syntheticDevices(index + 1)[index]);
  std::string error;
  EXPECT_TRUE(source->open(&error)) << error;
  return source;
}

TEST(SyntheticCamera, DeliversTheKnownPictureAtTheRequestedSize) {
  auto source = openSource();
  // Starts as true so that the later check proves configure() wrote false. The odd interval of
  // 0.0999 is passed to show that it makes no difference.
  bool rate = true;
  std::string error;
  ASSERT_TRUE(source->configure(160, 90, 0.0999, &rate, &error)) << error;
  EXPECT_FALSE(rate) << "synthetic cameras run at their own 30 fps";
  Collector collector;
  const double before = monotonicSeconds();
  ASSERT_TRUE(source->start(collector.callback(), &error)) << error;
  EXPECT_TRUE(source->isRunning());
  ASSERT_TRUE(collector.waitFor(5));
  source->stop();
  // Taken after stop() has joined the thread, so each timestamp must lie between before and after.
  const double after = monotonicSeconds();
  EXPECT_FALSE(source->isRunning());

  const auto frames = collector.frames();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].width, 160);
    EXPECT_EQ(frames[i].height, 90);
    EXPECT_TRUE(frames[i].pictureOk);
    EXPECT_GE(frames[i].time, before);
    EXPECT_LE(frames[i].time, after);
    if (i > 0) {
      EXPECT_GT(frames[i].time, frames[i - 1].time);
      // Numbers have no gaps even on a slow machine: falling behind moves the schedule, while the
      // counter advances once per delivered frame.
      EXPECT_EQ(frames[i].number, frames[i - 1].number + 1);
    }
  }
}

TEST(SyntheticCamera, NoCallbackRunsOnceStopHasReturned) {
  auto source = openSource();
  std::string error;
  ASSERT_TRUE(source->configure(32, 24, 0.03, nullptr, &error));
  // The receiver dies right after stop(); a late callback would touch freed memory
  // (caught by the sanitizers) or see the flag.
  auto receiver = std::make_unique<Collector>();
  // Shared ownership keeps the flag and the counter alive inside the callback, whatever happens to
  // the receiver.
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  auto lateCalls = std::make_shared<std::atomic<int>>(0);
  Collector* target = receiver.get();
  ASSERT_TRUE(source->start(
      [target, stopped, lateCalls, inner = target->callback()](const CaptureFrame& f) {
        if (stopped->load()) ++*lateCalls;
        inner(f);
        (void)target;
      },
      &error));
  ASSERT_TRUE(receiver->waitFor(2));
  source->stop();
  // Set only after stop() has returned, so a call that sees the flag is late by definition.
  stopped->store(true);
  receiver.reset();
  source->close();
  EXPECT_EQ(lateCalls->load(), 0);
}

TEST(SyntheticCamera, StartStopCyclesKeepCounting) {
  auto source = openSource();
  std::string error;
  ASSERT_TRUE(source->configure(16, 16, 0.03, nullptr, &error));
  Collector collector;
  std::size_t expected = 0;
  for (int cycle = 0; cycle < 10; ++cycle) {
    ASSERT_TRUE(source->start(collector.callback(), &error)) << error;
    // The second start() returns true without replacing the callback or starting another thread.
    ASSERT_TRUE(source->start(collector.callback(), &error)) << "start while running is harmless";
    // Asks for one frame more than all earlier cycles delivered, which proves that this cycle
    // produced something.
    ASSERT_TRUE(collector.waitFor(++expected));
    source->stop();
    source->stop();
    // Counted again after stopping, because further frames may have come in between the wait and
    // the stop.
    expected = collector.frames().size();
    // Cycles 0, 3, 6 and 9 change the size, to 16x8, 19x11, 22x14 and 25x17. Each picture is
    // checked at the size its own frame reported.
    if (cycle % 3 == 0) {  // a new size between runs
      ASSERT_TRUE(source->configure(16 + cycle, 8 + cycle, 0.03, nullptr, &error));
    }
  }
  const auto frames = collector.frames();
  for (std::size_t i = 1; i < frames.size(); ++i) {
    // Numbers must keep rising over the restarts and size changes, so neither may reset the
    // counter.
    EXPECT_GT(frames[i].number, frames[i - 1].number);
    EXPECT_GT(frames[i].time, frames[i - 1].time);
    EXPECT_TRUE(frames[i].pictureOk);
  }
}

TEST(SyntheticCamera, TwoCamerasRunSideBySide) {
  auto a = openSource(0);
  auto b = openSource(1);
  std::string error;
  ASSERT_TRUE(a->configure(40, 30, 0.03, nullptr, &error));
  ASSERT_TRUE(b->configure(64, 48, 0.03, nullptr, &error));
  Collector ca, cb;
  ASSERT_TRUE(a->start(ca.callback(), &error));
  ASSERT_TRUE(b->start(cb.callback(), &error));
  ASSERT_TRUE(ca.waitFor(3));
  ASSERT_TRUE(cb.waitFor(3));
  // Destroyed while the other camera still runs, so ending one source must not disturb its
  // neighbour.
  b.reset();  // the destructor stops and closes
  a->stop();
  for (const auto& f : ca.frames()) EXPECT_EQ(f.width, 40);
  for (const auto& f : cb.frames()) EXPECT_EQ(f.width, 64);
}

TEST(SyntheticCamera, OneSourceAtATimePerDevice) {
  auto first = openSource(0);
  // Built from the same device entry as the first source, so both claim the name "synthetic:0" and
  // the second open() must fail until the first closes.
  SyntheticSource second(syntheticDevices(1)[0]);
  std::string error;
  EXPECT_FALSE(second.open(&error));
  EXPECT_NE(error.find("busy"), std::string::npos) << error;
  EXPECT_FALSE(second.isOpen());
  first->close();
  EXPECT_TRUE(second.open(&error)) << error;
}

// Walks through the states in order: not open, open without a format, configured, running, closed.
// Each refusal must leave the source usable for the next step.
TEST(SyntheticCamera, RefusesWhatItCannotDo) {
  SyntheticSource source(syntheticDevices(1)[0]);
  std::string error;
  Collector collector;
  EXPECT_FALSE(source.configure(64, 48, 0.03, nullptr, &error)) << "not open";
  ASSERT_TRUE(source.open(&error));
  EXPECT_FALSE(source.start(collector.callback(), &error)) << "not configured";
  // Covers a zero width, a negative height and a side above kMaxSide.
  for (auto [w, h] : {std::pair{0, 48}, std::pair{64, -1}, std::pair{100000, 10}})
    EXPECT_FALSE(source.configure(w, h, 0.03, nullptr, &error)) << w << "x" << h;
  ASSERT_TRUE(source.configure(8, 8, 0.03, nullptr, &error));
  ASSERT_TRUE(source.start(collector.callback(), &error));
  EXPECT_FALSE(source.configure(16, 16, 0.03, nullptr, &error)) << "running";
  source.stop();
  source.close();
  // Closing again must do nothing, since the destructor will call close() once more.
  source.close();
}

}  // namespace
}  // namespace capture
}  // namespace Vesto
