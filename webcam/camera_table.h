#pragma once
// gCameras: the five camera slots the image addresses by index 0 to 4.
// Promises: slots are written on the VM thread only; cameraAt may be called from
// a capture thread and answers the camera in the slot or null (a camera being
// destroyed leaves its slot before its destructor runs).

#include <atomic>
#include <cstdint>

#include "webcam/webcam.h"

namespace Vesto {

constexpr int32_t kCameraSlots = 5;

extern std::atomic<Webcam*> gCameras[kCameraSlots];

Webcam* cameraAt(int32_t index);

}  // namespace Vesto
