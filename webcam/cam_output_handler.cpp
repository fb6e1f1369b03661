/*
 * Lets a frame through to the camera's receiveFrame after checking the slot index, the table
 * entry, the camera's validity and the time stamp, in that order. A frame that fails one of the
 * first three is dropped without a log line.
 */
#include "webcam/cam_output_handler.h"

#include <cmath>
#include <exception>
#include <optional>

#include "webcam/camera_table.h"
#include "webcam/log.h"
#include "webcam/webcam_capture_source.h"

namespace Vesto {

int32_t CamOutputHandler::camIndex() const { return camera_.frameReceiverIndex(); }

void CamOutputHandler::captureOutput(const capture::CaptureFrame& frame) {
  try {
    const int32_t index = camIndex();
    if (index < 0 || index >= kCameraSlots) return;
    // The slot must still hold this very camera: one being destroyed has left it.
    if (cameraAt(index) != static_cast<Webcam*>(&camera_) || !camera_.isValidCamera()) return;
    const std::optional<double> t = frame.timestamp();
    // A NaN or infinite time counts as no time stamp at all.
    if (!t || !std::isfinite(*t)) {
      if (uint64_t n = untimedLine_.occurrence())
        vLogError() << "captureOutput: frame without a time stamp dropped." << timesSuffix(n);
      return;
    }
    camera_.receiveFrame(frame, *t);
  } catch (const std::exception& e) {
    vLogError() << "captureOutput: frame dropped: " << e.what();
  } catch (...) {
    vLogError() << "captureOutput: frame dropped.";
  }
}

}  // namespace Vesto
