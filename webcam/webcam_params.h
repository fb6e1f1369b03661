#pragma once
// The camera parameters as the image passes them: a byte object of at least 20
// bytes, native byte order, no padding:
//   offset 0 version (int32), 4 width (int32), 8 height (int32), 12 fps (double).
// Promises: fromBytes reads exactly those 20 bytes, whatever their alignment.
// Requires: `bytes` points at kByteSize readable bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Vesto {

struct WebcamParams {
  static constexpr size_t kByteSize = 20;

  int32_t version = 0;
  int32_t width = 0;
  int32_t height = 0;
  double fps = 0;

  static WebcamParams fromBytes(const void* bytes) {
    const auto* in = static_cast<const uint8_t*>(bytes);
    WebcamParams p;
    std::memcpy(&p.version, in + 0, 4);
    std::memcpy(&p.width, in + 4, 4);
    std::memcpy(&p.height, in + 8, 4);
    std::memcpy(&p.fps, in + 12, 8);
    return p;
  }
};

}  // namespace Vesto
