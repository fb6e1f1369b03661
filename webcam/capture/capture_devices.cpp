// The machine's cameras: the synthetic ones when asked for by the environment,
// otherwise the V4L2 capture devices.
#include "webcam/capture/capture_source.h"
#include "webcam/capture/synthetic_camera.h"
#include "webcam/capture/v4l2_device_list.h"
#include "webcam/capture/v4l2_source.h"

namespace Vesto {
namespace capture {

std::vector<CaptureDeviceInfo> enumerateCaptureDevices() {
  // The test is whether a count was given, not its value: a count of 0 returns the empty list here
  // and the V4L2 devices are not looked at.
  if (const auto count = syntheticCameraCount()) return syntheticDevices(*count);
  std::vector<CaptureDeviceInfo> devices;
  for (auto& entry : listV4l2Devices(v4l2DeviceDirectory())) devices.push_back(std::move(entry.info));
  return devices;
}

std::unique_ptr<CaptureSource> createCaptureSource(const std::string& uniqueID) {
  if (const auto count = syntheticCameraCount()) {
    // An empty identifier matches the first entry, so the list's order decides which camera is the
    // default one.
    for (auto& info : syntheticDevices(*count))
      if (uniqueID.empty() || info.uniqueID == uniqueID)
        return std::make_unique<SyntheticSource>(std::move(info));
    return nullptr;
  }
  // The devices are listed anew on each call, so identifier and path come from the same listing.
  for (auto& entry : listV4l2Devices(v4l2DeviceDirectory()))
    if (uniqueID.empty() || entry.info.uniqueID == uniqueID)
      return std::make_unique<V4l2Source>(std::move(entry.info), std::move(entry.path));
  return nullptr;
}

}  // namespace capture
}  // namespace Vesto
