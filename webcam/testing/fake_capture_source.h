#pragma once
// A capture source without a device, for tests and benchmarks of the cameras
// built on the capture-source layer. The test keeps a FakeSourceState and the
// camera owns FakeCaptureSources made over it (fakeSourceFinder), so the test
// sees every call the camera makes and decides what the source answers.
//
// Frames: deliver() hands a frame to the camera's callback on the caller's
// thread, exactly as the source's thread would, so times are exact and nothing
// sleeps. With `ownThread` set, start() runs a thread of its own that delivers
// frames back to back (virtual times `threadStart` + n * `threadStep`) until
// stop(), which joins it.
// Requires: the state outlives the sources; the counters are read on the thread
// that drives the source.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "webcam/capture/capture_source.h"
#include "webcam/capture/synthetic_pattern.h"

namespace Vesto {
namespace testing {

// A packed BGRA picture handed out as a frame; not owning.
class FakeFrame : public capture::CaptureFrame {
 public:
  FakeFrame(const uint8_t* picture, int width, int height, std::optional<double> time,
            std::function<void()> onCopy = {})
      : picture_(picture), width_(width), height_(height), time_(time), onCopy_(std::move(onCopy)) {}
  int width() const override { return width_; }
  int height() const override { return height_; }
  std::optional<double> timestamp() const override { return time_; }
  bool copyBGRA(uint8_t* dst, size_t dstSize) const override {
    ++copies;
    if (onCopy_) onCopy_();
    if (dstSize < bgraByteCount()) return false;
    std::memcpy(dst, picture_, bgraByteCount());
    return true;
  }
  mutable int copies = 0;

 private:
  const uint8_t* picture_;
  int width_;
  int height_;
  std::optional<double> time_;
  std::function<void()> onCopy_;
};

// Synthetic frame n at the given size, owned.
struct FakePicture {
  FakePicture(int w, int h, uint32_t n = 0) : width(w), height(h), bytes(static_cast<size_t>(w) * 4 * h) {
    capture::renderSyntheticFrame(bytes.data(), w, h, n);
  }
  FakeFrame frame(std::optional<double> t) const { return FakeFrame(bytes.data(), width, height, t); }
  int width;
  int height;
  std::vector<uint8_t> bytes;
};

struct FakeSourceState {
  // What the source is and answers.
  std::string uid = "fake:0";
  std::string name = "Fake Source";
  std::string openError;       // non-empty: open() fails with it
  std::string configureError;  // non-empty: configure() fails with it
  bool rateControl = true;
  bool ownThread = false;
  double threadStart = 1.0;
  double threadStep = 1.0 / 300;
  std::function<void()> onCopy;  // called inside copyBGRA of the thread's frames

  // What the camera did.
  int opens = 0, configures = 0, starts = 0, stops = 0, closes = 0;
  int width = 0, height = 0;
  double minFrameInterval = 0;
  std::atomic<bool> running{false};
  std::atomic<long> delivered{0};  // frames the thread handed over (returned from the callback)
  capture::FrameCallback callback;

  // One frame to the camera, on this thread; false when not running.
  bool deliver(const capture::CaptureFrame& frame) {
    if (!running.load()) return false;
    callback(frame);
    return true;
  }
};

class FakeCaptureSource : public capture::CaptureSource {
 public:
  explicit FakeCaptureSource(std::shared_ptr<FakeSourceState> state)
      : s_(std::move(state)), info_{s_->uid, s_->name} {}
  ~FakeCaptureSource() override { close(); }

  const capture::CaptureDeviceInfo& info() const override { return info_; }
  bool open(std::string* error) override {
    ++s_->opens;
    if (!s_->openError.empty()) {
      if (error) *error = s_->openError;
      return false;
    }
    open_ = true;
    return true;
  }
  bool isOpen() const override { return open_; }
  bool configure(int width, int height, double minFrameInterval, bool* hasRateControl,
                 std::string* error) override {
    ++s_->configures;
    s_->width = width;
    s_->height = height;
    s_->minFrameInterval = minFrameInterval;
    if (hasRateControl) *hasRateControl = s_->rateControl;
    if (!s_->configureError.empty()) {
      if (error) *error = s_->configureError;
      return false;
    }
    picture_ = std::make_unique<FakePicture>(width > 0 && width <= 4096 ? width : 1,
                                             height > 0 && height <= 4096 ? height : 1);
    return true;
  }
  bool start(capture::FrameCallback callback, std::string*) override {
    if (s_->running.load()) return true;
    ++s_->starts;
    s_->callback = std::move(callback);
    s_->running.store(true);
    if (s_->ownThread) thread_ = std::thread([this] { pump(); });
    return true;
  }
  bool isRunning() const override { return s_->running.load(); }
  void stop() override {
    if (!s_->running.load() && !thread_.joinable()) return;
    ++s_->stops;
    s_->running.store(false);
    if (thread_.joinable()) thread_.join();
  }
  void close() override {
    stop();
    if (open_) ++s_->closes;
    open_ = false;
  }

 private:
  void pump() {
    for (long n = 0; s_->running.load(); ++n) {
      FakeFrame frame(picture_->bytes.data(), picture_->width, picture_->height,
                      s_->threadStart + static_cast<double>(n) * s_->threadStep, s_->onCopy);
      s_->callback(frame);
      s_->delivered.fetch_add(1);
      std::this_thread::yield();
    }
  }

  std::shared_ptr<FakeSourceState> s_;
  capture::CaptureDeviceInfo info_;
  bool open_ = false;
  std::unique_ptr<FakePicture> picture_;
  std::thread thread_;
};

// A finder over one fake device: "" (the default device) and its identifier
// find it, anything else finds nothing.
inline std::function<std::unique_ptr<capture::CaptureSource>(const std::string&)> fakeSourceFinder(
    std::shared_ptr<FakeSourceState> state) {
  return [state](const std::string& uid) -> std::unique_ptr<capture::CaptureSource> {
    if (!uid.empty() && uid != state->uid) return nullptr;
    return std::make_unique<FakeCaptureSource>(state);
  };
}

}  // namespace testing
}  // namespace Vesto
