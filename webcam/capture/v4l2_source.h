#pragma once
// A V4L2 video-capture device as a capture source: format negotiation, the frame
// rate asked of the driver, memory-mapped streaming on a thread of its own, and
// conversion of each frame to BGRA when the receiver copies it. Every call to the
// device goes through a V4l2Io (v4l2_ioctl.h): the system's, or a test's.
//
// Promises:
// - open() claims the device's buffer queue, so a device another program is
//   streaming from is refused there ("... in use by another program"), and no other
//   program can take it over while this source holds it: configuring again with the
//   size unchanged, stopping and starting keep the buffers.
// - configure() picks the device format that serves the requested size best
//   (v4l2_format_choice.h); when the driver cannot give that size, frames are scaled
//   to it, and when it gives other proportions the centre is used (one kNote says
//   so). The frame interval goes to the driver as the driver's own fraction; rate
//   control is reported when the driver took an interval no shorter than the one
//   asked for.
// - Frame times are the driver's buffer time stamps on the monotonic clock; a
//   driver that stamps with another or an unknown clock, copies stamps, or leaves
//   them zero gets the time the buffer was dequeued (io.now()). Frames the driver
//   flags as damaged are skipped.
// - The thread waits for frames at most kWaitMilliseconds at a time and asks the
//   device on each time-out whether it is still there, so it never spins and a
//   device that vanishes without waking it is noticed within that time.
// - No frame for kStallSeconds while running gives one kStalled, the next frame
//   one kResumed.
// - A device that goes away (ENODEV, or the wait reports an error) ends delivery
//   with one kDisconnected; any other failure while streaming ends it with kFailed.
//   A disconnected source refuses to configure or start again, saying so.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "webcam/capture/capture_source.h"
#include "webcam/capture/frame_converter.h"
#include "webcam/capture/v4l2_ioctl.h"

namespace Vesto {
namespace capture {

class V4l2Source : public CaptureSource {
 public:
  static constexpr double kStallSeconds = 5.0;
  static constexpr int kWaitMilliseconds = 500;

  V4l2Source(CaptureDeviceInfo info, std::string path, V4l2Io& io = systemV4l2Io());
  ~V4l2Source() override;

  const CaptureDeviceInfo& info() const override { return info_; }
  bool open(std::string* error) override;
  bool isOpen() const override { return fd_ >= 0; }
  bool configure(int width, int height, double minFrameInterval, bool* hasRateControl,
                 std::string* error) override;
  void setEventCallback(EventCallback callback) override { events_ = std::move(callback); }
  bool start(FrameCallback callback, std::string* error) override;
  bool isRunning() const override { return running_.load(); }
  void stop() override;
  void close() override;

  bool isDisconnected() const { return gone_.load(); }
  // What configure() settled on, for messages: the device's format and size.
  const SourceLayout& deviceLayout() const { return layout_; }

 private:
  struct Buffer {
    void* start = nullptr;
    std::size_t length = 0;
  };

  bool negotiate(int width, int height, double minFrameInterval, std::string* error);
  bool mapBuffers(std::string* error);
  bool requestBuffers(unsigned count, std::string* error);
  void releaseBuffers();
  bool setFrameInterval(double minFrameInterval);
  std::string describe(const std::string& what, int err) const;
  // Answers false with `error` set, and reports the device gone when err is ENODEV.
  bool refuse(std::string* error, const std::string& what, int err);
  void deliverFrames();
  bool deviceGone();
  void emit(SourceEvent::Kind kind, const std::string& text);
  void fail(const std::string& reason);
  void disconnect(const std::string& reason);

  CaptureDeviceInfo info_;
  std::string path_;
  V4l2Io& io_;
  int fd_ = -1;
  int wakeFd_ = -1;  // eventfd that tells the thread to end
  std::vector<Buffer> buffers_;
  bool configured_ = false;
  bool rateControl_ = false;
  double minFrameInterval_ = 0;
  SourceLayout layout_;
  std::uint32_t fourcc_ = 0;
  int outWidth_ = 0;
  int outHeight_ = 0;
  ConversionScratch scratch_;  // used only on the source thread while running
  FrameCallback callback_;
  EventCallback events_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> gone_{false};
};

}  // namespace capture
}  // namespace Vesto
