#pragma once
// The capture devices seen at the last enumeration (vGetNumCamDevices): the
// default device first, then every other device once.
// Promises: texts handed out by vGetCamDeviceUID/Name stay valid until the next
// enumeration. Requires: VM thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace Vesto {

struct KnownDevice {
  std::string name;  // display name, UTF-8
  std::string uid;   // unique identifier, UTF-8
  int32_t busy = 0;  // 0 when made; nothing changes it
};

extern std::vector<KnownDevice> gKnownDevices;
extern int32_t gNumKnownDevices;

}  // namespace Vesto
