#pragma once
// Finds the V4L2 video-capture devices of a directory (normally /dev).
//
// Promises:
// - Lists every character device named video<N> that captures video, streams through
//   memory-mapped buffers and offers at least one format we can convert, in
//   ascending N; the first is the default device.
// - The identifier is "v4l2:" + the driver's bus info (stable while the device stays
//   on its port), with "#2", "#3", ... for further capture nodes of one device, or
//   "v4l2:" + the node's path when the driver gives no bus info. The display name is
//   the driver's card name.
// - Nodes that cannot be opened or queried are left out; nothing is kept open.

#include <string>
#include <vector>

#include "webcam/capture/capture_source.h"
#include "webcam/capture/v4l2_ioctl.h"

namespace Vesto {
namespace capture {

struct V4l2DeviceEntry {
  CaptureDeviceInfo info;
  std::string path;  // e.g. /dev/video0
};

std::vector<V4l2DeviceEntry> listV4l2Devices(const std::string& directory, V4l2Io& io = systemV4l2Io());
// The directory to search: VWEBCAM_V4L2_DIR when set, else /dev.
std::string v4l2DeviceDirectory();

}  // namespace capture
}  // namespace Vesto
