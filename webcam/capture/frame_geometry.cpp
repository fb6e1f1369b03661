/*
 * Compares proportions by cross-multiplying in 64 bits, cuts the centre of a picture to a target's
 * proportions, and picks a JPEG reduction from that cut. jpegScaleDenominator() builds on
 * centreCrop(), which builds on sameAspect(), so changing the 1% tolerance shifts the results of
 * all three.
 */
#include "webcam/capture/frame_geometry.h"

#include <cstdlib>

namespace Vesto {
namespace capture {

bool sameAspect(int width, int height, int otherWidth, int otherHeight) {
  const long long a = static_cast<long long>(width) * otherHeight;
  const long long b = static_cast<long long>(otherWidth) * height;
  // 1366x768 against 16x9 gives a = 12294 and b = 12288; 6 * 100 is within 12288, so they match.
  return std::llabs(a - b) * 100 <= (a < b ? a : b);
}

PictureRect centreCrop(int width, int height, int dstWidth, int dstHeight) {
  PictureRect r{0, 0, width, height};
  if (sameAspect(width, height, dstWidth, dstHeight)) return r;
  const long long wide = static_cast<long long>(width) * dstHeight;
  const long long tall = static_cast<long long>(dstWidth) * height;
  if (wide > tall) {
    // Wider than the frame: keep the full height, cut left and right.
    r.width = static_cast<int>((static_cast<long long>(height) * dstWidth + dstHeight / 2) / dstHeight);
    if (r.width < 1) r.width = 1;
    r.x = (width - r.width) / 2;
  } else {
    // Adding half the divisor rounds to nearest: 640x480 for 1280x720 gives 461440 / 1280 = 360
    // rows, leaving y = 60.
    r.height = static_cast<int>((static_cast<long long>(width) * dstHeight + dstWidth / 2) / dstWidth);
    if (r.height < 1) r.height = 1;
    r.y = (height - r.height) / 2;
  }
  return r;
}

int jpegScaleDenominator(int width, int height, int dstWidth, int dstHeight) {
  const PictureRect crop = centreCrop(width, height, dstWidth, dstHeight);
  for (int d = 8; d > 1; d /= 2) {
    // libjpeg rounds a scaled size up; the crop scales with the picture.
    if (static_cast<long long>(crop.width) >= static_cast<long long>(dstWidth) * d &&
        static_cast<long long>(crop.height) >= static_cast<long long>(dstHeight) * d)
      return d;
  }
  return 1;
}

}  // namespace capture
}  // namespace Vesto
