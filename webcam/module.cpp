// The VM's entry points and the module's start and shutdown.
#include "webcam/camera_table.h"
#include "webcam/feedback_channel.h"
#include "webcam/interpreter.h"
#include "webcam/log.h"
#include "webcam/plugin_api.h"

namespace Vesto {
namespace {
const char moduleName[] = "VWebcamPlugin 1.0 (Linux)";
}
}  // namespace Vesto

using namespace Vesto;

extern "C" {

const char* getModuleName(void) { return moduleName; }

sqInt setInterpreter(struct VirtualMachine* anInterpreter) {
  interpreterProxy = anInterpreter;
  if (!anInterpreter) return 0;
  return anInterpreter->majorVersion() == VWEBCAM_VM_MAJOR_VERSION &&
         anInterpreter->minorVersion() >= VWEBCAM_VM_MINOR_VERSION;
}

sqInt initialiseModule(void) {
  vInitModule();
  return 1;
}

sqInt shutdownModule(void) {
  vShutdownModule();
  return 1;
}

void vInitModule(void) {
  // A camera left over from an earlier start would keep capturing unseen.
  for (auto& slot : gCameras) delete slot.exchange(nullptr);
  vInitLogging();
  vLogToFile("VWebcamPlugin.log");
  vLog() << "Successfully initialized VWebcamPlugin";
}

void vShutdownModule(void) {
  vLog() << "Shutting down VWebcamPlugin";
  for (int32_t i = 0; i < kCameraSlots; ++i) {
    if (Webcam* camera = gCameras[i].exchange(nullptr)) delete camera;
  }
  vLog() << "    - destroyed cameras";
  FeedbackChannel::releaseAllChannels();
  vLog() << "    - released feedback channels";
  vShutdownLogging();
}

}  // extern "C"
