// A machine without capture sources: no cameras at all. Replaced by the real
// enumeration once the V4L2 and synthetic sources exist.
#include "webcam/capture/capture_source.h"

namespace Vesto {
namespace capture {

std::vector<CaptureDeviceInfo> enumerateCaptureDevices() { return {}; }
std::unique_ptr<CaptureSource> createCaptureSource(const std::string&) { return nullptr; }

}  // namespace capture
}  // namespace Vesto
