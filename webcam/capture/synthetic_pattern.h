#pragma once
// The moving test picture of the synthetic cameras, as a known function so that
// tests at any layer can check a delivered frame.
//
// Pixel (x, y) of frame n, bytes in memory order B, G, R, A:
//   B = (x + n) mod 256, G = (y + 2n) mod 256, R = (x xor y) mod 256, A = 255,
// except pixel (0, 0), which carries the frame number: B, G, R = bits 0-7, 8-15 and
// 16-23 of n, A = 255. The gradients move right and down from frame to frame.

#include <cstddef>
#include <cstdint>

namespace Vesto {
namespace capture {

struct SyntheticPixel {
  std::uint8_t b, g, r, a;
};

SyntheticPixel syntheticPixel(int x, int y, std::uint32_t frameNumber);
// Draws frame n as packed BGRA (width * 4 bytes a row).
void renderSyntheticFrame(std::uint8_t* bgra, int width, int height, std::uint32_t frameNumber);
// The frame number (24 bits) carried by a frame's first pixel.
std::uint32_t syntheticFrameNumber(const std::uint8_t* bgra);
// Whether a packed BGRA picture is exactly frame n; on a mismatch `*badIndex` (if
// given) is the first pixel that differs.
bool isSyntheticFrame(const std::uint8_t* bgra, int width, int height, std::uint32_t frameNumber,
                      std::size_t* badIndex = nullptr);

}  // namespace capture
}  // namespace Vesto
