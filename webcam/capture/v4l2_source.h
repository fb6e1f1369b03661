#pragma once
// A V4L2 video-capture device as a capture source: format negotiation, the frame
// rate asked of the driver, memory-mapped streaming on a thread of its own, and
// conversion of each frame to BGRA when the receiver copies it.
//
// Promises:
// - open() claims the device's buffer queue, so a device another program is
//   streaming from is refused there ("... in use by another program"), and no other
//   program can take it over while this source holds it.
// - configure() picks the device format that serves the requested size best
//   (v4l2_format_choice.h); when the driver cannot give that size, frames are scaled
//   to it. It asks the driver for the frame interval and reports rate control when
//   the driver took an interval no shorter than the one asked for.
// - Frame times are the driver's buffer time stamps (monotonic clock); a driver that
//   stamps with an unknown clock gets the time the buffer was dequeued. Frames the
//   driver flags as damaged are skipped.
// - A device that fails or goes away while streaming ends delivery and reports it
//   once through the failure callback.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "webcam/capture/capture_source.h"
#include "webcam/capture/frame_converter.h"

namespace Vesto {
namespace capture {

class V4l2Source : public CaptureSource {
 public:
  V4l2Source(CaptureDeviceInfo info, std::string path);
  ~V4l2Source() override;

  const CaptureDeviceInfo& info() const override { return info_; }
  bool open(std::string* error) override;
  bool isOpen() const override { return fd_ >= 0; }
  bool configure(int width, int height, double minFrameInterval, bool* hasRateControl,
                 std::string* error) override;
  void setFailureCallback(FailureCallback callback) override { failure_ = std::move(callback); }
  bool start(FrameCallback callback, std::string* error) override;
  bool isRunning() const override { return running_.load(); }
  void stop() override;
  void close() override;

  // What configure() settled on, for messages: the device's format and size.
  const SourceLayout& deviceLayout() const { return layout_; }

 private:
  struct Buffer {
    void* start = nullptr;
    std::size_t length = 0;
  };

  bool negotiate(int width, int height, double minFrameInterval, bool* hasRateControl,
                 std::string* error);
  bool requestBuffers(unsigned count, std::string* error);
  void releaseBuffers();
  bool setFrameInterval(std::uint32_t fourcc, int width, int height, double minFrameInterval);
  std::string describe(const std::string& what, int err) const;
  void deliverFrames();
  void fail(const std::string& reason);

  CaptureDeviceInfo info_;
  std::string path_;
  int fd_ = -1;
  int wakeFd_ = -1;  // eventfd that tells the thread to end
  std::vector<Buffer> buffers_;
  bool configured_ = false;
  SourceLayout layout_;
  int outWidth_ = 0;
  int outHeight_ = 0;
  ConversionScratch scratch_;  // used only on the source thread while running
  FrameCallback callback_;
  FailureCallback failure_;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace capture
}  // namespace Vesto
