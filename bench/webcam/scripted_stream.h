#pragma once
// For the benchmark drivers: the whole plug-in (linked into the driver) streaming
// from a scripted V4L2 device in real time, one camera on one channel, with the
// driver as the image: it waits on the semaphore, reads each record, copies the
// frame into a Bitmap and pops it. Also the process's CPU time and resident memory.
//
// Requires: one stream at a time; the device outlives nothing of the stream.

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "webcam/testing/plugin_session.h"
#include "webcam/testing/scripted_v4l2_device.h"
#include "webcam/webcam_capture_source.h"
#include "webcam/webcam_factory.h"

namespace Vesto {
namespace bench {

inline double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

class ScriptedStream {
 public:
  static constexpr sqInt kSemaphore = 1;

  explicit ScriptedStream(testing::ScriptedDeviceConfig config)
      : device_(std::make_unique<testing::ScriptedV4l2Device>(std::move(config))) {
    setWebcamFactory([this](const char* uid, const WebcamParams& p, BufferPool2& pool,
                            boost::weak_ptr<FeedbackChannel> ch) -> std::unique_ptr<Webcam> {
      return std::make_unique<WebcamCaptureSource>(uid, p, pool, std::move(ch), device_->finder());
    });
    session_ = std::make_unique<testing::PluginSession>(nullptr);
    handle_ = session_->feedbackChannel(kSemaphore);
  }
  ~ScriptedStream() {
    session_->call("primitiveDestroyCamera", {session_->integer(0)});
    session_->call("primitiveDestroyFeedbackChannel", {handle_});
    session_.reset();
    setWebcamFactory(nullptr);
  }

  testing::ScriptedV4l2Device& device() { return *device_; }
  testing::PluginSession& session() { return *session_; }

  bool start(int width, int height, double fps) {
    testing::PluginSession& s = *session_;
    if (!s.isInteger(s.call("primitiveCreateCamera", {s.params(1, width, height, fps), s.integer(0), handle_}).top, 0))
      return false;
    bitmap_ = testvm_new_object(s.vm(), "Bitmap", static_cast<size_t>(width) * height);
    s.call("primitiveCameraRun", {s.integer(0)});
    return true;
  }
  void run() { session_->call("primitiveCameraRun", {session_->integer(0)}); }
  void stop() { session_->call("primitiveCameraStop", {session_->integer(0)}); }
  // Pops what is queued without copying it.
  void drain() { read_ += session_->drainEvents(handle_); }
  bool valid() {
    return session_->call("primitiveCameraIsValid", {session_->integer(0)}).top == testvm_true(session_->vm());
  }
  // Waits for the next frame and reads it as the image does; false after a second
  // without one.
  bool readNext() {
    testing::PluginSession& s = *session_;
    if (!testvm_wait_signals(s.vm(), kSemaphore, read_ + 1, 1000)) return false;
    sqInt record = s.call("primitiveFeedbackChannelReadEvent", {handle_}).top;
    if (record == s.nil()) return false;
    const auto* bytes = static_cast<const uint8_t*>(testvm_bytes(s.vm(), record));
    uint32_t count;
    std::memcpy(&count, bytes + 12, 4);
    sqInt holder = s.bytes(bytes + 16, sizeof(void*));
    s.call("primitiveUtilReadIntoBitmap", {holder, bitmap_, s.integer(count)});
    s.call("primitiveFeedbackChannelPopEvent", {handle_});
    ++read_;
    return true;
  }
  long framesRead() const { return read_; }
  sqInt handle() const { return handle_; }

 private:
  std::unique_ptr<testing::ScriptedV4l2Device> device_;
  std::unique_ptr<testing::PluginSession> session_;
  sqInt handle_ = 0;
  sqInt bitmap_ = 0;
  long read_ = 0;
};

}  // namespace bench
}  // namespace Vesto
