#pragma once
// Pictures of known content in the pixel formats cameras deliver, for the tests and
// benchmarks of the capture path: rendered here from a colour per pixel, so that a
// converted frame can be checked against what went in.
//
// Promises: renderFrame() writes `height` rows `bytesPerLine` apart (0: packed),
// filling row padding with 0xEE, for YUYV, UYVY, NV12, YUV420, ABGR32 (B, G, R, A in
// memory), RGB24 and MJPEG (a JPEG picture, 4:2:2 as cameras send, at `jpegQuality`).
// YUV samples use the BT.601 limited-range matrix cameras use.
// Requires: even width and height for the 4:2:x formats.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Vesto {
namespace testing {

struct Rgb8 {
  std::uint8_t r, g, b;
};

using PictureFunction = std::function<Rgb8(int x, int y, int width, int height)>;

constexpr Rgb8 kRed{220, 30, 30};
constexpr Rgb8 kBlue{30, 30, 220};
constexpr Rgb8 kGreen{30, 200, 30};

// Left half red, right half blue; the top and bottom eighth of the rows green.
Rgb8 bandsPicture(int x, int y, int width, int height);
// A textured picture (gradients and fine noise, fixed by `seed`), compressing about
// as a camera's picture does.
Rgb8 texturedPicture(int x, int y, int width, int height, std::uint32_t seed);

// The bytes of one row of a frame without padding: of the Y plane for NV12 and
// YUV420 (and one a pixel for any format not named above).
int packedLine(std::uint32_t fourcc, int width);

std::vector<std::uint8_t> renderFrame(std::uint32_t fourcc, int width, int height, int bytesPerLine,
                                      const PictureFunction& picture, int jpegQuality = 90);
std::vector<std::uint8_t> encodeJpeg(const std::vector<std::uint8_t>& rgb, int width, int height, int quality,
                                     bool subsample422 = true);

// 'R', 'G' or 'B' for the one of kRed, kGreen, kBlue a BGRA pixel is near, else '?'.
char colourOf(const std::uint8_t* bgra);
// The colours of a packed BGRA frame at five points down the column at a quarter of
// its width, '|', and four across its middle row: "GRRRG|RRBB" for bandsPicture,
// "RRRRR|RRBB" when its top and bottom were cut away.
std::string bandColours(const std::uint8_t* bgra, int width, int height);

}  // namespace testing
}  // namespace Vesto
