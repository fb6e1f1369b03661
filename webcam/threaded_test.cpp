// Paths where a capture thread and the VM thread meet: channel pushes, the pool,
// the log and a channel that dies under a running camera. Run under
// ThreadSanitizer too (label "threaded").
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "webcam/buffer_pool.h"
#include "webcam/camera_table.h"
#include "webcam/log.h"
#include "webcam/module_state.h"
#include "webcam/testing/fake_webcam.h"
#include "webcam/testing/plugin_session.h"
#include "webcam/testing/virtual_log_clock.h"

using Vesto::testing::FakeWebcam;
using Vesto::testing::FakeWebcamFactory;
using Vesto::testing::PluginSession;
using Vesto::testing::VirtualLogClock;

namespace {

// Members are destroyed in reverse order, so the session goes before the factory.
class ThreadedTest : public ::testing::Test {
 protected:
  FakeWebcamFactory factory;
  PluginSession s{nullptr};

  // Leaves one camera in slot 0, feeding a channel that signals the given semaphore index. Slot 0
  // must be free, as the tests reach the camera through it.
  sqInt channelWithCamera(sqInt semaphore) {
    sqInt handle = s.handle();
    s.call("primitiveCreateFeedbackChannel", {handle, s.integer(semaphore)});
    uint8_t params[20] = {};
    int32_t version = 1, width = 8, height = 8;
    double fps = 30;
    // The fields are packed without padding: 4 + 4 + 4 + 8 = 20 bytes. The double starts at offset
    // 12, which is not 8-aligned, hence memcpy.
    std::memcpy(params, &version, 4);
    std::memcpy(params + 4, &width, 4);
    std::memcpy(params + 8, &height, 4);
    std::memcpy(params + 12, &fps, 8);
    EXPECT_TRUE(s.isInteger(s.call("primitiveCreateCamera", {s.bytes(params, 20), s.integer(0), handle}).top, 0));
    return handle;
  }
  // The unchecked cast holds only while the camera in slot 0 was made by the fake factory.
  FakeWebcam* camera() { return static_cast<FakeWebcam*>(Vesto::cameraAt(0)); }
};

// Frames the reader cannot keep up with are dropped by the channel's bound; every
// other one arrives, in order, with one signal.
TEST_F(ThreadedTest, EventsPushedOnACaptureThreadArriveInOrderWithOneSignalEach) {
  sqInt handle = channelWithCamera(5);
  // This reference keeps the channel object alive, so that its drop count can be read at the end.
  boost::shared_ptr<Vesto::FeedbackChannel> channel = Vesto::channelForHandle(testvm_bytes(s.vm(), handle));
  ASSERT_TRUE(channel);
  int64_t inUse = Vesto::gBufferPool.counts().buffersInUse;
  constexpr int kFrames = 2000;
  std::atomic<bool> done{false};
  std::thread capture([this, &done] {
    for (int i = 0; i < kFrames; ++i) camera()->deliverFrame(i, static_cast<uint8_t>(i));
    done = true;
  });
  int received = 0;
  double last = -1;
  for (;;) {
    // Read before asking for an event: if the thread was done by then, an empty channel stays
    // empty. Asked the other way round, a frame pushed between the two reads would be missed and
    // the sum below would fall short.
    const bool finished = done.load();
    sqInt record = s.call("primitiveFeedbackChannelReadEvent", {handle}).top;
    if (record == s.nil()) {
      if (finished) break;
      std::this_thread::yield();
      continue;
    }
    double t;
    // The record's time is a double at byte offset 4, so it is copied out rather than read in
    // place. Frame i carries time i, and last starts at -1 so that frame 0 passes.
    std::memcpy(&t, static_cast<uint8_t*>(testvm_bytes(s.vm(), record)) + 4, 8);
    EXPECT_GT(t, last);
    last = t;
    s.call("primitiveFeedbackChannelPopEvent", {handle});
    ++received;
  }
  capture.join();
  EXPECT_GT(received, 0);
  // Each frame is either read or counted as dropped: 1900 received needs 100 dropped.
  EXPECT_EQ(received + static_cast<int>(channel->droppedEvents()), kFrames);
  EXPECT_EQ(testvm_semaphore_signals(s.vm(), 5), received);
  EXPECT_EQ(Vesto::gBufferPool.counts().buffersInUse, inUse);
}

TEST_F(ThreadedTest, AChannelDestroyedUnderARunningCameraDropsItsFrames) {
  sqInt handle = channelWithCamera(6);
  int64_t inUse = Vesto::gBufferPool.counts().buffersInUse;
  std::atomic<bool> go{true};
  std::thread capture([this, &go] {
    for (int i = 0; go.load(); ++i) camera()->deliverFrame(i, 1);
  });
  // Fewer than the channel holds: nobody reads it.
  while (testvm_semaphore_signals(s.vm(), 6) < 20) std::this_thread::yield();
  // The thread is stopped only after this call, so frames may still arrive while the channel goes
  // and afterwards.
  s.call("primitiveDestroyFeedbackChannel", {handle});
  go = false;
  capture.join();
  // Covers both the events left unread in the channel and the frames refused after it went.
  EXPECT_EQ(Vesto::gBufferPool.counts().buffersInUse, inUse);
}

TEST(ThreadedPool, ContendedGetAndReturnKeepTheCountersExact) {
  Vesto::BufferPool2 pool;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&pool, t] {
      for (int i = 0; i < 5000; ++i) {
        // Sizes cycle through 64, 128 and 256, shifted by thread: at i = 1, thread 1 asks for 64
        // << 2 = 256. Both buffers are held until the iteration ends.
        auto a = pool.getBuffer(64u << ((i + t) % 3));
        auto b = pool.getBuffer(100);
        if (a) a->data[0] = static_cast<uint8_t>(i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  Vesto::BufferPool2::Counts c = pool.counts();
  EXPECT_EQ(c.buffersInUse, 0);
  EXPECT_EQ(c.bytesInUse, 0);
  EXPECT_EQ(c.bytesFree > 0, c.buffersFree > 0);
  // With nothing in use, every block ever allocated must be back on the free side.
  EXPECT_EQ(c.buffersFree, c.blocksAllocated);
}

// Every VM line comes a second after the one before, so each refreshes the time
// text while the capture thread writes its lines with it.
TEST_F(ThreadedTest, LinesFromTwoThreadsStayWholeWhileTheTimeIsRefreshed) {
  // Outlives the capture thread, which is joined before the clock's destructor restores the real
  // clocks.
  VirtualLogClock clock;
  std::thread capture([] {
    for (int i = 0; i < 500; ++i) Vesto::vLogError() << "capture line " << i << " end";
  });
  for (int i = 0; i < 500; ++i) {
    clock.advance(1000);
    Vesto::vLog() << "vm line " << i << " end";
  }
  capture.join();
  std::istringstream log(s.log());
  std::string line;
  int capture_lines = 0, vm_lines = 0;
  while (std::getline(log, line)) {
    if (line.find("capture line") != std::string::npos) {
      ++capture_lines;
      EXPECT_EQ(line.substr(line.size() - 4), " end") << line;
    }
    if (line.find("vm line") != std::string::npos) {
      ++vm_lines;
      EXPECT_EQ(line.substr(line.size() - 4), " end") << line;
    }
  }
  // Two lines run together would be read as one, so the exact counts catch what the ending check
  // misses.
  EXPECT_EQ(capture_lines, 500);
  EXPECT_EQ(vm_lines, 500);
}

}  // namespace
