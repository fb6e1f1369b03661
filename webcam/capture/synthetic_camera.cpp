/*
 * Produces numbered test frames on a thread owned by each source. A source is opened, configured
 * and started in that order; open() claims the device name in a process-wide set and close() gives
 * it back. The delivery thread draws into one picture buffer and hands it to the callback, so the
 * format can't change while it runs. stop() wakes and joins that thread before the callback is
 * dropped.
 */
#include "webcam/capture/synthetic_camera.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "webcam/capture/monotonic_clock.h"
#include "webcam/capture/synthetic_pattern.h"

namespace Vesto {
namespace capture {
namespace {

// Which synthetic devices some source holds open, process-wide.
std::mutex gOpenMutex;
// Callers hold gOpenMutex while they use the set.
std::set<std::string>& openDevices() {
  static std::set<std::string> devices;
  return devices;
}

// Borrows the source's picture instead of copying it. The next frame is drawn over the same bytes,
// so a receiver that wants to keep them must call copyBGRA() during the callback.
class SyntheticFrame : public CaptureFrame {
 public:
  SyntheticFrame(const std::uint8_t* picture, int width, int height, double time)
      : picture_(picture), width_(width), height_(height), time_(time) {}
  int width() const override { return width_; }
  int height() const override { return height_; }
  std::optional<double> timestamp() const override { return time_; }
  bool copyBGRA(std::uint8_t* dst, std::size_t dstSize) const override {
    if (dstSize < bgraByteCount()) return false;
    std::memcpy(dst, picture_, bgraByteCount());
    return true;
  }

 private:
  const std::uint8_t* picture_;
  int width_;
  int height_;
  double time_;
};

}  // namespace

std::optional<int> syntheticCameraCount() {
  const char* text = std::getenv("VWEBCAM_SYNTHETIC_CAMERAS");
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  // The end check refuses trailing text such as "3x", and errno catches numbers too large for a
  // long.
  if (errno != 0 || *end != '\0' || n < 0 || n > kMaxSyntheticCameras) return std::nullopt;
  return static_cast<int>(n);
}

std::vector<CaptureDeviceInfo> syntheticDevices(int count) {
  std::vector<CaptureDeviceInfo> devices;
  for (int i = 0; i < count; ++i)
    devices.push_back({"synthetic:" + std::to_string(i), "Synthetic Camera " + std::to_string(i + 1)});
  return devices;
}

SyntheticSource::SyntheticSource(CaptureDeviceInfo info) : info_(std::move(info)) {}

SyntheticSource::~SyntheticSource() { close(); }

bool SyntheticSource::open(std::string* error) {
  if (open_) return true;
  std::lock_guard<std::mutex> lock(gOpenMutex);
  // insert() tests and claims in one step under the lock, so two sources can't both get the
  // device.
  if (!openDevices().insert(info_.uniqueID).second) {
    if (error) *error = info_.displayName + ": Device or resource busy (in use by another source)";
    return false;
  }
  open_ = true;
  return true;
}

bool SyntheticSource::configure(int width, int height, double, bool* hasRateControl,
                                std::string* error) {
  if (hasRateControl) *hasRateControl = false;
  if (!open_) {
    if (error) *error = "device not open";
    return false;
  }
  if (running_.load()) {
    if (error) *error = "cannot change the format while capturing";
    return false;
  }
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    if (error)
      *error = "frame size " + std::to_string(width) + "x" + std::to_string(height) +
               " not supported";
    return false;
  }
  width_ = width;
  height_ = height;
  picture_.assign(static_cast<std::size_t>(width) * 4 * height, 0);
  return true;
}

bool SyntheticSource::start(FrameCallback callback, std::string* error) {
  if (running_.load()) return true;
  // width_ stays 0 until a configure() call has succeeded.
  if (!open_ || width_ == 0) {
    if (error) *error = open_ ? "format not configured" : "device not open";
    return false;
  }
  if (thread_.joinable()) thread_.join();  // cannot happen: delivery never ends alone
  callback_ = std::move(callback);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared before the thread starts; a request left from the last stop() would end the new
    // thread at once.
    stopRequested_ = false;
  }
  running_.store(true);
  thread_ = std::thread([this] { deliverFrames(); });
  return true;
}

void SyntheticSource::deliverFrames() {
  using clock = std::chrono::steady_clock;
  const auto interval = std::chrono::duration_cast<clock::duration>(
      std::chrono::duration<double>(kFrameInterval));
  auto due = clock::now();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The first due time is now, so frame one comes without delay. The lock is released before
      // drawing, so stop() can post its request during a callback.
      if (wake_.wait_until(lock, due, [this] { return stopRequested_; })) return;
    }
    const std::uint32_t n = frameNumber_++;
    renderSyntheticFrame(picture_.data(), width_, height_, n);
    const SyntheticFrame frame(picture_.data(), width_, height_, monotonicSeconds());
    callback_(frame);
    due += interval;
    const auto now = clock::now();
    // With 33 ms steps, a callback of 100 ms leaves due at 33; 67 is past, so due becomes 100. One
    // of 50 ms keeps the old schedule.
    if (due + interval < now) due = now;  // fell behind: skip, do not burst
  }
}

void SyntheticSource::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  // Joining waits for a callback in progress, so stop() must not be called from the callback
  // itself.
  thread_.join();
  running_.store(false);
  callback_ = nullptr;
}

void SyntheticSource::close() {
  // Delivery ends before the name is released, so the next owner never overlaps with this source.
  stop();
  if (!open_) return;
  std::lock_guard<std::mutex> lock(gOpenMutex);
  openDevices().erase(info_.uniqueID);
  open_ = false;
}

}  // namespace capture
}  // namespace Vesto
