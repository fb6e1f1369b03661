#pragma once
// A camera without a device for tests of the layers above the capture source:
// it records the calls it gets, and deliverFrame() hands one frame of the
// configured size to the channel exactly as a capture thread would.
// Requires: the module's pool and the channel given at creation.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "webcam/module_state.h"
#include "webcam/webcam.h"
#include "webcam/webcam_factory.h"

namespace Vesto {
namespace testing {

struct FakeWebcamLog {
  std::vector<std::string> calls;
  int destroyed = 0;
  double lastFps = 0;
};

class FakeWebcam : public Webcam {
 public:
  FakeWebcam(const char* uid, const WebcamParams& p, BufferPool2& bufferPool,
             boost::weak_ptr<FeedbackChannel> ch, FakeWebcamLog* log, bool valid)
      : Webcam(p, bufferPool, std::move(ch)), uid_(uid ? uid : "default-uid"), log_(log), valid_(valid) {}
  ~FakeWebcam() override { ++log_->destroyed; }

  void run() override { log_->calls.push_back("run"); }
  void pause() override { log_->calls.push_back("pause"); }
  void stop() override { log_->calls.push_back("stop"); }
  void adjustParameters(WebcamParams& p) override {
    log_->calls.push_back("adjust");
    log_->lastFps = p.fps;
  }
  bool isValidCamera() override { return valid_; }
  const char* cameraUID() override { return uid_.c_str(); }
  const char* cameraName() override { return "Fake Camera"; }

  // One frame of width x height BGRA pixels, every byte `fill`, at time t.
  void deliverFrame(double t, uint8_t fill) {
    if (params.width <= 0 || params.height <= 0 || params.width > 2048 || params.height > 2048) return;
    uint32_t count = static_cast<uint32_t>(params.width) * 4u * static_cast<uint32_t>(params.height);
    auto buffer = pool.getBuffer(count);
    if (!buffer) return;
    std::vector<uint8_t> frame(count, fill);
    buffer->copyFrom(count, frame.data());
    auto* event = new VideoFrameEvent(buffer);
    event->timestamp = t;
    grabbedFrame(event);
  }

 private:
  std::string uid_;
  FakeWebcamLog* log_;
  bool valid_;
};

// Installs a factory making FakeWebcams (valid unless `valid` is false) for as
// long as it lives.
class FakeWebcamFactory {
 public:
  explicit FakeWebcamFactory(bool valid = true) : valid_(valid) {
    setWebcamFactory([this](const char* uid, const WebcamParams& p, BufferPool2& pool,
                            boost::weak_ptr<FeedbackChannel> channel) -> std::unique_ptr<Webcam> {
      auto camera = std::make_unique<FakeWebcam>(uid, p, pool, std::move(channel), &log, valid_);
      made.push_back(camera.get());
      return camera;
    });
  }
  ~FakeWebcamFactory() { setWebcamFactory(nullptr); }

  FakeWebcamLog log;
  std::vector<FakeWebcam*> made;

 private:
  bool valid_;
};

}  // namespace testing
}  // namespace Vesto
