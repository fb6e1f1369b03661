/*
 * Scans a directory for video nodes, opens each one briefly to ask what it can do, and keeps those
 * that can stream a format we convert. Node numbers are collected and sorted first, because both
 * the order of the result and the numbering of identifiers follow from that order.
 */
#include "webcam/capture/v4l2_device_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "webcam/capture/pixel_format.h"
#include "webcam/capture/v4l2_ioctl.h"

namespace Vesto {
namespace capture {
namespace {

// N for a name "video<N>", else -1.
long videoNodeNumber(const char* name) {
  if (std::strncmp(name, "video", 5) != 0 || name[5] == '\0') return -1;
  long n = 0;
  for (const char* p = name + 5; *p; ++p) {
    // The limit is tested before the multiplication, so n stays at or below 10000009 and fits a
    // 32-bit long.
    if (*p < '0' || *p > '9' || n > 1000000) return -1;
    n = n * 10 + (*p - '0');
  }
  return n;
}

// The driver's text fields have a fixed size, so the length is bounded here in case no terminator
// lies within it.
std::string fixedText(const __u8* bytes, std::size_t size) {
  const char* s = reinterpret_cast<const char*>(bytes);
  return std::string(s, strnlen(s, size));
}

bool offersConvertibleFormat(V4l2Io& io, int fd) {
  for (__u32 i = 0; i < 256; ++i) {
    v4l2_fmtdesc desc{};
    desc.index = i;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The driver ends its list by failing the call; the bound of 256 ends the loop for one that
    // never does.
    if (v4l2Ioctl(io, fd, VIDIOC_ENUM_FMT, &desc) != 0) return false;
    if (fromV4l2FourCC(desc.pixelformat)) return true;
  }
  return false;
}

}  // namespace

std::string v4l2DeviceDirectory() {
  const char* dir = std::getenv("VWEBCAM_V4L2_DIR");
  // A variable that is set but empty counts as unset.
  return dir && *dir ? dir : "/dev";
}

std::vector<V4l2DeviceEntry> listV4l2Devices(const std::string& directory, V4l2Io& io) {
  std::vector<std::pair<long, std::string>> nodes;
  if (DIR* dir = ::opendir(directory.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      const long n = videoNodeNumber(e->d_name);
      if (n >= 0) nodes.emplace_back(n, directory + "/" + e->d_name);
    }
    ::closedir(dir);
  }
  // Directory order is arbitrary, and sorting by number puts video2 before video10, which sorting
  // by name would not.
  std::sort(nodes.begin(), nodes.end());

  std::vector<V4l2DeviceEntry> devices;
  std::map<std::string, int> nodesPerBus;
  for (const auto& [number, path] : nodes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
    const int fd = io.open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability cap{};
    bool usable = v4l2Ioctl(io, fd, VIDIOC_QUERYCAP, &cap) == 0;
    if (usable) {
      // device_caps describes this node alone, while capabilities covers the whole device, whose
      // other nodes may be the ones that capture.
      const __u32 caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
      usable = (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING) &&
               offersConvertibleFormat(io, fd);
    }
    io.close(fd);
    if (!usable) continue;

    const std::string bus = fixedText(cap.bus_info, sizeof cap.bus_info);
    std::string id = "v4l2:" + (bus.empty() ? path : bus);
    // Counted under the identifier without suffix, and only for usable nodes: the second one on a
    // bus finds seen = 1 and becomes "#2".
    const int seen = nodesPerBus[id]++;
    if (seen > 0) id += "#" + std::to_string(seen + 1);
    std::string name = fixedText(cap.card, sizeof cap.card);
    if (name.empty()) name = path;
    devices.push_back({{id, name}, path});
  }
  return devices;
}

}  // namespace capture
}  // namespace Vesto
