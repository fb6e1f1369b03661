// The module's cameras are capture-source cameras over the machine's devices.
#include "webcam/webcam_factory.h"

#include "webcam/webcam_capture_source.h"

namespace Vesto {

std::unique_ptr<Webcam> createWebcam(const char* uid, const WebcamParams& params, BufferPool2& pool,
                                     boost::weak_ptr<FeedbackChannel> channel) {
  return std::make_unique<WebcamCaptureSource>(uid, params, pool, std::move(channel));
}

}  // namespace Vesto
