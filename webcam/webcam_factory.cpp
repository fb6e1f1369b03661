// No concrete camera exists yet: every creation finds no camera.
#include "webcam/webcam_factory.h"

namespace Vesto {

std::unique_ptr<Webcam> createWebcam(const char*, const WebcamParams&, BufferPool2&,
                                     boost::weak_ptr<FeedbackChannel>) {
  return nullptr;
}

}  // namespace Vesto
