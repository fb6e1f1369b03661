/*
 * Creates, finds and destroys the cameras in gCameras for the extern "C" calls. Creation takes the
 * lowest empty slot, checks the parameters and the channel, builds the camera with the override
 * factory or else createWebcam, and publishes it. The other calls reach it by index until
 * vDestroyCamera empties the slot.
 */
#include "webcam/camera_table.h"

#include <cstring>

#include "webcam/feedback_channel.h"
#include "webcam/log.h"
#include "webcam/module_state.h"
#include "webcam/plugin_api.h"
#include "webcam/webcam_factory.h"

namespace Vesto {

std::atomic<Webcam*> gCameras[kCameraSlots] = {};

namespace {

// An empty function here means that createWebcam builds the cameras.
WebcamFactory& factoryOverride() {
  static WebcamFactory factory;
  return factory;
}

// Indices are compared as unsigned numbers: a negative one counts as above 4.
bool inRange(int32_t index) { return static_cast<uint32_t>(index) < kCameraSlots; }

}  // namespace

void setWebcamFactory(WebcamFactory factory) { factoryOverride() = std::move(factory); }

// An index out of range reads as an empty slot: -1 becomes 4294967295 as an unsigned number and
// fails the comparison with 5.
Webcam* cameraAt(int32_t index) { return inRange(index) ? gCameras[index].load() : nullptr; }

}  // namespace Vesto

using namespace Vesto;

extern "C" {

int32_t vCreateCamera(const void* params, int32_t unused, const void* channelHandle) {
  return vCreateCameraByUID(nullptr, params, unused, channelHandle);
}

int32_t vCreateCameraByUID(const char* uid, const void* paramBytes, int32_t, const void* channelHandle) {
  int32_t slot = 0;
  while (slot < kCameraSlots && gCameras[slot].load()) ++slot;
  // Tested before anything else, so a full table answers -4 without a log line, even when the
  // parameters are bad too.
  if (slot == kCameraSlots) return -4;

  WebcamParams params = WebcamParams::fromBytes(paramBytes);
  if (params.version <= 0) {
    vLogError() << "Cannot use params version " << params.version;
    return -1;
  }
  // A camera pushes onto its channel from the capture thread: it must be a live one.
  boost::shared_ptr<FeedbackChannel> channel = channelForHandle(channelHandle);
  if (!channel) {
    vLogError() << "vCreateCameraByUID(): channel address is NULL!";
    return -2;
  }

  const WebcamFactory& custom = factoryOverride();
  std::unique_ptr<Webcam> camera = custom ? custom(uid, params, gBufferPool, channel)
                                          : createWebcam(uid, params, gBufferPool, channel);
  if (camera) {
    // Set before the slot is filled: captureOutput looks its camera up by this index and drops
    // frames while the two disagree.
    camera->setFrameReceiverIndex(slot);
    gCameras[slot] = camera.release();
    if (gCameras[slot].load()->isValidCamera()) {
      vLogFlush();
      // 0 means success whichever slot was taken; it is not the slot number.
      return 0;
    }
  }
  vLogError() << "Got camera " << (uid ? uid : "default") << " but not usable.";
  // The slot is filled only if a camera was built but is not valid. Without this test, a factory
  // that gave none would add a misleading "no camera" line.
  if (gCameras[slot].load()) vDestroyCamera(slot);
  return -7;
}

int32_t vDestroyCamera(int32_t index) {
  if (!inRange(index)) return -1;
  // The exchange empties the slot before the delete, so captureOutput finds no match and drops
  // frames that arrive while the destructor runs.
  Webcam* camera = gCameras[index].exchange(nullptr);
  if (!camera) {
    vLogError() << "DestroyCamera: no camera at index " << index;
  } else {
    delete camera;
  }
  // An empty slot is logged but still answers 0; only an index out of range gives -1. Run, pause
  // and stop keep the same rule.
  return 0;
}

int32_t vCameraRun(int32_t index) {
  if (!inRange(index)) return -1;
  if (Webcam* camera = gCameras[index].load()) {
    camera->run();
  } else {
    vLogError() << "Run: no camera at index " << index;
  }
  return 0;
}

int32_t vCameraPause(int32_t index) {
  if (!inRange(index)) return -1;
  if (Webcam* camera = gCameras[index].load()) {
    camera->pause();
  } else {
    vLogError() << "Pause: no camera at index " << index;
  }
  return 0;
}

int32_t vCameraStop(int32_t index) {
  if (!inRange(index)) return -1;
  if (Webcam* camera = gCameras[index].load()) {
    camera->stop();
  } else {
    vLogError() << "Stop: no camera at index " << index;
  }
  return 0;
}

void vCameraAdjust(int32_t index, const void* paramBytes, int32_t) {
  if (!inRange(index)) {
    // There is no return value to carry the error, so a bad index is logged here, unlike in the
    // calls above.
    vLogError() << " AdjustCamera: no camera at index: " << index;
    return;
  }
  Webcam* camera = gCameras[index].load();
  if (!camera) {
    vLogError() << " : AdjustCamera: no camera at index " << index;
    return;
  }
  WebcamParams params = WebcamParams::fromBytes(paramBytes);
  camera->adjustParameters(params);
}

int32_t vCameraGetParams(int32_t, void*) { return 0; }

int32_t vCameraIsValid(int32_t index) {
  Webcam* camera = cameraAt(index);
  return camera && camera->isValidCamera() ? 1 : 0;
}

const char* vCameraUID(int32_t index) {
  Webcam* camera = cameraAt(index);
  return camera ? camera->cameraUID() : nullptr;
}

const char* vCameraName(int32_t index) {
  Webcam* camera = cameraAt(index);
  return camera ? camera->cameraName() : nullptr;
}

}  // extern "C"
