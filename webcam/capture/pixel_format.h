#pragma once
// The pixel formats the capture layer can turn into packed 32-bit BGRA, named by
// their byte order in memory (kARGB is bytes A, R, G, B), and their mapping from the
// V4L2 four-character codes.
//
// Promises: fromV4l2FourCC() answers nothing for a code we cannot convert;
// conversionRank() orders formats from cheapest to dearest to convert.

#include <cstdint>
#include <optional>
#include <string>

namespace Vesto {
namespace capture {

enum class PixelFormat {
  kBGRA,   // B G R A: the target, copied as it is
  kBGRX,   // B G R x: copied, alpha set to 255
  kARGB,   // A R G B
  kXRGB,   // x R G B
  kRGBA,   // R G B A
  kRGBX,   // R G B x
  kABGR,   // A B G R
  kXBGR,   // x B G R
  kBGR24,  // B G R, 3 bytes a pixel
  kRGB24,  // R G B, 3 bytes a pixel
  kYUYV,   // 4:2:2 packed Y0 U Y1 V
  kUYVY,   // 4:2:2 packed U Y0 V Y1
  kNV12,   // 4:2:0, Y plane then interleaved U V
  kNV21,   // 4:2:0, Y plane then interleaved V U
  kI420,   // 4:2:0, Y, U, V planes
  kYV12,   // 4:2:0, Y, V, U planes
  kMJPEG,  // one JPEG picture a frame
};

std::optional<PixelFormat> fromV4l2FourCC(std::uint32_t fourcc);
// Lower is cheaper to convert.
int conversionRank(PixelFormat format);
const char* pixelFormatName(PixelFormat format);
// "YUYV" for a four-character code, for messages.
std::string fourCCText(std::uint32_t fourcc);

}  // namespace capture
}  // namespace Vesto
