#pragma once
// CamOutputHandler: the frame receiver of one WebcamCaptureSource. Its capture
// source calls captureOutput with every frame, on the source's own thread.
//
// Promises: a frame reaches the camera's receiveFrame only while the camera sits
// in its slot of gCameras (camIndex, the slot the module gave it) and is valid,
// and only with a time stamp; a frame without one is dropped with an error line
// (at most one a second, with a count).
// Nothing thrown inside leaves the callback (it would end the capture thread):
// it becomes an error line.
// Requires: the camera outlives every call; the camera guarantees it by
// stopping (and joining) its source before it lets the handler go.

#include <cstdint>

#include "webcam/capture/capture_source.h"
#include "webcam/log_rate_limit.h"

namespace Vesto {

class WebcamCaptureSource;

class CamOutputHandler {
 public:
  explicit CamOutputHandler(WebcamCaptureSource& camera) : camera_(camera) {}
  CamOutputHandler(const CamOutputHandler&) = delete;
  CamOutputHandler& operator=(const CamOutputHandler&) = delete;

  // The slot of the camera in gCameras (-1 before the module set it).
  int32_t camIndex() const;
  void captureOutput(const capture::CaptureFrame& frame);

 private:
  WebcamCaptureSource& camera_;
  LogRateLimit untimedLine_;
};

}  // namespace Vesto
