/*
 * Computes a test picture whose bytes all follow from x, y and the frame number, so a frame can be
 * checked without a stored reference. The renderer has its own copy of the gradient arithmetic
 * while the checker asks syntheticPixel for each pixel, so the two formulas must change together.
 */
#include "webcam/capture/synthetic_pattern.h"

namespace Vesto {
namespace capture {

SyntheticPixel syntheticPixel(int x, int y, std::uint32_t n) {
  if (x == 0 && y == 0)
    return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n >> 16), 0xFF};
  return {static_cast<std::uint8_t>(x + n), static_cast<std::uint8_t>(y + 2 * n),
          static_cast<std::uint8_t>(x ^ y), 0xFF};
}

void renderSyntheticFrame(std::uint8_t* bgra, int width, int height, std::uint32_t n) {
  for (int y = 0; y < height; ++y) {
    // The cast comes first so that the row offset is computed in size_t, not in int.
    std::uint8_t* p = bgra + static_cast<std::size_t>(y) * width * 4;
    const auto g = static_cast<std::uint8_t>(y + 2 * n);
    for (int x = 0; x < width; ++x, p += 4) {
      p[0] = static_cast<std::uint8_t>(x + n);
      p[1] = g;
      p[2] = static_cast<std::uint8_t>(x ^ y);
      p[3] = 0xFF;
    }
  }
  // Goes last because the loop has put the gradient into pixel (0, 0); the picture needs at least
  // one pixel.
  const SyntheticPixel first = syntheticPixel(0, 0, n);
  bgra[0] = first.b;
  bgra[1] = first.g;
  bgra[2] = first.r;
  bgra[3] = first.a;
}

// Higher bits are not in the picture: frame 16777218 reads back as 2.
std::uint32_t syntheticFrameNumber(const std::uint8_t* bgra) {
  return static_cast<std::uint32_t>(bgra[0]) | (static_cast<std::uint32_t>(bgra[1]) << 8) |
         (static_cast<std::uint32_t>(bgra[2]) << 16);
}

bool isSyntheticFrame(const std::uint8_t* bgra, int width, int height, std::uint32_t n,
                      std::size_t* badIndex) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      const SyntheticPixel e = syntheticPixel(x, y, n);
      const std::uint8_t* p = bgra + i * 4;
      if (p[0] != e.b || p[1] != e.g || p[2] != e.r || p[3] != e.a) {
        if (badIndex) *badIndex = i;
        return false;
      }
    }
  }
  return true;
}

}  // namespace capture
}  // namespace Vesto
