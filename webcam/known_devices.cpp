/*
 * Keeps a snapshot of the capture devices, taken by vGetNumCamDevices, and serves ids, names and
 * busy flags from it by zero-based index. The getters read nothing but that snapshot, so they need
 * an enumeration first. An index outside it is logged and answered with null, or with 0 for the
 * busy flag.
 */
#include "webcam/known_devices.h"

#include <exception>
#include <set>

#include "webcam/capture/capture_source.h"
#include "webcam/log.h"
#include "webcam/plugin_api.h"

namespace Vesto {

std::vector<KnownDevice> gKnownDevices;
int32_t gNumKnownDevices = 0;

namespace {

const KnownDevice* deviceAt(int32_t index) {
  if (index < 0 || index >= gNumKnownDevices) return nullptr;
  return &gKnownDevices[static_cast<size_t>(index)];
}

}  // namespace
}  // namespace Vesto

using namespace Vesto;

extern "C" {

int32_t vGetNumCamDevices(void) {
  // Emptied before the devices are asked for, so a failed enumeration leaves an empty list and not
  // a stale one.
  gKnownDevices.clear();
  gNumKnownDevices = 0;
  std::vector<capture::CaptureDeviceInfo> devices;
  try {
    devices = capture::enumerateCaptureDevices();
  } catch (const std::exception& e) {
    vLogError() << "vGetNumCamDevices(): device enumeration failed: " << e.what();
    return 0;
  }
  if (devices.empty()) return 0;
  // The default device comes first; every other device counts once.
  std::set<std::string> seen;
  for (const auto& device : devices) {
    // insert reports false for an id already seen: ids A, B, A give two records, and the first A
    // keeps its place and name.
    if (!seen.insert(device.uniqueID).second) continue;
    KnownDevice record;
    record.name = device.displayName;
    record.uid = device.uniqueID;
    gKnownDevices.push_back(std::move(record));
  }
  gNumKnownDevices = static_cast<int32_t>(gKnownDevices.size());
  return gNumKnownDevices;
}

const char* vGetCamDeviceUID(int32_t index) {
  if (const KnownDevice* device = deviceAt(index)) return device->uid.c_str();
  vLog() << "\ngetCameraUID: Invalid index " << index;
  return nullptr;
}

const char* vGetCamDeviceName(int32_t index) {
  if (const KnownDevice* device = deviceAt(index)) return device->name.c_str();
  vLog() << "\ngetCameraName: Invalid index " << index;
  return nullptr;
}

int32_t vGetCamDeviceIsBusy(int32_t index) {
  if (const KnownDevice* device = deviceAt(index)) return device->busy;
  vLog() << "\ngetCameraIsBusy: Invalid index " << index;
  return 0;
}

}  // extern "C"
