#pragma once
// Synthetic cameras: capture sources that need no hardware. Each draws the moving
// picture of synthetic_pattern.h at the size asked for, 30 frames a second, on its
// own thread, time-stamped with the monotonic clock at the moment it is drawn.
//
// Promises:
// - Device i (0-based) is "synthetic:<i>", named "Synthetic Camera <i+1>"; device 0
//   is the default.
// - Like a real camera a synthetic one is used by one source at a time: a second
//   open() of the same device fails ("Device or resource busy") until the first
//   source closes it.
// - It has no rate control: frames come every 1/30 s whatever interval is asked;
//   frame numbers keep increasing across start/stop cycles of one source.
// - A source that falls behind (a slow machine) skips the frames it missed instead
//   of catching up in a burst.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "webcam/capture/capture_source.h"

namespace Vesto {
namespace capture {

// The number of synthetic cameras asked for by VWEBCAM_SYNTHETIC_CAMERAS, or nothing
// when it is unset or not a number from 0 to kMaxSyntheticCameras.
std::optional<int> syntheticCameraCount();
constexpr int kMaxSyntheticCameras = 64;
std::vector<CaptureDeviceInfo> syntheticDevices(int count);

class SyntheticSource : public CaptureSource {
 public:
  static constexpr double kFrameInterval = 1.0 / 30.0;
  static constexpr int kMaxSide = 8192;

  explicit SyntheticSource(CaptureDeviceInfo info);
  ~SyntheticSource() override;

  const CaptureDeviceInfo& info() const override { return info_; }
  bool open(std::string* error) override;
  bool isOpen() const override { return open_; }
  bool configure(int width, int height, double minFrameInterval, bool* hasRateControl,
                 std::string* error) override;
  bool start(FrameCallback callback, std::string* error) override;
  bool isRunning() const override { return running_.load(); }
  void stop() override;
  void close() override;

 private:
  void deliverFrames();

  CaptureDeviceInfo info_;
  bool open_ = false;
  int width_ = 0;
  int height_ = 0;
  // Owned by the source thread while it runs, by the driving thread otherwise.
  std::vector<std::uint8_t> picture_;
  std::uint32_t frameNumber_ = 0;
  FrameCallback callback_;

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopRequested_ = false;  // guarded by mutex_
  std::atomic<bool> running_{false};
};

}  // namespace capture
}  // namespace Vesto
